/*
 * CLRINFO41: the Ostrel 4100 printer-information library.
 *
 * It answers the PM_ model queries from the Italian edition of the model table
 * (PM_GetValueFromAttributes is internal to it) and adds the RynPI_ functions.
 *
 * Threads: every function may be called from any thread at any time. The
 * library serialises its calls with one lock of its own: a call waits while
 * another thread is inside the library, and none is ever interleaved with
 * another. Handles are shared by all threads; a RynPI_Reset on one thread ends
 * the handles that others hold, as it does on one. No function calls back
 * into the host. On POSIX a fork waits until no thread is inside a call, so
 * the child may call the library at once.
 *
 * Failures: no exception leaves a function. One that cannot finish (an
 * allocation fails) returns its failure value (8 where it returns a result
 * code, null, 0, or nothing) and traces "<function>: out of memory".
 *
 * VCD read-back: on Linux the library keeps open the file that a translation
 * made (at most 32 per process) and RynPI_GetVcdChunk reads from it, so a VCD
 * is read back whole whatever another process does to its name meanwhile. On
 * Windows, where a file held open would keep other processes from making the
 * same VCD, each chunk opens the file at the path and reads it only while it
 * is still the file this library made (0 and a trace otherwise).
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
#define PV_DESCRIPTION   21325 /* text, at most PV_DESCRIPTION_SIZE bytes */
#define PV_EXTRA_TEXT1   21326 /* text: always empty */
#define PV_EXTRA_TEXT2   21327 /* text: always empty */
#define PV_MODEL         21328 /* uint32_t: ICC device model */
#define PV_PATH          21329 /* text: the profile's full path, at most PV_PATH_SIZE bytes */

/* The room PV_PATH needs at most, terminator included: the colour directory
   and a file name are catalogued only when together they fit it. */
#define PV_PATH_SIZE 292
/* The room PV_DESCRIPTION needs at most, terminator included. */
#define PV_DESCRIPTION_SIZE 260

/* The colour directory is the Windows directory followed by
   RYNPI_COLOR_SUBDIR (the NT family; the Windows 95 family's is
   RYNPI_COLOR_SUBDIR_9X). The catalogue examines the files of the patterns
   RYNPI_CATALOGUE_PATTERNS, in this order, and holds at most
   RYNPI_MAX_PROFILES profiles. */
#define RYNPI_COLOR_SUBDIR       "\\SYSTEM32\\SPOOL\\DRIVERS\\COLOR\\"
#define RYNPI_COLOR_SUBDIR_9X    "\\SYSTEM\\COLOR\\"
#define RYNPI_CATALOGUE_PATTERNS "*.icm", "*.icc", "*.dlp"
#define RYNPI_MAX_PROFILES       512

/* A device link's VCD is in the colour directory, named as the link with
   everything from the file name's last '.' replaced by RYNPI_VCD_EXTENSION
   (the whole name when it has no '.'). The translation writes it under a
   temporary name made from RYNPI_VCD_TEMPORARY_FORMAT and a 32-bit number,
   which no catalogue pattern matches, and moves it into place when whole. */
#define RYNPI_VCD_EXTENSION        ".VCD"
#define RYNPI_VCD_TEMPORARY_FORMAT "~VCD%08X.TMP"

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

/* Request codes of RynPI_GetPrinterValue. The argument is ignored, a value
   index, the output's capacity in bytes (PV_ICM_PROFILE) or the address of a
   PM_Attribute. Outputs are uint32_t, or texts: 256 bytes for a value name,
   32 for a key, 1024 for the header. */
#define PV_MODEL_TAG           19283 /* uint32_t */
#define PV_FAMILY_COUNT        19284 /* uint32_t */
#define PV_FAMILY_TAG          19285 /* uint32_t; argument: family index */
#define PV_COLOR_COUNT         19286 /* uint32_t */
#define PV_COLOR_NAME          19287 /* text; argument: value index */
#define PV_ICM_PROFILE         19289 /* text: in, the device name; out, its ICM profile; argument: capacity */
#define PV_MEDIA_COUNT         19290 /* uint32_t */
#define PV_MEDIA_NAME          19291 /* text; argument: value index */
#define PV_MEDIA_NAME_OF_ATTR  19293 /* text; argument: attribute address */
#define PV_MEDIA_KEY_OF_ATTR   19294 /* text; argument: attribute address */
#define PV_MEDIA_OPTION_KEY    19295 /* text */
#define PV_MODE_COUNT          19296 /* uint32_t */
#define PV_MODE_NAME           19297 /* text; argument: value index */
#define PV_MODE_NAME_OF_ATTR   19299 /* text; argument: attribute address */
#define PV_MODE_KEY_OF_ATTR    19300 /* text; argument: attribute address */
#define PV_MODE_OPTION_KEY     19301 /* text */
#define PV_HEADER_SIZE         19302 /* uint32_t; argument: attribute address */
#define PV_HEADER              19303 /* text, at most 1024 bytes; argument: attribute address */

/* Printer queries. A printer handle is a text that names the first printer of
   the model table whose name contains it. */
OSTREL41_API int32_t OSTREL41_CALL RynPI_GetNumPrinters(uint32_t* count);
OSTREL41_API int32_t OSTREL41_CALL RynPI_VerifyPrinterModel(const char* printer, uint32_t tag);
OSTREL41_API int32_t OSTREL41_CALL RynPI_GetPrinterValue(const char* printer, uint32_t request,
                                                         uintptr_t argument, void* output);

/* Host image colour management for a printer device context: 1 success, 0 failure. */
OSTREL41_API int32_t OSTREL41_CALL RynPI_DisableHostIcm(const char* device);
OSTREL41_API int32_t OSTREL41_CALL RynPI_EnableHostIcm(const char* device);
OSTREL41_API int32_t OSTREL41_CALL RynPI_RestoreHostIcm(const char* device);

/* Display strings. The Windows DLL carries them as a string-table resource
   (language 1033) that a host loads with LoadString; the native shared object
   carries the same table as the read-only data symbol CLRINFO41_StringTable,
   entries in identifier order. */
#define RYNPI_IDS_PRODUCT_NAME  1
#define RYNPI_IDS_COLOR_FIRST   49999 /* "Undefined", then 50000 to 50010 */
#define RYNPI_IDS_MODE_FIRST    50100 /* "Not Specified", then 50101 to 50105 */
#define RYNPI_IDS_MEDIA_FIRST   50200 /* "Undefined", then 50201 to 50203 */

typedef struct RynPI_StringEntry {
    uint32_t Id;
    const char* Text;
} RynPI_StringEntry;

typedef struct RynPI_StringTable {
    uint32_t Count;
    const RynPI_StringEntry* Entries;
} RynPI_StringTable;

#if !defined(_WIN32)
OSTREL41_API extern const RynPI_StringTable CLRINFO41_StringTable;
#endif

#ifdef __cplusplus
}
#endif

#endif /* CLRINFO41_H */
