/*
 * Maps errno values to Windows error numbers and stores the latest one in a thread-local value,
 * which starts at 0 and is read back by LastError.
 */
#include "platform/posix/windows_errors.h"

#include <errno.h>

namespace platform {

namespace {
thread_local uint32_t t_lastError = 0;
}  // namespace

uint32_t LastError() { return t_lastError; }

namespace posix {

uint32_t WindowsErrorFromErrno(int error) {
    switch (error) {
        case 0: return 0;
        case ENOENT: return kErrorFileNotFound;
        case ENOTDIR: return kErrorPathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ENXIO: return kErrorAccessDenied;  // ENXIO: a socket, or a device without its driver
        case EEXIST: return kErrorFileExists;
        case ENOSPC:
        case EDQUOT: return kErrorDiskFull;
        case EFBIG: return kErrorFileTooLarge;
        case EBADF: return kErrorInvalidHandle;
        case EMFILE:
        case ENFILE: return kErrorTooManyOpenFiles;
        case ENAMETOOLONG: return kErrorFilenameExcedRange;
        case EINVAL: return kErrorInvalidParameter;
        // An errno not listed above, such as EIO, still gives a nonzero number, so a failure
        // cannot look like success.
        default: return kErrorGenFailure;
    }
}

void SetLastError(uint32_t error) { t_lastError = error; }

bool SetLastErrorFromErrno() {
    // Call this straight after the failing call, since a later library call may change errno.
    t_lastError = WindowsErrorFromErrno(errno);
    return false;
}

}  // namespace posix
}  // namespace platform
