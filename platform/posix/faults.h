// The stand-in's one choke point for injected faults. Every read, write and
// close of a file asks it first; the plain build answers "no" always, the
// test build (faults_injected.cpp) answers as platform_faults.h sets it.
#pragma once

namespace platform::posix {

enum class Fault { kRead, kWrite, kClose };

// True when this call is to fail; the last error is then set.
bool Injected(Fault fault);

}  // namespace platform::posix
