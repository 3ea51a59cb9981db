/*
 * Translates between the library's backslashed texts and the platform's paths, finds the colour
 * directory, and on POSIX systems makes two short-lived things on disk. A device link from
 * anywhere is opened, judged by its header and placed in the colour folder of a temporary Windows
 * directory, and only then does WINDIR point there, so library calls meant to see it must come
 * while the StagedLink lives. A file to be written goes through Create, the returned stream, the
 * closing of that stream and Commit, in that order. On Windows both refuse with an error.
 */
#include "paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>
#include <vector>

#include "common/check_words.h"
#include "icc_inspection.h"
#include "library_names.h"
#include "link_staging.h"
#include "output.h"
#include "owned_file.h"
#include "result_text.h"
#include "windows_directory.h"
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/path_resolution.h"
#endif

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

// The library's text of the colour directory, without its final backslash.
std::string ColourDirectoryBelow(const std::string& windowsDirectory) {
    // The text must end in its backslash: pop_back takes the last character whatever it is, and on
    // an empty string it is undefined.
    std::string text = host::ColourDirectoryText(windowsDirectory);
    text.pop_back();
    return text;
}

}  // namespace

// Both separators count, so library and platform texts work alike: "a\b/c.icc" gives "c.icc", and
// a path that ends in a separator gives an empty name.
std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

#if defined(_WIN32)

std::string ColourDirectory() {
    char windows[MAX_PATH] = {};
    const UINT n = GetWindowsDirectoryA(windows, MAX_PATH);
    // GetWindowsDirectoryA returns 0 on failure and the size it needs when the buffer is too
    // small; either way the directory is taken as empty.
    return ColourDirectoryBelow(std::string(windows, n < MAX_PATH ? n : 0));
}

std::string PlatformPath(const std::string& libraryText) { return libraryText; }

#else

std::string ColourDirectory() {
    return PlatformPath(ColourDirectoryBelow(host::StandInWindowsDirectory()));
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
    // "profiles\a.icc" resolved as "./profiles/a.icc" loses those two characters; a text that
    // itself began with "./" or ".\" keeps them.
    if (relative && !dotted && std::strncmp(resolved, "./", 2) == 0) return resolved + 2;
    return resolved;
}

#endif

bool InColourDirectory(const std::string& path) {
    std::error_code ec;
    // Both sides are made canonical, so a symbolic link counts by the folder of its target. A file
    // in a subfolder does not count, and a path that does not exist gives false.
    const fs::path dir = fs::canonical(ColourDirectory(), ec);
    if (ec) return false;
    const fs::path file = fs::canonical(path, ec);
    return !ec && file.parent_path() == dir;
}

#if defined(_WIN32)

bool StagedLink::Stage(const std::string&, std::string* error) {
    *error = "on Windows the library reads the system's colour directory only: copy the link there";
    return false;
}

StagedLink::~StagedLink() = default;

ReplacingFile::~ReplacingFile() = default;

host::OwnedFile ReplacingFile::Create(const std::string&, std::string* error) {
    *error = "a file beside a staged link is written on POSIX systems only";
    return nullptr;
}

bool ReplacingFile::Commit(std::string* error) {
    *error = "a file beside a staged link is written on POSIX systems only";
    return false;
}

#else

namespace {

// The name with each character a Windows folder cannot hold made '_': the
// stand-in's directory search passes such names over.
std::string WindowsSafeName(const std::string& name) {
    std::string safe = name;
    for (char& c : safe) {
        const char one[2] = {c, '\0'};
        if (!platform::posix::WindowsCanName(one)) c = '_';
    }
    return safe;
}

std::string Cause(int code) { return std::strerror(code); }

}  // namespace

