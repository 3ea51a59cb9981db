// CLRINFO41's trace lines as the job's log shows them: in words, with its
// paths as this system spells them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel41jobs {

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

}  // namespace ostrel41jobs
