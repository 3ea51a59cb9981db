// A throw-away Windows directory for the POSIX stand-in: WINDIR points at a
// fresh temporary folder holding SYSTEM32/SPOOL/DRIVERS/COLOR, and the debug
// output goes to a log that the test reads back.
#pragma once

#include <string>

#include "support/icc_writer.h"

namespace testsupport {

class ColorDirectory {
public:
    ColorDirectory();
    ~ColorDirectory();
    ColorDirectory(const ColorDirectory&) = delete;
    ColorDirectory& operator=(const ColorDirectory&) = delete;

    const std::string& windowsDir() const { return root_; }
    // The colour directory as the library spells it, ending in a backslash.
    std::string LibraryDir() const { return root_ + "\\SYSTEM32\\SPOOL\\DRIVERS\\COLOR\\"; }
    // A file of the colour directory, as a POSIX path.
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    void Write(const std::string& name, const Bytes& bytes) const { WriteFile(Path(name), bytes); }
    // Everything traced since the last call.
    std::string TakeTrace() const;

private:
    std::string root_;
    std::string dir_;
    std::string log_;
};

}  // namespace testsupport
