// The VCD's name from a device link's: the link's file name up to its last
// '.' (the whole name when it has none), followed by RYNPI_VCD_EXTENSION.
// The library names the VCDs it writes by this rule, and the hosts foresee
// those names by it.
#pragma once

#include <cstddef>

#include "clrinfo41.h"

namespace ostrel {

// How many characters of the file name name[0..length) the VCD's name keeps
// before RYNPI_VCD_EXTENSION. The '.' is sought within the file name only,
// so a caller passes the name without its directory.
constexpr std::size_t VcdStemLength(const char* name, std::size_t length) {
    for (std::size_t k = length; k-- > 0;) {
        if (name[k] == '.') return k;
    }
    return length;
}

}  // namespace ostrel
