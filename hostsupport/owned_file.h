// A C stream with one owner: it is moved, never copied, and closed when its
// owner goes. A host that must see a failing close calls std::fclose on
// release() itself.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace host {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens path as std::fopen does; null (with errno set) on failure. On POSIX
// the stream is closed on exec ('e'), so no program a host starts inherits it.
inline OwnedFile OpenFile(const char* path, const char* mode) {
#if defined(_WIN32)
    return OwnedFile(std::fopen(path, mode));
#else
    return OwnedFile(std::fopen(path, (std::string(mode) + "e").c_str()));
#endif
}

#if !defined(_WIN32)
// A POSIX file descriptor with one owner, closed when its owner goes. Close
// closes it at once, for a host that must see a failing close.
class OwnedDescriptor {
public:
    explicit OwnedDescriptor(int fd) : fd_(fd) {}
    ~OwnedDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    int get() const { return fd_; }
    // False when the close failed.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || close(fd) == 0;
    }

private:
    int fd_;
};
#endif

}  // namespace host
