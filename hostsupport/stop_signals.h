// How a host stops when it is asked to (SIGINT, SIGTERM, SIGHUP, and SIGPIPE
// for a reader that went away): the handler notes the signal, a call that
// was waiting returns early (EINTR), the host sees Stopped() and unwinds,
// its owners removing what they made, and at the end it ends as the signal
// would have ended it, so that its exit status still says so. Nothing made
// in between can be left behind, as no removal depends on the moment.
//
// A read or write that starts after the signal, before the host looks at
// Stopped(), could wait for ever on a pipe or FIFO whose other end stalls:
// so the handler also points standard input and output, and each
// descriptor handed to EndWaitsOnStop, at /dev/null, where nothing waits.
// On Windows nothing is caught.
#pragma once

namespace host {

// Installs the handlers once. A signal the program was started with
// ignored stays ignored.
void CatchStopSignals();

// While registered, a stop points fd at /dev/null (at most a few at once;
// standard input and output always are).
void EndWaitsOnStop(int fd);
void ForgetOnStop(int fd);

// The signal that asked the program to stop; 0 while none has.
int StopSignal();
inline bool Stopped() { return StopSignal() != 0; }

// When a stop signal was noted: restores its default action and raises it
// again, which ends the process. Returns when none was noted.
void EndAsStopped();

}  // namespace host
