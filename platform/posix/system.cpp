// System facts and the debug output.
// - The Windows directory is $WINDIR, a POSIX path; unset, /var/lib/clrinfo41.
// - The platform reports itself as the NT family, version 10.
// - The system time is the real-time clock.
// - Debug output is appended to the file named by $CLRINFO41_DEBUG_LOG ('-' is
//   standard error); unset, it is dropped. A name that is not a regular file
//   (a FIFO, a device) or that is a symbolic link is refused, with one line
//   on standard error, so that a trace can neither block, nor feed a device,
//   nor be sent through a link into a file of someone else's choosing.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/default_windows_directory.h"
#include "platform/posix/file_times.h"
#include "platform/posix/windows_errors.h"

namespace platform {

namespace {
constexpr uint32_t kNtFamily = 2;
constexpr uint32_t kReportedMajorVersion = 10;
}  // namespace

uint32_t WindowsDirectory(char* buffer, uint32_t size) {
    const char* dir = std::getenv("WINDIR");
    if (dir == nullptr || dir[0] == '\0') dir = kDefaultWindowsDirectory;
    const std::size_t len = std::strlen(dir);
    if (len >= size) return uint32_t(len + 1);  // the room it would need
    std::memcpy(buffer, dir, len + 1);
    return uint32_t(len);
}

bool OsVersion(uint32_t recordSize, VersionInfo* info) {
    if (recordSize != kVersionInfoExSize && recordSize != kVersionInfoSize) {
        posix::SetLastError(posix::kErrorInsufficientBuffer);
        return false;
    }
    *info = VersionInfo{kNtFamily, kReportedMajorVersion, 0};
    return true;
}

uint32_t ProcessId() { return uint32_t(getpid()); }

FileTime SystemTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return posix::FileTimeOf(now);
}

void FormatText(char* buffer, std::size_t size, const char* format, va_list args) {
    if (size == 0) return;
    std::vsnprintf(buffer, size, format, args);
}

void DebugOutput(const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    const char* target = std::getenv("CLRINFO41_DEBUG_LOG");
    if (target == nullptr || target[0] == '\0') return;
    if (std::strcmp(target, "-") == 0) {
        std::fputs(text, stderr);
        return;
    }
    const int fd = open(target, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const std::size_t length = std::strlen(text);
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = write(fd, text + done, length - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // a trace never changes a result
            done += std::size_t(n);
        }
    } else if (fd >= 0 || errno == ENXIO || errno == ELOOP) {
        // A FIFO without a reader (ENXIO) or with one, a device, a link
        // (ELOOP): refused, and said once, where a person will see it.
        static std::atomic<bool> told{false};
        if (!told.exchange(true)) {
            std::fprintf(stderr, "clrinfo41: CLRINFO41_DEBUG_LOG is not a regular file, debug output dropped: %s\n",
                         target);
        }
    }
    if (fd >= 0) close(fd);
}

}  // namespace platform