bool StagedLink::Stage(const std::string& path, std::string* error) {
    const std::string shown = DisplayText(path);
    host::StagingSource file;
    std::string reason;
    if (!file.Open(path, reason)) {
        *error = shown + ": " + reason;
        return false;
    }

    // The header is judged on the file opened, as the catalogue judges it,
    // before anything is placed: a file the library would leave out costs
    // no copy.
    inspection::FileSource source = host::IccFile::FromDescriptor(file.descriptor());
    const inspection::HeaderVerdict verdict = inspection::JudgeHeader(source);
    if (!verdict.accepted) {
        *error = shown + ": " + verdict.reason;
        return false;
    }
    if (verdict.deviceClass != ostrel::kIccLink) {
        *error = shown + " is not a device link (class '" + host::SignatureText(verdict.deviceClass) + "')";
        return false;
    }

    std::error_code ec;
    // mkdtemp writes the chosen name over the X's in place, so the pattern is a string of its own.
    std::string pattern = (fs::temp_directory_path(ec) / "ostrel41-XXXXXX").string();
    if (ec || mkdtemp(pattern.data()) == nullptr) {
        *error = "cannot make a temporary directory";
        return false;
    }
    // An absolute path keeps WINDIR naming this directory even if the working directory changes.
    root_ = fs::absolute(pattern, ec);
    if (ec) root_ = pattern;

    const std::string original = fs::path(path).filename().string();
    fileName_ = WindowsSafeName(original);
    // Compared before an extension is added, so "a" becoming "a.icc" does not count as renamed.
    renamed_ = fileName_ != original;
    if (!HasCatalogueExtension(fileName_)) fileName_ += host::DefaultCatalogueExtension();
    const fs::path colour = root_ / host::ColourSubdirectoryPath();
    fs::create_directories(colour, ec);
    if (ec) {
        *error = "cannot make a temporary colour directory: " + ec.message();
        return false;
    }
    const std::string staged = (colour / fileName_).string();

    if (!file.PlaceAt(staged, reason)) {
        *error = "cannot place '" + shown + "' into a temporary colour directory: " + reason;
        return false;
    }
    // The old value is copied before setenv, which may invalidate the pointer from getenv. The
    // flag keeps an unset WINDIR apart from an empty one.
    if (const char* windir = std::getenv("WINDIR")) {
        previousWindir_ = windir;
        hadWindir_ = true;
    }
    setenv("WINDIR", root_.c_str(), 1);
    return true;
}

StagedLink::~StagedLink() {
    if (root_.empty()) return;
    if (hadWindir_) {
        setenv("WINDIR", previousWindir_.c_str(), 1);
    } else {
        unsetenv("WINDIR");
    }
    std::error_code ec;
    // The error code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root_, ec);
}

ReplacingFile::~ReplacingFile() {
    if (!temporary_.empty()) unlink(temporary_.c_str());
}

host::OwnedFile ReplacingFile::Create(const std::string& target, std::string* error) {
    // The library's pattern for a VCD in the making, which the catalogue's
    // patterns never match.
    constexpr int kAttempts = 16;
    // rename cannot cross file systems, so the temporary file is made in the target's own folder.
    const fs::path folder = fs::path(target).parent_path();
    std::random_device random;
    int code = EEXIST;
    // Only a name already taken is worth another try; any other error ends the loop and is
    // reported.
    for (int attempt = 0; attempt < kAttempts && code == EEXIST; ++attempt) {
        const std::string candidate = (folder / host::TemporaryVcdName(random())).string();
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        code = errno;
        if (fd < 0) continue;
        std::FILE* stream = fdopen(fd, "wb");
        if (stream == nullptr) {
            // close and unlink may change errno, so the cause is saved first.
            code = errno;
            close(fd);
            unlink(candidate.c_str());
            break;
        }
        // Recorded only once the stream exists: from here the destructor owns the removal of the
        // temporary file.
        target_ = target;
        temporary_ = candidate;
        return host::OwnedFile(stream);
    }
    *error = "cannot write " + DisplayText(target) + ": " + (code == EEXIST ? "no free temporary name" : Cause(code));
    return nullptr;
}

bool ReplacingFile::Commit(std::string* error) {
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
        *error = "cannot write " + DisplayText(target_) + ": " + Cause(errno);
        return false;
    }
    // With the name cleared, the destructor leaves the committed file alone. After a failed rename
    // it is still set, and the temporary file is removed.
    temporary_.clear();
    return true;
}

#endif
