/*
 * CLRINFO41: the Ostrel 4100 printer-information library.
 *
 * It answers the PM_ model queries from the Italian edition of the model table
 * (PM_GetValueFromAttributes is internal to it) and adds the RynPI_ functions.
 */
#ifndef CLRINFO41_H
#define CLRINFO41_H

#include "ostrel41_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Further result codes of the RynPI_ functions (the PM_ codes apply too). */
#define RYNPI_ERR_NO_RECORD  1  /* the library-state record does not exist */
#define RYNPI_ERR_CHECKWORD  8  /* a check word is wrong, or no data to answer with */

/* A profile handle or VCD handle names an entry inside the library; it stays
   valid until RynPI_Reset or unload. */
typedef void* RynPI_ProfileHandle;
typedef void* RynPI_VcdHandle;

/* Request codes of RynPI_GetProfileValue and what they write. */
#define PV_DEVICE_CLASS  21323 /* uint32_t: 'prtr' or 'link' */
#define PV_ATTRIBUTES    21324 /* uint64_t: ICC device attributes */
#define PV_DESCRIPTION   21325 /* text, at most 260 bytes */
#define PV_EXTRA_TEXT1   21326 /* text: always empty */
#define PV_EXTRA_TEXT2   21327 /* text: always empty */
#define PV_MODEL         21328 /* uint32_t: ICC device model */
#define PV_PATH          21329 /* text: the profile's full path */

/* Profile catalogue of the system colour directory. */
OSTREL41_API int32_t OSTREL41_CALL RynPI_Initialize(void); /* 1 built, 0 failed */
OSTREL41_API int32_t OSTREL41_CALL RynPI_GetNumProfiles(uint32_t* count);
OSTREL41_API int32_t OSTREL41_CALL RynPI_GetProfileHandle(uint32_t index, RynPI_ProfileHandle* handle);
OSTREL41_API RynPI_ProfileHandle OSTREL41_CALL RynPI_GetProfileHandleByName(const char* path);
OSTREL41_API int32_t OSTREL41_CALL RynPI_GetProfileValue(RynPI_ProfileHandle profile, uint32_t request,
                                                         void* output);

/* Device-link translation into a PostScript virtual colour device (VCD) file
   in the colour directory, read back in chunks. A chunk read returns the bytes
   placed in the buffer, 0 at the end of the file or on any failure. */
OSTREL41_API RynPI_VcdHandle OSTREL41_CALL RynPI_TranslateDLP(RynPI_ProfileHandle profile);
OSTREL41_API uint32_t OSTREL41_CALL RynPI_GetVcdChunk(RynPI_VcdHandle vcd, void* buffer, uint32_t count,
                                                      uint32_t offset);
/* Deletes the VCD files made so far and builds the catalogue again. */
OSTREL41_API void OSTREL41_CALL RynPI_Reset(void);

#ifdef __cplusplus
}
#endif

#endif /* CLRINFO41_H */
