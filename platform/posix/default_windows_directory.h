// The stand-in's Windows directory when WINDIR is unset. The hosts on Linux
// (the tool, the CUPS driver program and filter) name it in their texts and
// foresee the library's paths from it, so it lives in this header of its own,
// which they include without linking anything of the library.
#pragma once

namespace platform {

inline constexpr char kDefaultWindowsDirectory[] = "/var/lib/clrinfo41";

}  // namespace platform
