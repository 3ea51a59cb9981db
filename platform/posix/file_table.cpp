// The stand-in's files (CreateFileA, SetFilePointer, ReadFile, WriteFile,
// CloseHandle, DeleteFileA, MoveFileExA).
// - A handle is the address of its own record: the descriptor, the file
//   position and a read-ahead window (read_ahead.h). No descriptor number is ever an index,
//   so a host may hold any number of descriptors.
// - An open never blocks: only regular files and folders open, and a FIFO,
//   socket or device in their place is refused at once with error 5.
// - A file created for writing is not shared: opening it for reading fails
//   until it is closed, as on Windows.
// - A folder opens for reading, but reading it fails with error 5.
// - A file moved with MoveFileReplacing takes the place of the file of that
//   name in one step (rename).
// - A file's identity is its device and inode number, and its birth time
//   where the file system keeps one; its last write time is its
//   modification time.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "platform/read_ahead.h"
#include "platform/posix/faults.h"
#include "platform/posix/file_times.h"
#include "platform/posix/listing.h"
#include "platform/posix/path_resolution.h"
#include "platform/posix/windows_errors.h"

namespace platform {

namespace {

using posix::Fault;
using posix::Injected;
using posix::kPathMax;
using posix::SetLastError;
using posix::SetLastErrorFromErrno;

struct OpenFile {
    int fd = -1;
    uint32_t position = 0;
    bool exclusive = false;  // created for writing: no shared read until closed
    dev_t device = 0;
    ino_t inode = 0;
    ReadAhead readAhead;
};

// The files open for writing, which a shared read may not open.
std::vector<const OpenFile*> g_exclusive;

OpenFile* Record(FileHandle file) {
    return file == kInvalidFile || file == 0 ? nullptr : reinterpret_cast<OpenFile*>(file);
}

FileHandle HandleOf(OpenFile* record) { return reinterpret_cast<FileHandle>(record); }

bool HeldExclusively(int fd) {
    if (g_exclusive.empty()) return false;
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    return std::any_of(g_exclusive.begin(), g_exclusive.end(),
                       [&](const OpenFile* f) { return f->device == st.st_dev && f->inode == st.st_ino; });
}

// pread at a position, for the read-ahead window.
bool FillAt(int fd, uint32_t pos, unsigned char* bytes, uint32_t count, uint32_t* got) {
    ssize_t n;
    do {
        n = pread(fd, bytes, count, off_t(pos));
    } while (n < 0 && errno == EINTR);
    *got = n < 0 ? 0 : uint32_t(n);
    return n >= 0;
}

// Opens a library path: as it stands first, and resolved ignoring letter case
// only when that finds nothing.
int OpenAsSpelledOrResolved(const char* path, int flags) {
    char mapped[kPathMax];
    if (!posix::TurnSeparators(path, mapped)) return -1;
    int fd = open(mapped, flags);
    if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR)) return fd;
    const int firstError = errno;
    char resolved[kPathMax];
    if (!posix::ResolvePath(path, resolved, posix::DiskView())) return -1;
    if (std::strcmp(resolved, mapped) == 0) {
        errno = firstError;  // no other spelling exists
        return -1;
    }
    return open(resolved, flags);
}

// Opens a regular file or a folder, never blocking: a FIFO or a device in
// their place is refused with "access denied", as Windows has no such files.
// A file that the directory search in progress has just listed as a regular
// file is taken as one without a look of its own, which saves a call per file
// of a catalogue scan; should it have been replaced by a FIFO or a device
// since, the open still does not block, and reads fail or read what is there.
// -1 with the error set.
int OpenWindowsFile(const char* path, int flags) {
    char mapped[kPathMax];
    const bool listed = posix::TurnSeparators(path, mapped) && posix::ListedAsRegularFile(mapped);
    const int fd = OpenAsSpelledOrResolved(path, flags | O_NONBLOCK);
    if (fd < 0) return SetLastErrorFromErrno(), -1;
    if (listed) return fd;
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        close(fd);
        SetLastError(kErrorAccessDenied);
        return -1;
    }
    // The descriptor keeps O_NONBLOCK: it means nothing for a regular file or
    // a folder, and clearing it would cost two calls per open.
    return fd;
}

}  // namespace

