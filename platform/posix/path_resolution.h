// How the stand-in reads the library's Windows-style paths: backslashes are
// separators, and a component that does not exist in its exact letter case
// names the one entry of its folder that matches it ignoring case. The rules
// are pure functions over a view of the folders, so that they can be tested
// without files; DiskView is the view of the real file system.
#pragma once

#include <cstddef>
#include <string>

namespace platform::posix {

constexpr std::size_t kPathMax = 4096;

// What path resolution asks of the file system.
class FolderView {
public:
    virtual ~FolderView() = default;
    // Whether path names an existing entry (links not followed).
    virtual bool Exists(const char* path) const = 0;
    // Whether path names an existing folder.
    virtual bool IsFolder(const char* path) const = 0;
    // The spelling on disk of the entry of folder that equals name ignoring
    // letter case; false when there is none.
    virtual bool FindIgnoringCase(const char* folder, const char* name, std::string* onDisk) const = 0;
};

class DiskView final : public FolderView {
public:
    bool Exists(const char* path) const override;
    bool IsFolder(const char* path) const override;
    bool FindIgnoringCase(const char* folder, const char* name, std::string* onDisk) const override;
};

// '\' becomes '/'; false (errno ENAMETOOLONG) when the path does not fit.
bool TurnSeparators(const char* path, char (&out)[kPathMax]);

// Maps a library path to the POSIX path of the file it names, component by
// component, each resolved to the entry that matches it ignoring letter case
// when the exact one is missing. A component that matches nothing is kept as
// spelled. False (errno ENAMETOOLONG) when the result does not fit.
bool ResolvePath(const char* path, char (&out)[kPathMax], const FolderView& view);

// The directory search's wildcard: '*' and '?', letter case ignored.
bool WildcardMatch(const char* pattern, const char* name);

// Whether Windows allows name in a folder: no control character and none of
// < > : " / \ | ? *.
bool WindowsCanName(const char* name);

}  // namespace platform::posix
