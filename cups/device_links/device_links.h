// The device links of the colour directory as the DeviceLink option offers
// them, named by the PPD's rule for link choices.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exported_functions.h"
#include "ppd_keywords.h"

namespace ostrel41cups {

using host::kNoLinkChoice;  // the filter then writes no VCD
using host::LinkMatch;
using host::WithoutExtension;

struct CataloguedLink {
    RynPI_ProfileHandle handle;
    std::string fileName;     // without directory
    std::string description;  // the profile's description
    std::string path;         // the whole path, as the library spells it
    bool offered = true;      // false for a link the PPD leaves out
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

// The DeviceLink choice of each link, in the links' order (host::LinkChoices
// of their file names).
std::vector<std::string> LinkChoices(const std::vector<CataloguedLink>& links);

// The link a choice names (host::FindLink among their file names).
LinkMatch FindLink(const std::vector<CataloguedLink>& links, std::string_view choice, std::size_t* index);

}  // namespace ostrel41cups
