// POSIX times as the Windows services count them.
#pragma once

#include <time.h>

#include "platform/platform.h"

namespace platform::posix {

// Seconds from 1 January 1601 to 1 January 1970.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

// A time as a FILETIME count; 0 for a time before 1601.
inline FileTime FileTimeOf(const timespec& t) {
    const int64_t seconds = int64_t(t.tv_sec) + kSecondsFrom1601To1970;
    if (seconds < 0) return 0;
    return FileTime(seconds) * kFileTimeSecond + FileTime(t.tv_nsec / 100);
}

}  // namespace platform::posix
