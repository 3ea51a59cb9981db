// A colour directory for the fuzz targets, made once per process and removed
// at its exit: WINDIR points at a fresh temporary folder, and the library's
// traces are dropped.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fuzzing {

inline const std::string& ColourDirectory() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/ostrel41-fuzz-XXXXXX";
        const std::string root = mkdtemp(pattern);
        setenv("WINDIR", root.c_str(), 1);
        unsetenv("CLRINFO41_DEBUG_LOG");
        const std::string colour = root + "/SYSTEM32/SPOOL/DRIVERS/COLOR";
        std::filesystem::create_directories(colour);
        static const std::string removeAtExit = root;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        return colour;
    }();
    return dir;
}

inline void WriteInput(const std::string& name, const uint8_t* data, size_t size) {
    std::ofstream out(ColourDirectory() + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace fuzzing
