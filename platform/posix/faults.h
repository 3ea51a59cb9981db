// The stand-in's one choke point for injected faults. Every read, write and
// close of a file asks it first; the plain build answers "no" always, the
// test build (faults_injected.cpp) answers as platform_faults.h sets it.
#pragma once

namespace platform::posix {

// kNothingWritten: the system call behind a write takes no byte and reports
// no error, as pwrite may. kEndOfFile: a read finds the end of the file, as
// in a file cut short while it is read.
enum class Fault { kRead, kWrite, kClose, kNothingWritten, kEndOfFile };

// True when this call is to fail; the last error is then set.
bool Injected(Fault fault);

}  // namespace platform::posix
