/*
 * Rewrites Windows-style paths into spellings found on disk, and tests single names against
 * wildcards and against the characters Windows forbids. ResolvePath builds its result in the
 * caller's buffer; AppendComponent extends it by one component, asking the FolderView for the
 * exact spelling first and for one in another letter case second. Nothing is kept between calls,
 * so a result reflects the folders as they stood during the call.
 */
#include "platform/posix/path_resolution.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <cstring>

#include "common/ascii.h"

namespace platform::posix {

namespace {

using ostrel::EqualIgnoringCase;
using ostrel::LowerAscii;

// Appends "/component" to out (of used length len), choosing the folder's
// entry that matches the component ignoring case when the exact one is missing.
bool AppendComponent(char* out, std::size_t& len, const char* component, std::size_t compLen,
                     const FolderView& view) {
    // Room is counted for a separator and the final NUL before anything is written: at len 4000,
    // 94 characters fit and 95 are refused.
    if (len + 1 + compLen + 1 > kPathMax) {
        errno = ENAMETOOLONG;
        return false;
    }
    const std::size_t base = len;
    if (len == 0 || out[len - 1] != '/') out[len++] = '/';
    std::memcpy(out + len, component, compLen);
    out[len + compLen] = '\0';
    if (compLen == 0 || view.Exists(out)) {
        len += compLen;
        return true;
    }
    char folder[kPathMax];
    std::memcpy(folder, out, base);
    folder[base] = '\0';
    if (base == 0) std::strcpy(folder, ".");
    std::string onDisk;
    // The spelling found overwrites the component in place, so it must have the same length for
    // the bound checked above to hold. Without a match the component stays as given, so the path
    // of a file yet to be created resolves too.
    if (view.FindIgnoringCase(folder, out + len, &onDisk) && onDisk.size() == compLen)
        std::memcpy(out + len, onDisk.data(), compLen);
    len += compLen;
    out[len] = '\0';
    return true;
}

}  // namespace

bool DiskView::Exists(const char* path) const {
    struct stat st;
    return lstat(path, &st) == 0;
}

bool DiskView::IsFolder(const char* path) const {
    struct stat st;
    // A link to a folder does not count here; ResolvePath then walks the whole path, where Exists
    // accepts the link.
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool DiskView::FindIgnoringCase(const char* folder, const char* name, std::string* onDisk) const {
    DIR* dir = opendir(folder);
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        // If several entries differ only in letter case, the first in directory order wins.
        if (EqualIgnoringCase(entry->d_name, name)) {
            *onDisk = entry->d_name;
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool TurnSeparators(const char* path, char (&out)[kPathMax]) {
    const std::size_t n = std::strlen(path);
    if (n >= kPathMax) {
        errno = ENAMETOOLONG;
        return false;
    }
    for (std::size_t i = 0; i <= n; ++i) out[i] = path[i] == '\\' ? '/' : path[i];
    return true;
}

bool ResolvePath(const char* path, char (&out)[kPathMax], const FolderView& view) {
    // Most often only the last component is in question: when the folder
    // holding it exists as spelled, only that component is looked up.
    if (!TurnSeparators(path, out)) return false;
    char* slash = std::strrchr(out, '/');
    if (slash != nullptr && slash != out && slash[1] != '\0') {
        *slash = '\0';
        const bool folderExists = view.IsFolder(out);
        *slash = '/';
        if (folderExists) {
            std::size_t len = std::size_t(slash - out);
            // TurnSeparators maps byte for byte, so offsets in out hold in path as well. The
            // component is read from path because out is overwritten, hence the two must not
            // overlap.
            const char* last = path + (len + 1);
            out[len] = '\0';
            return AppendComponent(out, len, last, std::strlen(last), view);
        }
    }

    std::size_t len = 0;
    out[0] = '\0';
    const bool absolute = path[0] == '/' || path[0] == '\\';
    if (absolute) {
        out[0] = '/';
        out[1] = '\0';
        len = 1;
    }
    // With only "data" on disk, "Data\x.icm" grows from "." to "./data" to "./data/x.icm".
    // Repeated separators collapse and a trailing one is dropped.
    const char* p = path;
    while (*p != '\0') {
        while (*p == '/' || *p == '\\') ++p;
        const char* start = p;
        while (*p != '\0' && *p != '/' && *p != '\\') ++p;
        if (p == start) break;
        if (!absolute && len == 0) {
            // A relative path starts in the current folder.
            std::memcpy(out, ".", 2);
            len = 1;
        }
        if (!AppendComponent(out, len, start, std::size_t(p - start), view)) return false;
    }
    return true;
}

bool WildcardMatch(const char* pattern, const char* name) {
    // Iterative '*' and '?' matching, letter case ignored.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern != '\0' && LowerAscii(*pattern) == LowerAscii(*name))) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            // The latest '*' takes one more character and matching restarts behind it: for "*.icm"
            // and "a.b.icm", the first dot fails at 'b', the second succeeds.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

bool WindowsCanName(const char* name) {
    // Read as unsigned, bytes from 0x80 up, as in UTF-8 names, are not mistaken for control
    // characters.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
        if (*p < 0x20 || *p == 0x7F || std::strchr("<>:\"/\\|?*", *p) != nullptr) return false;
    }
    return true;
}

}  // namespace platform::posix
