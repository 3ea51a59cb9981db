/*
 * Reads a VCD through the library in two passes: Check counts its bytes against the file's length,
 * then Write streams them out. Check must run first, as it sets the library, handle and size that
 * Write uses; without it Write returns 0. Only the descriptor is owned and closed here, so the
 * library and the handle must stay valid until Write is done.
 */
#include "filter/whole_vcd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace ostrel41cups {
namespace {

// The VCD is read in chunks of this size, whatever its length.
constexpr uint32_t kChunkSize = 64 * 1024;

}  // namespace

WholeVcd::~WholeVcd() {
    if (fd_ >= 0) close(fd_);
}

WholeVcd::WholeVcd(WholeVcd&& other) noexcept
    : library_(other.library_), vcd_(other.vcd_), path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)),
      size_(other.size_) {}

// The old descriptor passes to other and is closed by its destructor; in Check that is a
// temporary, so it closes at once.
WholeVcd& WholeVcd::operator=(WholeVcd&& other) noexcept {
    std::swap(library_, other.library_);
    std::swap(vcd_, other.vcd_);
    std::swap(path_, other.path_);
    std::swap(fd_, other.fd_);
    std::swap(size_, other.size_);
    return *this;
}

bool WholeVcd::changed() const {
    struct stat held, named;
    // A symbolic link now at path counts as a change, since lstat gives the link's own inode.
    return fd_ < 0 || fstat(fd_, &held) != 0 || lstat(path_.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
           held.st_ino != named.st_ino || uint64_t(held.st_size) != size_;
}

bool WholeVcd::Check(const host::ColourFunctions& library, RynPI_VcdHandle vcd, const std::string& path,
                     const StopCheck& stopped, std::string& why) {
    *this = WholeVcd();
    library_ = &library;
    vcd_ = vcd;
    path_ = path;
    // O_NONBLOCK keeps a FIFO at path from blocking the open before the file type is tested.
    fd_ = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) {
        why = "its VCD " + path + " cannot be opened: " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "its VCD " + path + " is not a regular file";
        return false;
    }
    size_ = uint64_t(st.st_size);
    std::vector<char> chunk(kChunkSize);
    uint64_t read = 0;
    // At read == size_ one more call is made, to catch a library that delivers more than the file
    // holds: for 100000 bytes, 65536, 34464, then 0.
    while (read <= size_ && !stopped()) {
        const uint32_t got = library.RynPI_GetVcdChunk(vcd, chunk.data(), kChunkSize, uint32_t(read));
        if (got == 0) break;
        read += got;
    }
    // A stop leaves why untouched.
    if (stopped()) return false;
    if (size_ == 0 || read != size_ || changed()) {
        why = "its VCD could not be read whole (" + std::to_string(read) + " of " + std::to_string(size_) + " bytes)";
        return false;
    }
    return true;
}

uint64_t WholeVcd::Write(std::FILE* out, const StopCheck& stopped, bool& outputFailed, char& last) {
    std::vector<char> chunk(kChunkSize);
    uint64_t offset = 0;
    outputFailed = false;
    while (library_ != nullptr && offset < size_ && !stopped()) {
        const uint32_t want = uint32_t(std::min<uint64_t>(kChunkSize, size_ - offset));
        const uint32_t got = library_->RynPI_GetVcdChunk(vcd_, chunk.data(), want, uint32_t(offset));
        if (got == 0) break;
        // A chunk that fails here is not counted in offset, though part of it may be out.
        if (std::fwrite(chunk.data(), 1, got, out) != got) {
            outputFailed = true;
            break;
        }
        last = chunk[got - 1];
        offset += got;
    }
    return offset;
}

}  // namespace ostrel41cups
