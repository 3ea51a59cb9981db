// Paths between the library's texts and the platform's files: the colour
// directory, a library path in the form a person can paste, and a temporary
// colour directory for a device link from anywhere.
#pragma once

#include <filesystem>
#include <string>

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

// Whether a file name ends in one of the catalogue's patterns (*.icm, *.icc,
// *.dlp), letter case ignored.
bool HasCatalogueExtension(const std::string& name);

// Whether path names a file in the colour directory itself.
bool InColourDirectory(const std::string& path);

// A temporary Windows directory whose colour directory holds one copy of a
// device link, for the library to translate as it would any catalogued link.
// While it lives, WINDIR names it; it is removed, with everything the
// library made in it, when it goes.
class StagedLink {
public:
    // Copies the file at path; false, with the cause, when it cannot.
    bool Stage(const std::string& path, std::string* error);
    ~StagedLink();

    // The copy's file name: the original's, with ".icc" added when its
    // extension is not one the catalogue looks for.
    const std::string& fileName() const { return fileName_; }

private:
    std::filesystem::path root_;
    std::string fileName_;
    std::string previousWindir_;
    bool hadWindir_ = false;
};
