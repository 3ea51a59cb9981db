// CLRINFO41's trace lines as hosts show them: in words, with its paths as
// this system spells them, and read back by the table's id where a host
// needs a line's fields (the ICM mode a switch recorded, the file a scan
// left out). No host spells out a trace line of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/trace_messages.h"

namespace host {

// One trace line read by the table: which line it is, and its fields in
// order (a number's value, or a text as it stands).
struct TraceReading {
    ostrel::TraceId id;
    struct Field {
        bool number = false;
        int64_t value = 0;
        std::string text;
    };
    std::vector<Field> fields;
};

// The line as the table's form that it has; nothing for a line of no form
// the table knows.
std::optional<TraceReading> ReadTrace(std::string_view line);

// What a Windows error number that the stand-in reports means: "permission
// denied" for 5; "error N" for one it does not name.
std::string WindowsErrorWords(uint32_t error);

// A library path as a Linux path: '\' is a separator, and separators do not
// repeat ("/var/lib/x\SYSTEM32\PRESS.VCD" is "/var/lib/x/SYSTEM32/PRESS.VCD").
std::string LinuxPath(std::string_view libraryPath);

// One trace line in words: "TranslateDLP: Error 5 creating C:\x\P.VCD"
// becomes "cannot create the VCD /x/P.VCD: permission denied". A line of
// another form keeps its words, with its paths made Linux paths.
std::string TraceInWords(std::string_view line);

}  // namespace host