// The handle's record is allocated before the file is opened or made, so
// that an allocation that fails leaves neither a descriptor nor a file.
FileHandle OpenFileForRead(const char* path) {
    auto record = std::make_unique<OpenFile>();
    const int fd = OpenWindowsFile(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kInvalidFile;
    if (HeldExclusively(fd)) {
        SetLastError(kErrorSharingViolation);
        close(fd);
        return kInvalidFile;
    }
    record->fd = fd;
    return HandleOf(record.release());
}

FileHandle CreateNewFile(const char* path) {
    // Resolved first, so that a file differing only in letter case counts as existing.
    char mapped[kPathMax];
    if (!posix::ResolvePath(path, mapped, posix::DiskView())) return SetLastErrorFromErrno(), kInvalidFile;
    auto record = std::make_unique<OpenFile>();
    g_exclusive.reserve(g_exclusive.size() + 1);  // so that the push below cannot fail
    const int fd = open(mapped, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return SetLastErrorFromErrno(), kInvalidFile;
    record->fd = fd;
    struct stat st;
    if (fstat(fd, &st) == 0) {
        record->exclusive = true;
        record->device = st.st_dev;
        record->inode = st.st_ino;
        g_exclusive.push_back(record.get());
    }
    return HandleOf(record.release());
}

bool SeekFile(FileHandle file, uint32_t distance) {
    // The distance is a signed 32-bit number without a high word: 2^31 and
    // above are negative moves, which fail. A move past the end is allowed.
    if (distance > 0x7FFFFFFFu) {
        SetLastError(kErrorNegativeSeek);
        return false;
    }
    OpenFile* f = Record(file);
    if (f == nullptr) {
        SetLastError(posix::kErrorInvalidHandle);
        return false;
    }
    f->position = distance;
    return true;
}

bool ReadFromFile(FileHandle file, void* buffer, uint32_t count, uint32_t* bytesRead) {
    if (bytesRead) *bytesRead = 0;
    if (Injected(Fault::kRead)) return false;
    if (Injected(Fault::kEndOfFile)) return true;  // the file ends here now: nothing read, no error
    OpenFile* f = Record(file);
    if (f == nullptr) {
        SetLastError(posix::kErrorInvalidHandle);
        return false;
    }
    uint32_t total = 0;
    const auto fill = [f](uint32_t pos, unsigned char* bytes, uint32_t n, uint32_t* got) {
        return FillAt(f->fd, pos, bytes, n, got);
    };
    if (f->readAhead.Serve(f->position, buffer, count, &total, fill)) {
        f->position += total;
        if (bytesRead) *bytesRead = total;
        return true;
    }
    bool ok = true;
    while (total < count) {
        const ssize_t n = pread(f->fd, static_cast<char*>(buffer) + total, count - total, off_t(f->position) + total);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = SetLastErrorFromErrno();
            break;
        }
        if (n == 0) break;
        total += uint32_t(n);
    }
    f->position += total;
    f->readAhead.NoteDirectRead(f->position);
    if (bytesRead) *bytesRead = total;
    return ok;
}

bool WriteToFile(FileHandle file, const void* bytes, uint32_t count, uint32_t* bytesWritten) {
    if (bytesWritten) *bytesWritten = 0;
    OpenFile* f = Record(file);
    if (f != nullptr) f->readAhead.Drop();
    if (Injected(Fault::kWrite)) return false;
    if (f == nullptr) {
        SetLastError(posix::kErrorInvalidHandle);
        return false;
    }
    uint32_t total = 0;
    bool ok = true;
    while (total < count) {
        const ssize_t n = Injected(Fault::kNothingWritten)
                              ? 0
                              : pwrite(f->fd, static_cast<const char*>(bytes) + total, count - total,
                                       off_t(f->position) + total);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = SetLastErrorFromErrno();
            break;
        }
        if (n == 0) {
            // No byte taken and no error: asking again would ask forever.
            // Windows reports a disk that takes nothing more as full.
            SetLastError(kErrorDiskFull);
            ok = false;
            break;
        }
        total += uint32_t(n);
    }
    f->position += total;
    if (bytesWritten) *bytesWritten = total;
    return ok;
}

