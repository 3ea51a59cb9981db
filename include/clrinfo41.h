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

#ifdef __cplusplus
}
#endif

#endif /* CLRINFO41_H */
