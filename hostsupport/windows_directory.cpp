#include "windows_directory.h"

#include <cstdlib>

#include "platform/posix/default_windows_directory.h"

namespace host {

const char* DefaultWindowsDirectory() { return platform::kDefaultWindowsDirectory; }

std::string StandInWindowsDirectory() {
    const char* windir = std::getenv("WINDIR");
    return windir != nullptr && windir[0] != '\0' ? windir : platform::kDefaultWindowsDirectory;
}

}  // namespace host
