// An open file of the platform as the ICC reader's bounded source.
#pragma once

#include <cstdint>

#include "icc/icc_reader.h"
#include "platform/platform.h"

namespace profiles {

// Reads through SeekFile and ReadFromFile: a position of 2^31 or more fails
// as a move does, without a call; the platform's last error tells why a move
// or read failed.
class FileSource final : public icc::Source {
public:
    explicit FileSource(platform::FileHandle file) : file_(file) {}
    icc::ReadResult ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t* got) override;

private:
    platform::FileHandle file_;
};

}  // namespace profiles
