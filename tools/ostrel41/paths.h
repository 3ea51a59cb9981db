// Paths between the library's texts and the platform's files: the colour
// directory, a library path in the form a person can paste, and a temporary
// colour directory for a device link from anywhere.
#pragma once

#include <filesystem>
#include <string>

#include "library_names.h"
#include "owned_file.h"

// The colour directory CLRINFO41 scans, in the platform's form. On Linux the
// library's stand-in takes the Windows directory from WINDIR (unset:
// /var/lib/clrinfo41); on Windows it is the system's.
std::string ColourDirectory();

// A path as the library writes it, in the platform's form. On Linux: its
// backslashes as slashes, and each component that does not exist in the
// letter case given in the case it has on disk, as the library's stand-in
// resolves it. On Windows the text is already the platform's.
std::string PlatformPath(const std::string& libraryText);

// The file name after the last slash or backslash.
std::string FileNameOf(const std::string& path);

// Whether the catalogue examines a file of this name.
using host::HasCatalogueExtension;

// Whether path names a file in the colour directory itself.
bool InColourDirectory(const std::string& path);

// A temporary Windows directory whose colour directory holds one device
// link, for the library to translate as it would any catalogued link. While
// it lives, WINDIR names it; it is removed, with everything the library made
// in it, when it goes.
class StagedLink {
public:
    // Stages the file at path: it must be a regular file whose header the
    // catalogue takes, of a device link, checked on the file itself before
    // anything is placed. The link is a hard link to it where the file
    // system allows one, else a copy (holes kept). False, with the cause,
    // when it cannot be staged.
    bool Stage(const std::string& path, std::string* error);
    ~StagedLink();

    // The staged file's name: the original's, each character a Windows name
    // cannot hold made '_', and ".icc" added when its extension is not one
    // the catalogue looks for.
    const std::string& fileName() const { return fileName_; }
    // Whether fileName differs from the original's name by more than the
    // added extension.
    bool renamed() const { return renamed_; }

private:
    std::filesystem::path root_;
    std::string fileName_;
    bool renamed_ = false;
    std::string previousWindir_;
    bool hadWindir_ = false;
};

// A file that takes a name only when it is whole: it is written under a new
// temporary name in the target's folder (created there, never opened through
// a name that exists) and then renamed onto the target. Whatever stood at
// the target, a symbolic link included, is replaced and never written
// through. Removed when it goes uncommitted.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // The stream to write; null, with the cause, when none can be made.
    host::OwnedFile Create(const std::string& target, std::string* error);
    // Renames the written file (its stream closed) onto the target.
    bool Commit(std::string* error);

private:
    std::string target_, temporary_;
};
