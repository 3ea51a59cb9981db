// Hooks for tests, in the stand-in variant built for them. Fault injection: after
// the given number of further successful calls every read (error 30), write
// or close (error 112, disk full) fails, until told otherwise; -1 never fails.
// A close that fails still releases its handle.
#pragma once

namespace platform::faults {

void FailReadsAfter(int reads);
void FailWritesAfter(int writes);
void FailClosesAfter(int closes);
// After the given number of further system writes, each takes no byte and
// reports no error (the stand-in's write must not wait on such a write forever).
void WriteNothingAfter(int writes);
// After the given number of further reads, each finds the end of its file:
// no byte, no error, as when a file is cut short while it is read.
void EndFilesAfter(int reads);

// Device contexts made and not yet deleted.
int LiveDeviceContexts();

}  // namespace platform::faults
