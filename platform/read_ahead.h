// A read-ahead window for one open file, as a C runtime's buffered stream
// keeps: small reads are served from a window of the file that follows the
// first of them, so that a header, its tag table and a small tag cost one
// system call. The window starts at 4 KB and doubles, up to 64 KB, while the
// reads run on sequentially, as through a table read chunk by chunk. Both
// back ends keep one per file handle.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform {

class ReadAhead {
public:
    // Serves count bytes at position pos from the window, filling it first
    // with fill(pos, bytes, window, &got) -> bool when that pays. False when
    // the read must go to the file directly: it is too large for the window,
    // or the fill failed (the direct read then reports the error); the caller
    // then tells NoteDirectRead where that read ended.
    template <typename Fill>
    bool Serve(uint32_t pos, void* buffer, uint32_t count, uint32_t* got, Fill&& fill) {
        const bool hit = valid_ && pos >= start_ && uint64_t(pos) + count <= uint64_t(start_) + length_;
        if (!hit) {
            const bool sequential = window_ != 0 && pos == lastEnd_;
            const uint32_t window = sequential ? std::clamp(window_ * 2, kSmallWindow, kLargeWindow) : kSmallWindow;
            valid_ = false;
            window_ = window;
            start_ = pos;
            length_ = 0;
            if (count > window / 2) return false;  // read directly; the window grows if reads run on
            if (bytes_.size() < window) bytes_.resize(window);
            uint32_t filled = 0;
            if (!fill(pos, bytes_.data(), window, &filled)) return false;
            valid_ = true;
            length_ = filled;
        }
        const uint64_t available = uint64_t(start_) + length_ - pos;
        *got = uint32_t(available < count ? available : count);
        std::memcpy(buffer, bytes_.data() + (pos - start_), *got);
        lastEnd_ = pos + *got;
        return true;
    }

    // Where a read that bypassed the window ended, so that the next read can
    // be seen to follow it.
    void NoteDirectRead(uint32_t end) { lastEnd_ = end; }

    // The file was written: what the window holds may be stale.
    void Drop() { valid_ = false; }

private:
    static constexpr uint32_t kSmallWindow = 4096;
    static constexpr uint32_t kLargeWindow = 65536;

    bool valid_ = false;
    uint32_t start_ = 0;    // file position of bytes_[0]
    uint32_t length_ = 0;   // bytes held
    uint32_t window_ = 0;   // bytes the last fill asked for
    uint32_t lastEnd_ = 0;  // where the last read ended
    std::vector<unsigned char> bytes_;
};

}  // namespace platform
