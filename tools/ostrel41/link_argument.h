// The LINK argument of translate, inspect and apply: a device link named as
// the PPD's DeviceLink option shows it (PRESS), by its file name, or by a path.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Which of the catalogue's device links, given by their file names, name
// names by the PPD's rule (the file name, with or without its extension,
// letter case ignored). kExitOk with *index, or with *index left alone when
// none does; kExitUsage, reported, when several do.
int FindLinkByName(const std::vector<std::string>& linkFileNames, const std::string& name, std::size_t* index);

// The file that a LINK argument names, for the commands that read the link
// themselves: an existing path as it is; else a file of the colour directory
// of that name; else the colour directory's device link that the PPD shows by
// that name. The argument itself when nothing matches, so that opening it
// reports why. kExitOk, or kExitUsage, reported, when the name is ambiguous.
int ResolveLinkArgument(const std::string& argument, std::string* path);
