// Result codes shared by the PM_ and RynPI_ functions, each tied to the code
// the public headers give hosts; what each means to a host is worded once,
// in hostsupport/result_meanings.inc.
#pragma once

#include <cstdint>

#include "clrinfo41.h"

namespace ostrel {

enum Result : int32_t {
    kOk = 0,
    kNoRecord = 1,
    kRange = 2,
    kPointer = 4,
    kBuffer = 5,
    kCheckWord = 8,
    kNoMatch = 10,
};

static_assert(kOk == PM_OK);
static_assert(kNoRecord == RYNPI_ERR_NO_RECORD);
static_assert(kRange == PM_ERR_RANGE);
static_assert(kPointer == PM_ERR_POINTER);
static_assert(kBuffer == PM_ERR_BUFFER);
static_assert(kCheckWord == RYNPI_ERR_CHECKWORD);
static_assert(kNoMatch == PM_ERR_NOMATCH);

}  // namespace ostrel
