// What the directory search in progress has listed: the regular files of its
// folder, as its own directory read found them. An open of one of them needs
// no look of its own at the kind of file it opens.
#pragma once

namespace platform::posix {

// Whether path (a POSIX path) names a file that the open directory search
// listed as a regular file, spelled as the search spelled its folder.
bool ListedAsRegularFile(const char* path);

}  // namespace platform::posix
