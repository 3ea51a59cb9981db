// Whether PAPPL's job thread came through the application's job gate (see
// job_gate.cpp). The gate works only while PAPPL reaches its job thread
// through the dynamic linker; a PAPPL that binds its own symbol (linked with
// -Bsymbolic-functions, or with LTO) would start its threads past the gate,
// and jobs would run unordered without a word. The job callbacks ask here
// first, so such a build fails every job with the reason instead.
#pragma once

#include <pappl/pappl.h>

namespace ostrel41app {

#if defined(OSTREL41_JOB_GATE)
// True when the calling job thread came through the gate (logged for the job
// at debug level); otherwise the job is failed with the reason, in the log
// and in its job-state-message. For callbacks that PAPPL runs only on its job
// thread: a streamed raster job runs on the client's thread instead.
bool JobGateInForce(pappl_job_t* job);

// At start: says on standard error when PAPPL's job thread cannot be found,
// or when the executable's own entry is not the one the dynamic linker gives.
void CheckJobGate();
#else
// PAPPL 1.4.5 and later start each job once, under the printer's lock.
inline bool JobGateInForce(pappl_job_t*) { return true; }
inline void CheckJobGate() {}
#endif

}  // namespace ostrel41app
