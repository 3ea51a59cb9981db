// A translated VCD, read whole through CLRINFO41 before any of it goes into
// the job, then streamed into it in fixed memory: the file is held open and
// its length known, so a VCD that is cut short or replaced is seen, not sent
// in part.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "exported_functions.h"

namespace ostrel41cups {

class WholeVcd {
public:
    // Whether to give up (the job was cancelled); asked between chunks.
    using StopCheck = std::function<bool()>;

    WholeVcd() = default;
    ~WholeVcd();
    WholeVcd(WholeVcd&& other) noexcept;
    WholeVcd& operator=(WholeVcd&& other) noexcept;
    WholeVcd(const WholeVcd&) = delete;
    WholeVcd& operator=(const WholeVcd&) = delete;

    // Opens the VCD file at path (not through a symbolic link) and reads the
    // VCD through the library once, keeping nothing. True when the reads
    // gave exactly the file's length and path still names that file; false
    // with why otherwise, or when stopped.
    bool Check(const host::ColourFunctions& library, RynPI_VcdHandle vcd, const std::string& path,
               const StopCheck& stopped, std::string& why);

    // Writes the VCD to out as the library delivers it; the bytes written.
    // Fewer than size() (or a file no longer the one checked: changed() then
    // says so) when the file changed since Check, the output failed or it
    // was stopped.
    uint64_t Write(std::FILE* out, const StopCheck& stopped, bool& outputFailed, char& last);

    // Whether path no longer names the checked file at its checked length.
    bool changed() const;
    uint64_t size() const { return size_; }

private:
    const host::ColourFunctions* library_ = nullptr;
    RynPI_VcdHandle vcd_ = nullptr;
    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

}  // namespace ostrel41cups
