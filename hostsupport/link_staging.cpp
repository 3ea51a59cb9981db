#include "link_staging.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "owned_file.h"

namespace host {
namespace {

constexpr std::size_t kCopyBlock = 64 * 1024;
constexpr char kSymbolicLink[] = "a symbolic link, not followed";
constexpr char kNotRegular[] = "not a regular file";


bool WriteAll(int fd, const char* bytes, std::size_t count, off_t at) {
    while (count > 0) {
        const ssize_t put = pwrite(fd, bytes, count, at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = EIO;
            return false;
        }
        bytes += put;
        count -= std::size_t(put);
        at += put;
    }
    return true;
}

// Copies size bytes of from into the empty file to: only the parts that hold
// data, so that a sparse file stays sparse (where the file system cannot
// tell, everything is copied). False with errno set, or with changed set
// when the file grew or shrank meanwhile.
bool CopyContents(int from, off_t size, int to, bool* changed) {
    std::vector<char> buffer(kCopyBlock);
    for (off_t at = 0; at < size;) {
        off_t data = lseek(from, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO) break;  // a hole to the end
        if (data < 0) data = at;
        off_t hole = lseek(from, data, SEEK_HOLE);
        if (hole < 0 || hole > size) hole = size;
        for (off_t k = data; k < hole;) {
            const std::size_t want = std::size_t(std::min<off_t>(hole - k, off_t(buffer.size())));
            const ssize_t got = pread(from, buffer.data(), want, k);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return false;
            if (got == 0) {  // the file shrank meanwhile
                *changed = true;
                return false;
            }
            if (!WriteAll(to, buffer.data(), std::size_t(got), k)) return false;
            k += got;
        }
        at = hole;
    }
    struct stat now;
    if (fstat(from, &now) != 0) return false;
    if (now.st_size != size) {
        *changed = true;
        return false;
    }
    return ftruncate(to, size) == 0;
}

}  // namespace

std::string ErrorReason(int error) {
    std::string text = std::strerror(error);
    if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = char(text[0] - 'A' + 'a');
    return text;
}

StagingSource::~StagingSource() {
    if (fd_ >= 0) close(fd_);
}

bool StagingSource::Open(const std::string& path, std::string& reason) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    // The name is looked at first so that no device is ever opened for it;
    // the descriptor is then checked again, as another file may have taken
    // the name in between.
    struct stat named;
    if (lstat(path.c_str(), &named) != 0) {
        reason = ErrorReason(errno);
        return false;
    }
    if (S_ISLNK(named.st_mode)) {
        reason = kSymbolicLink;
        return false;
    }
    if (!S_ISREG(named.st_mode)) {
        reason = kNotRegular;
        return false;
    }
    fd_ = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        reason = errno == ELOOP ? kSymbolicLink : ErrorReason(errno);
        return false;
    }
    struct stat opened;
    if (fstat(fd_, &opened) != 0) {
        reason = ErrorReason(errno);
        return false;
    }
    if (!S_ISREG(opened.st_mode)) {
        reason = kNotRegular;
        return false;
    }
    size_ = uint64_t(opened.st_size);
    return true;
}

bool StagingSource::PlaceAt(const std::string& target, std::string& reason) const {
    if (fd_ < 0) {
        reason = "nothing was opened";
        return false;
    }
    // A hard link to the open file itself: AT_EMPTY_PATH where the process
    // may use it, else through /proc, which needs no privilege.
    if (linkat(fd_, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) return true;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;

    // Another file system, or no right to link another user's file: a copy.
    OwnedDescriptor copy(open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (copy.get() < 0) {
        reason = "cannot create " + target + ": " + ErrorReason(errno);
        return false;
    }
    bool changed = false;
    if (CopyContents(fd_, off_t(size_), copy.get(), &changed) && copy.Close()) return true;
    reason = changed ? "it changed while it was copied" : "cannot copy it to " + target + ": " + ErrorReason(errno);
    unlink(target.c_str());
    return false;
}

}  // namespace host
#endif
