// The Windows directory of the POSIX stand-in as the hosts on Linux foresee
// it: WINDIR when set and not empty, else the stand-in's default.
#pragma once

#include <string>

namespace host {

// The stand-in's Windows directory when WINDIR is unset: "/var/lib/clrinfo41".
const char* DefaultWindowsDirectory();

// WINDIR when set and not empty, else DefaultWindowsDirectory().
std::string StandInWindowsDirectory();

}  // namespace host
