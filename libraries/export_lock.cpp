/*
 * Gives ExportLock its exclusive, non-recursive system lock: an export body that calls an export
 * of its own library would wait on itself.
 */
#include "libraries/export_guard.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace exports {

#if defined(_WIN32)
// The casts below treat the header's void* as an SRWLOCK.
static_assert(sizeof(SRWLOCK) == sizeof(void*));

void ExportLock::Lock() { ::AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&srwLock_)); }
void ExportLock::Unlock() { ::ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&srwLock_)); }
#else
void ExportLock::Lock() { pthread_mutex_lock(&mutex_); }
void ExportLock::Unlock() { pthread_mutex_unlock(&mutex_); }
#endif

}  // namespace exports
