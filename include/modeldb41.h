/*
 * MODELDB41: the Ostrel 4100 model table (English edition) and its PM_ functions.
 *
 * Threads: every function may be called from any thread at any time. The
 * library holds no state; its calls are serialised by one lock of its own all
 * the same, and no exception leaves a function. On POSIX a fork waits until
 * no thread is inside a call, so the child may call the library at once.
 */
#ifndef MODELDB41_H
#define MODELDB41_H

#include "ostrel41_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Finds the value of one option that an attribute code selects (mask rule).
   Exported by MODELDB41 only. */
OSTREL41_API int32_t OSTREL41_CALL PM_GetValueFromAttributes(PM_Attribute attribute, uint32_t printer,
                                                             uint32_t option, uint32_t* value);

#ifdef __cplusplus
}
#endif

#endif /* MODELDB41_H */
