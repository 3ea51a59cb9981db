/*
 * Creates a fresh folder tree under /tmp, points the library's environment variables at it and
 * removes it all afterwards. The variables belong to the whole process, so two objects alive at
 * once would disturb each other. The trace log is emptied as it is read.
 */
#include "support/color_directory.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

ColorDirectory::ColorDirectory() {
    char pattern[] = "/tmp/ostrel41-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    dir_ = root_ + "/SYSTEM32/SPOOL/DRIVERS/COLOR";
    std::filesystem::create_directories(dir_);
    log_ = root_ + "/debug.log";
    setenv("WINDIR", root_.c_str(), 1);
    setenv("CLRINFO41_DEBUG_LOG", log_.c_str(), 1);
}

ColorDirectory::~ColorDirectory() {
    unsetenv("WINDIR");
    unsetenv("CLRINFO41_DEBUG_LOG");
    std::error_code ec;
    // Access is restored first, because a folder that a test has locked could not be emptied.
    // Errors go to ec, so the destructor does not throw.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
}

std::string ColorDirectory::TakeTrace() const {
    // A log that does not exist yet simply reads as empty text.
    std::ifstream in(log_);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(log_, std::ios::trunc);
    return text;
}

}  // namespace testsupport
