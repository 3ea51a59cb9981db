// The stand-in built for tests: reads, writes and closes fail on demand.
#include "platform/platform_faults.h"
#include "platform/posix/device_contexts.h"
#include "platform/posix/faults.h"
#include "platform/posix/windows_errors.h"

namespace platform {

namespace {

struct Countdown {
    int before = -1;  // further calls that succeed; -1: all of them
    uint32_t error;
};
Countdown g_countdowns[] = {{-1, posix::kErrorReadFault}, {-1, kErrorDiskFull}, {-1, kErrorDiskFull}, {-1, 0}, {-1, 0}};

Countdown& For(posix::Fault fault) { return g_countdowns[int(fault)]; }

}  // namespace

namespace posix {

bool Injected(Fault fault) {
    Countdown& c = For(fault);
    if (c.before < 0) return false;
    if (c.before > 0) {
        --c.before;
        return false;
    }
    SetLastError(c.error);
    return true;
}

}  // namespace posix

namespace faults {
void FailReadsAfter(int reads) { For(posix::Fault::kRead).before = reads; }
void FailWritesAfter(int writes) { For(posix::Fault::kWrite).before = writes; }
void FailClosesAfter(int closes) { For(posix::Fault::kClose).before = closes; }
void WriteNothingAfter(int writes) { For(posix::Fault::kNothingWritten).before = writes; }
void EndFilesAfter(int reads) { For(posix::Fault::kEndOfFile).before = reads; }
int LiveDeviceContexts() { return posix::LiveDeviceContextCount(); }
}  // namespace faults

}  // namespace platform
