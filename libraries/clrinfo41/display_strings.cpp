// The native form of the display-string table: a read-only data symbol that a
// host finds by name and searches by identifier, as it would load a string
// resource on Windows.
#include "clrinfo41.h"

namespace {

#define DISPLAY_STRING(id, text) {id, text},
constexpr RynPI_StringEntry kEntries[] = {
#include "display_strings.inc"
};
#undef DISPLAY_STRING

}  // namespace

extern "C" OSTREL41_API const RynPI_StringTable CLRINFO41_StringTable = {sizeof kEntries / sizeof kEntries[0],
                                                                           kEntries};