bool CloseFile(FileHandle file) {
    OpenFile* f = Record(file);
    if (f == nullptr) {
        SetLastError(posix::kErrorInvalidHandle);
        return false;
    }
    if (f->exclusive) std::erase(g_exclusive, f);
    const bool failed = Injected(Fault::kClose);
    // The descriptor and the record are released even when close reports an
    // error (EINTR included), so neither is ever released twice.
    const bool closed = close(f->fd) == 0 || SetLastErrorFromErrno();
    delete f;
    return closed && !failed;
}

namespace {

// The identity of the file that statx finds at (dir, path, flags); an open
// descriptor with an empty path and AT_EMPTY_PATH, or a name.
bool IdentityAt(int dir, const char* path, int flags, FileIdentity* identity) {
    struct statx sx;
    if (statx(dir, path, flags, STATX_INO | STATX_BTIME, &sx) == 0) {
        const uint64_t birth = (sx.stx_mask & STATX_BTIME) != 0
                                   ? uint64_t(sx.stx_btime.tv_sec) * 1000000000u + sx.stx_btime.tv_nsec
                                   : 0;
        *identity = FileIdentity{uint64_t(makedev(sx.stx_dev_major, sx.stx_dev_minor)), sx.stx_ino, birth};
        return true;
    }
    if (errno != ENOSYS) return SetLastErrorFromErrno();
    struct stat st;  // a kernel without statx: no birth time
    const int r = (flags & AT_EMPTY_PATH) != 0 ? fstat(dir, &st) : fstatat(dir, path, &st, flags);
    if (r != 0) return SetLastErrorFromErrno();
    *identity = FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino), 0};
    return true;
}

}  // namespace

bool IdentifyFile(FileHandle file, FileIdentity* identity) {
    const OpenFile* f = Record(file);
    if (f == nullptr) {
        SetLastError(posix::kErrorInvalidHandle);
        return false;
    }
    return IdentityAt(f->fd, "", AT_EMPTY_PATH, identity);
}

bool RemoveFileIfIdentical(const char* path, const FileIdentity& identity) {
    char mapped[kPathMax];
    if (!posix::TurnSeparators(path, mapped)) return SetLastErrorFromErrno();
    FileIdentity found{};
    // The name's own entry: a link is never followed, so a link to the file
    // is another file.
    if (!IdentityAt(AT_FDCWD, mapped, AT_SYMLINK_NOFOLLOW, &found)) {
        if (errno != ENOENT || !posix::ResolvePath(path, mapped, posix::DiskView()) ||
            !IdentityAt(AT_FDCWD, mapped, AT_SYMLINK_NOFOLLOW, &found))
            return false;
    }
    if (!(found == identity)) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    if (unlink(mapped) != 0) return SetLastErrorFromErrno();
    return true;
}

bool LastWriteTime(const char* path, FileTime* time) {
    char mapped[kPathMax];
    if (!posix::TurnSeparators(path, mapped)) return SetLastErrorFromErrno();
    struct stat st;
    if (lstat(mapped, &st) != 0) {
        if (errno != ENOENT || !posix::ResolvePath(path, mapped, posix::DiskView()) || lstat(mapped, &st) != 0)
            return SetLastErrorFromErrno();
    }
    *time = posix::FileTimeOf(st.st_mtim);
    return true;
}

void RemoveFile(const char* path) {
    char mapped[kPathMax];
    if (!posix::TurnSeparators(path, mapped)) return (void)SetLastErrorFromErrno();
    if (unlink(mapped) == 0) return;
    if (errno == ENOENT && posix::ResolvePath(path, mapped, posix::DiskView()) && unlink(mapped) == 0) return;
    SetLastErrorFromErrno();
}

bool MoveFileReplacing(const char* from, const char* to) {
    char source[kPathMax];
    char target[kPathMax];
    // The target keeps the spelling on disk of a file that differs only in
    // letter case, so that the move replaces it instead of adding a twin.
    const posix::DiskView disk;
    if (!posix::ResolvePath(from, source, disk) || !posix::ResolvePath(to, target, disk))
        return SetLastErrorFromErrno();
    if (rename(source, target) != 0) return SetLastErrorFromErrno();
    return true;
}

}  // namespace platform
