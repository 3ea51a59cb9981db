// Result codes shared by the PM_ and RynPI_ functions, each tied to the code
// the public headers give hosts.
#pragma once

#include <cstdint>

#include "clrinfo41.h"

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

static_assert(kOk == PM_OK);
static_assert(kNoRecord == RYNPI_ERR_NO_RECORD);
static_assert(kRange == PM_ERR_RANGE);
static_assert(kPointer == PM_ERR_POINTER);
static_assert(kBuffer == PM_ERR_BUFFER);
static_assert(kCheckWord == RYNPI_ERR_CHECKWORD);
static_assert(kNoMatch == PM_ERR_NOMATCH);

}  // namespace ostrel
