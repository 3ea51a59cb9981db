// The names CLRINFO41 gives its folder and files, as a host foresees them:
// each from the library's own rule in include/clrinfo41.h and
// common/vcd_name.h, never written again here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// The library's text of the colour directory below a Windows directory:
// windowsDirectory followed by RYNPI_COLOR_SUBDIR, ending in a backslash.
std::string ColourDirectoryText(const std::string& windowsDirectory);

// The colour directory's folders below the Windows directory, separated by
// '/' and without a separator at either end: "SYSTEM32/SPOOL/DRIVERS/COLOR".
std::string ColourSubdirectoryPath();

// Whether the catalogue examines a file of this name: it matches one of
// RYNPI_CATALOGUE_PATTERNS, letters A to Z compared without regard to case.
bool HasCatalogueExtension(std::string_view fileName);

// The catalogue's patterns in words: "*.icm, *.icc or *.dlp".
std::string CataloguePatternsText();

// The extension a name gets when it must be catalogued and has none of the
// catalogue's: the second pattern's (".icc").
const char* DefaultCatalogueExtension();

// The path of the VCD that the library makes of the profile at path (the
// library's text or the platform's): the directory kept, the file name
// turned into the VCD's name.
std::string VcdPathOf(std::string_view path);

// The name a translation writes its VCD under before moving it into place.
std::string TemporaryVcdName(uint32_t number);

}  // namespace host
