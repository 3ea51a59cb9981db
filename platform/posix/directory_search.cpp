// The stand-in's directory search (FindFirstFileA, FindNextFileA, FindClose).
// The wildcard matches ignoring letter case; names come without directory,
// in name order. Only what a Windows folder can hold is yielded: regular
// files and folders (links followed) whose names Windows allows.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/listing.h"
#include "platform/posix/path_resolution.h"
#include "platform/posix/windows_errors.h"

namespace platform {

namespace {

constexpr uint32_t kAttributeNormal = 0x80;

struct Search {
    std::vector<std::pair<std::string, bool>> found;  // name, and whether it is a folder
    std::size_t next = 0;
};

// Whether an entry of an open folder is one the search yields, and whether it
// is a folder. Links are followed, as a Windows program sees their targets.
bool Searchable(DIR* dir, const dirent* entry, bool* isFolder) {
    if (!posix::WindowsCanName(entry->d_name)) return false;
    if (entry->d_type == DT_REG || entry->d_type == DT_DIR) {
        *isFolder = entry->d_type == DT_DIR;
        return true;
    }
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return false;
    struct stat st;
    if (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0) return false;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
    *isFolder = S_ISDIR(st.st_mode);
    return true;
}

// The regular files of the last search begun, while it is open: the folder
// as the search opened it (ending in '/'), and their names in order.
struct Listing {
    const Search* search = nullptr;
    std::string folder;
    std::vector<std::string> regularFiles;
};
Listing g_listing;

void NoteListing(const Search* search, const char* folder) {
    g_listing.search = search;
    g_listing.folder = folder;
    g_listing.regularFiles.clear();
    for (const auto& [name, isFolder] : search->found) {
        if (!isFolder) g_listing.regularFiles.push_back(name);
    }
}

// The search record carries the name and whether it is a folder; sizes and
// times are left zero, since the library reads neither.
void FillFindData(const Search& search, std::size_t index, FindData* data) {
    std::memset(data, 0, sizeof *data);
    const auto& [name, isFolder] = search.found[index];
    const std::size_t n = std::min(name.size(), sizeof data->FileName - 1);
    std::memcpy(data->FileName, name.data(), n);
    data->FileAttributes = isFolder ? kAttributeDirectory : kAttributeNormal;
}

}  // namespace

FindHandle FindFirst(const char* pattern, FindData* data) {
    const char* slash = nullptr;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') slash = p;
    }
    const std::string folderText = slash ? std::string(pattern, std::size_t(slash - pattern) + 1) : std::string(".");
    const char* wildcard = slash ? slash + 1 : pattern;
    char folder[posix::kPathMax];
    if (!posix::TurnSeparators(folderText.c_str(), folder)) return posix::SetLastErrorFromErrno(), kInvalidFind;
    DIR* dir = opendir(folder);
    if (dir == nullptr && (errno == ENOENT || errno == ENOTDIR) &&
        posix::ResolvePath(folderText.c_str(), folder, posix::DiskView()))
        dir = opendir(folder);
    if (dir == nullptr) return posix::SetLastErrorFromErrno(), kInvalidFind;
    auto* search = new Search;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        bool isFolder = false;
        if (posix::WildcardMatch(wildcard, entry->d_name) && Searchable(dir, entry, &isFolder))
            search->found.emplace_back(entry->d_name, isFolder);
    }
    closedir(dir);
    std::sort(search->found.begin(), search->found.end());
    if (search->found.empty()) {
        delete search;
        posix::SetLastError(kErrorFileNotFound);
        return kInvalidFind;
    }
    FillFindData(*search, 0, data);
    search->next = 1;
    NoteListing(search, folder);
    return reinterpret_cast<FindHandle>(search);
}

bool FindNext(FindHandle handle, FindData* data) {
    auto* search = reinterpret_cast<Search*>(handle);
    if (search->next >= search->found.size()) {
        posix::SetLastError(posix::kErrorNoMoreFiles);
        return false;
    }
    FillFindData(*search, search->next++, data);
    return true;
}

void FindEnd(FindHandle handle) {
    auto* search = reinterpret_cast<Search*>(handle);
    if (g_listing.search == search) g_listing = Listing{};
    delete search;
}

bool posix::ListedAsRegularFile(const char* path) {
    const std::string& folder = g_listing.folder;
    if (g_listing.search == nullptr || std::strncmp(path, folder.c_str(), folder.size()) != 0) return false;
    const char* name = path + folder.size();
    return std::strchr(name, '/') == nullptr &&
           std::binary_search(g_listing.regularFiles.begin(), g_listing.regularFiles.end(), std::string(name));
}

}  // namespace platform
