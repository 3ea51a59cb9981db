#include "paths.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "output.h"
#include "windows_directory.h"
#if !defined(_WIN32)
#include "platform/posix/path_resolution.h"
#endif

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

// Where the library finds the colour directory below the Windows directory
// (the NT family's folder).
constexpr char kColourSubdirectory[] = "\\SYSTEM32\\SPOOL\\DRIVERS\\COLOR";
constexpr const char* kCatalogueExtensions[] = {".icm", ".icc", ".dlp"};

}  // namespace

bool HasCatalogueExtension(const std::string& name) {
    for (const char* extension : kCatalogueExtensions) {
        const std::string e = extension;
        if (name.size() > e.size() && EqualsIgnoringCase(name.substr(name.size() - e.size()), e)) return true;
    }
    return false;
}

std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

#if defined(_WIN32)

std::string ColourDirectory() {
    char windows[MAX_PATH] = {};
    const UINT n = GetWindowsDirectoryA(windows, MAX_PATH);
    return std::string(windows, n < MAX_PATH ? n : 0) + kColourSubdirectory;
}

std::string PlatformPath(const std::string& libraryText) { return libraryText; }

#else

std::string ColourDirectory() {
    return PlatformPath(host::StandInWindowsDirectory() + kColourSubdirectory);
}

std::string PlatformPath(const std::string& libraryText) {
    if (libraryText.empty()) return libraryText;
    // The stand-in's own resolution. A relative text stays relative, without
    // the "./" the stand-in starts it with.
    char resolved[platform::posix::kPathMax];
    if (!platform::posix::ResolvePath(libraryText.c_str(), resolved, platform::posix::DiskView())) {
        std::string text = libraryText;
        std::replace(text.begin(), text.end(), '\\', '/');
        return text;
    }
    const bool relative = libraryText[0] != '/' && libraryText[0] != '\\';
    const bool dotted = libraryText.rfind("./", 0) == 0 || libraryText.rfind(".\\", 0) == 0;
    if (relative && !dotted && std::strncmp(resolved, "./", 2) == 0) return resolved + 2;
    return resolved;
}

#endif

bool InColourDirectory(const std::string& path) {
    std::error_code ec;
    const fs::path dir = fs::canonical(ColourDirectory(), ec);
    if (ec) return false;
    const fs::path file = fs::canonical(path, ec);
    return !ec && file.parent_path() == dir;
}

bool StagedLink::Stage(const std::string& path, std::string* error) {
#if defined(_WIN32)
    (void)path;
    *error = "on Windows the library reads the system's colour directory only: copy the link there";
    return false;
#else
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        *error = "'" + DisplayText(path) + "' is not a file";
        return false;
    }
    std::string pattern = (fs::temp_directory_path(ec) / "ostrel41-XXXXXX").string();
    if (ec || mkdtemp(pattern.data()) == nullptr) {
        *error = "cannot make a temporary directory";
        return false;
    }
    root_ = pattern;
    fileName_ = FileNameOf(path);
    if (!HasCatalogueExtension(fileName_)) fileName_ += ".icc";
    const fs::path colour = root_ / "SYSTEM32" / "SPOOL" / "DRIVERS" / "COLOR";
    fs::create_directories(colour, ec);
    if (!ec) fs::copy_file(path, colour / fileName_, ec);
    if (ec) {
        *error = "cannot copy '" + DisplayText(path) + "' into a temporary colour directory: " + ec.message();
        return false;
    }
    if (const char* windir = std::getenv("WINDIR")) {
        previousWindir_ = windir;
        hadWindir_ = true;
    }
    setenv("WINDIR", root_.c_str(), 1);
    return true;
#endif
}

StagedLink::~StagedLink() {
    if (root_.empty()) return;
#if !defined(_WIN32)
    if (hadWindir_) {
        setenv("WINDIR", previousWindir_.c_str(), 1);
    } else {
        unsetenv("WINDIR");
    }
#endif
    std::error_code ec;
    fs::remove_all(root_, ec);
}
