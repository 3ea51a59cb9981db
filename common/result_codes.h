// Result codes shared by the PM_ and RynPI_ functions.
#pragma once

#include <cstdint>

namespace ostrel {

enum Result : int32_t {
    kOk = 0,
    kNoRecord = 1,   // no library-state record (RynPI_ only)
    kRange = 2,      // index or request code out of range; unknown printer
    kPointer = 4,    // required pointer is null; handle outside its table
    kBuffer = 5,     // caller's text buffer too small for text and terminator
    kCheckWord = 8,  // check word wrong, or no data to answer with (RynPI_ only)
    kNoMatch = 10,   // no value matches the attribute; tag not in the family
};

}  // namespace ostrel
