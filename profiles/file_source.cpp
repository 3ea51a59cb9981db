/*
 * Each read first moves to an absolute position, so calls may come in any order.
 */
#include "profiles/file_source.h"

namespace profiles {

icc::ReadResult FileSource::ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t* got) {
    *got = 0;
    // The limit is tested before the cast, which would turn 2^32 into position 0.
    if (position > icc::kLargestPosition || !platform::SeekFile(file_, uint32_t(position)))
        return icc::ReadResult::kSeekFailed;
    if (!platform::ReadFromFile(file_, buffer, count, got)) return icc::ReadResult::kReadFailed;
    return icc::ReadResult::kOk;
}

}  // namespace profiles
