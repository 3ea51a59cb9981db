// The device links of the colour directory as the DeviceLink option offers
// them. A choice only ever names a catalogued link: it is the link's file name
// (without its extension when that is unambiguous), never a path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exported_functions.h"

namespace ostrel41cups {

// The choice that selects no link; the filter then writes no VCD.
inline constexpr char kNoLinkChoice[] = "None";

struct CataloguedLink {
    RynPI_ProfileHandle handle;
    std::string fileName;     // without directory
    std::string description;  // the profile's description
    std::string path;         // the whole path, as the library spells it
    bool translatable = true; // false once IsTranslatable said no
};

// The catalogue's device links, in catalogue order. False with error when the
// catalogue cannot be built.
bool ReadDeviceLinks(const host::ColourFunctions& library, std::vector<CataloguedLink>& links, std::string& error);

// Whether the library can translate the link: the file the stand-in's path
// rules name, read by the libraries' own ICC reader with the translation's
// checks, holds a lut16 ('mft2') table in its 'A2B0' tag, found where the
// library looks for it, with counts it accepts and tables inside the file.
// A version 4 link, whose 'A2B0' holds an 'mAB ' table, cannot be. False with
// why when not, or when the file cannot be read.
bool IsTranslatable(const CataloguedLink& link, std::string& why);

// The file name without its extension (everything from the last '.').
std::string_view WithoutExtension(std::string_view fileName);

// The DeviceLink choice of each link, in the links' order: the name without
// extension when no other link shares it, else the whole file name; empty for
// a link whose name cannot be a choice (a character other than a letter, a
// digit, '.', '_' or '-', too long, or the None choice).
std::vector<std::string> LinkChoices(const std::vector<CataloguedLink>& links);

enum class LinkMatch { kFound, kUnknown, kAmbiguous };

// The link a choice names: the file name, letter case ignored, with or without
// its extension; a whole-name match wins over a match without extension.
LinkMatch FindLink(const std::vector<CataloguedLink>& links, std::string_view choice, std::size_t* index);

}  // namespace ostrel41cups
