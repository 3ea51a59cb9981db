// POSIX stand-in for the Windows services that CLRINFO41 uses.
//
// Conventions (documented in the README):
// - The Windows directory is $WINDIR, a POSIX path; unset, /var/lib/clrinfo41.
// - Paths keep the library's backslashes; every call maps '\' to '/', and a
//   path component that does not exist in the exact letter case resolves to
//   the one entry of its folder that matches it ignoring case.
// - The directory search matches its wildcard ignoring case and yields names
//   without directory, in name order.
// - The platform reports itself as the NT family, version 10.
// - Error numbers are Win32 numbers mapped from errno.
// - Debug output is appended to the file named by $CLRINFO41_DEBUG_LOG
//   ('-' is standard error); unset, it is dropped. A name that is not a
//   regular file (a FIFO, a device) is refused, with one line on standard
//   error, so that a trace can neither block nor feed a device.
// - Only what a Windows folder can hold is seen: the directory search yields
//   regular files and folders whose names Windows allows, and an open refuses
//   anything else (error 5) at once, without waiting on a FIFO.
// - A file moved with MoveFileReplacing takes the place of the file of that
//   name in one step (rename).
// - A file created for writing is not shared: opening it for reading fails
//   until it is closed, as on Windows.
// - A folder opens for reading, but reading it fails with error 5.
// - Printers are the lines of the file named by $CLRINFO41_PRINTERS: a device
//   name, a tab, and the file name of its ICM profile (may be empty); '#'
//   starts a comment line; a line longer than 1023 characters is ignored
//   whole, and a printers file that is not a regular file is refused with a
//   trace. Names match ignoring letter case. A device context
//   starts with ICM off, answers ICM_QUERY, and refuses modes other than 1
//   to 3; the stand-in counts live device contexts.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "profiles/platform/platform.h"
#if defined(OSTREL41_PLATFORM_FAULTS)
#include "profiles/platform/platform_faults.h"
#endif

namespace platform {

namespace {

constexpr char kDefaultWindowsDirectory[] = "/var/lib/clrinfo41";
constexpr std::size_t kPathMax = 4096;

// Windows error numbers the stand-in answers with, besides those of platform.h.
constexpr uint32_t kErrorTooManyOpenFiles = 4;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNoMoreFiles = 18;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorFilenameExcedRange = 206;
constexpr uint32_t kErrorFileTooLarge = 223;
constexpr uint32_t kErrorInvalidPrinterName = 1801;

thread_local uint32_t t_lastError = 0;

uint32_t MapErrno(int e) {
    switch (e) {
        case 0: return 0;
        case ENOENT: return kErrorFileNotFound;
        case ENOTDIR: return kErrorPathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ENXIO: return kErrorAccessDenied;  // ENXIO: a socket, or a device without its driver
        case EEXIST: return kErrorFileExists;
        case ENOSPC:
        case EDQUOT: return kErrorDiskFull;
        case EFBIG: return kErrorFileTooLarge;
        case EBADF: return kErrorInvalidHandle;
        case EMFILE:
        case ENFILE: return kErrorTooManyOpenFiles;
        case ENAMETOOLONG: return kErrorFilenameExcedRange;
        case EINVAL: return kErrorInvalidParameter;
        default: return kErrorGenFailure;
    }
}

void SetErrorFromErrno() { t_lastError = MapErrno(errno); }

#if defined(OSTREL41_PLATFORM_FAULTS)
constexpr uint32_t kErrorReadFault = 30;
int g_readsBeforeFailure = -1;
int g_writesBeforeFailure = -1;
int g_closesBeforeFailure = -1;

bool InjectedFailure(int& before, uint32_t error) {
    if (before < 0) return false;
    if (before > 0) {
        --before;
        return false;
    }
    t_lastError = error;
    return true;
}
#endif

bool ReadFails() {
#if defined(OSTREL41_PLATFORM_FAULTS)
    return InjectedFailure(g_readsBeforeFailure, kErrorReadFault);
#else
    return false;
#endif
}

bool WriteFails() {
#if defined(OSTREL41_PLATFORM_FAULTS)
    return InjectedFailure(g_writesBeforeFailure, kErrorDiskFull);
#else
    return false;
#endif
}

bool CloseFails() {
#if defined(OSTREL41_PLATFORM_FAULTS)
    return InjectedFailure(g_closesBeforeFailure, kErrorDiskFull);
#else
    return false;
#endif
}

// What a Windows folder can hold: regular files and folders, with names free
// of control characters and of < > : " / \ | ? *.
bool WindowsCanName(const char* name) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
        if (*p < 0x20 || *p == 0x7F || std::strchr("<>:\"/\\|?*", *p) != nullptr) return false;
    }
    return true;
}

bool WindowsCanHold(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

using ostrel::EqualIgnoringCase;
using ostrel::LowerAscii;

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
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

// Appends "/component" to out (of used length len), choosing the folder's
// entry that matches the component ignoring case when the exact one is missing.
bool AppendComponent(char* out, std::size_t& len, const char* component, std::size_t compLen) {
    if (len + 1 + compLen + 1 > kPathMax) {
        errno = ENAMETOOLONG;
        return false;
    }
    const std::size_t base = len;
    if (len == 0 || out[len - 1] != '/') out[len++] = '/';
    std::memcpy(out + len, component, compLen);
    out[len + compLen] = '\0';
    struct stat st;
    if (lstat(out, &st) == 0 || compLen == 0) {
        len += compLen;
        return true;
    }
    // Look for the entry that matches ignoring case.
    char folder[kPathMax];
    std::memcpy(folder, out, base);
    folder[base] = '\0';
    if (base == 0) std::strcpy(folder, ".");
    char wanted[kPathMax];
    std::memcpy(wanted, component, compLen);
    wanted[compLen] = '\0';
    if (DIR* dir = opendir(folder)) {
        while (const dirent* entry = readdir(dir)) {
            if (std::strlen(entry->d_name) == compLen && EqualIgnoringCase(entry->d_name, wanted)) {
                std::memcpy(out + len, entry->d_name, compLen);
                break;
            }
        }
        closedir(dir);
    }
    len += compLen;
    out[len] = '\0';
    return true;
}

// Turns the library's separators into '/', taking the path as it stands.
bool TurnSeparators(const char* path, char (&out)[kPathMax]) {
    const std::size_t n = std::strlen(path);
    if (n >= kPathMax) {
        errno = ENAMETOOLONG;
        return false;
    }
    for (std::size_t i = 0; i <= n; ++i) out[i] = path[i] == '\\' ? '/' : path[i];
    return true;
}

// Maps a library path to the POSIX path of the file it names, component by
// component, each resolved to the entry that matches it ignoring letter case
// when the exact one is missing.
bool ResolvePath(const char* path, char (&out)[kPathMax]) {
    // Most often only the last component is in question: when the folder
    // holding it exists as spelled, only that component is looked up.
    if (!TurnSeparators(path, out)) return false;
    char* slash = std::strrchr(out, '/');
    if (slash != nullptr && slash != out && slash[1] != '\0') {
        *slash = '\0';
        struct stat st;
        const bool folderExists = lstat(out, &st) == 0 && S_ISDIR(st.st_mode);
        *slash = '/';
        if (folderExists) {
            std::size_t len = std::size_t(slash - out);
            const char* last = path + (len + 1);
            out[len] = '\0';
            return AppendComponent(out, len, last, std::strlen(last));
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
        if (!AppendComponent(out, len, start, std::size_t(p - start))) return false;
    }
    return true;
}

// Files opened for writing without sharing; a shared read of one is refused.
struct ExclusiveFile {
    int fd;
    dev_t dev;
    ino_t ino;
};
ExclusiveFile g_exclusive[64];
std::size_t g_exclusiveCount = 0;

bool HeldExclusively(int fd) {
    if (g_exclusiveCount == 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    for (std::size_t i = 0; i < g_exclusiveCount; ++i) {
        if (g_exclusive[i].dev == st.st_dev && g_exclusive[i].ino == st.st_ino) return true;
    }
    return false;
}

// The file position of each open handle, kept here so that a move costs no
// system call and reads and writes go through pread and pwrite.
constexpr int kTrackedFiles = 4096;
uint32_t g_position[kTrackedFiles];

bool Tracked(FileHandle file) { return file >= 0 && file < kTrackedFiles; }

// A one-slot read-ahead, as a C runtime's buffered streams keep: small reads
// of the handle read last are served from a window of the file that follows
// the first of them, so that a header, its tag table and a small tag cost one
// system call. The window starts at 4 KB and doubles, up to 64 KB, while the
// reads run on sequentially, as through a table read chunk by chunk. It is
// dropped whenever its handle is written or closed.
constexpr uint32_t kSmallWindow = 4096;
constexpr uint32_t kLargeWindow = 65536;

struct ReadAhead {
    int fd = -1;
    uint32_t start = 0;    // file position of bytes[0]
    uint32_t length = 0;   // bytes held
    uint32_t window = 0;   // bytes the last fill asked for
    uint32_t lastEnd = 0;  // where the last read of this handle ended
    unsigned char bytes[kLargeWindow];
};
ReadAhead g_readAhead;

void DropReadAhead(int fd) {
    if (g_readAhead.fd == fd) g_readAhead.fd = -1;
}

// Serves a read from the read-ahead, filling it first when that pays.
// False when the read must go to the file directly.
bool ReadBuffered(int fd, uint32_t pos, void* buffer, uint32_t count, uint32_t* got) {
    ReadAhead& ra = g_readAhead;
    const bool hit = ra.fd == fd && pos >= ra.start && uint64_t(pos) + count <= uint64_t(ra.start) + ra.length;
    if (!hit) {
        const bool sequential = ra.fd == fd && pos == ra.lastEnd;
        uint32_t window = kSmallWindow;
        if (sequential) window = ra.window * 2 > kLargeWindow ? kLargeWindow : std::max(ra.window * 2, kSmallWindow);
        ra.fd = fd;
        ra.window = window;
        ra.start = pos;
        ra.length = 0;
        if (count > window / 2) return false;  // read directly; the window grows if reads run on
        ssize_t n;
        do {
            n = pread(fd, ra.bytes, window, off_t(pos));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            ra.fd = -1;
            return false;  // the direct read reports the error
        }
        ra.length = uint32_t(n);
    }
    const uint64_t available = uint64_t(ra.start) + ra.length - pos;
    *got = uint32_t(available < count ? available : count);
    std::memcpy(buffer, ra.bytes + (pos - ra.start), *got);
    ra.lastEnd = pos + *got;
    return true;
}

// Notes where a direct read ended, so that the next read can be seen to follow it.
void NoteDirectRead(int fd, uint32_t end) {
    if (g_readAhead.fd == fd) g_readAhead.lastEnd = end;
}

// Opens a library path: as it stands first, and resolved ignoring letter case
// only when that finds nothing.
int OpenPathAsSpelled(const char* path, int flags) {
    char mapped[kPathMax];
    if (!TurnSeparators(path, mapped)) return -1;
    int fd = open(mapped, flags);
    if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR)) return fd;
    const int firstError = errno;
    char resolved[kPathMax];
    if (!ResolvePath(path, resolved)) return -1;
    if (std::strcmp(resolved, mapped) == 0) {
        errno = firstError;  // no other spelling exists
        return -1;
    }
    return open(resolved, flags);
}

// Opens a regular file or a folder, never blocking: a FIFO or a device in
// their place is refused with "access denied", as Windows has no such files.
// False with the error set.
bool OpenWindowsFile(const char* path, int flags, int* fd) {
    *fd = OpenPathAsSpelled(path, flags | O_NONBLOCK);
    if (*fd < 0) return SetErrorFromErrno(), false;
    struct stat st;
    if (fstat(*fd, &st) != 0 || !WindowsCanHold(st.st_mode)) {
        close(*fd);
        *fd = -1;
        t_lastError = kErrorAccessDenied;
        return false;
    }
    // Non-blocking means nothing for a regular file; it is cleared all the same
    // so that the descriptor behaves as any other.
    fcntl(*fd, F_SETFL, fcntl(*fd, F_GETFL) & ~O_NONBLOCK);
    return true;
}

struct Search {
    std::vector<std::string> names;
    std::vector<bool> folders;
    std::size_t next = 0;
};

// Whether an entry of an open folder is one the search yields, and whether it
// is a folder. Links are followed, as a Windows program sees their targets.
bool Searchable(DIR* dir, const dirent* entry, bool* isFolder) {
    if (!WindowsCanName(entry->d_name)) return false;
    if (entry->d_type == DT_REG || entry->d_type == DT_DIR) {
        *isFolder = entry->d_type == DT_DIR;
        return true;
    }
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return false;
    struct stat st;
    if (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0 || !WindowsCanHold(st.st_mode)) return false;
    *isFolder = S_ISDIR(st.st_mode);
    return true;
}

// The search record carries the name and whether it is a folder; sizes and
// times are left zero, since the library reads neither.
void FillFindData(const Search& search, std::size_t index, FindData* data) {
    std::memset(data, 0, sizeof *data);
    const std::string& name = search.names[index];
    const std::size_t n = std::min(name.size(), sizeof data->FileName - 1);
    std::memcpy(data->FileName, name.data(), n);
    data->FileAttributes = search.folders[index] ? 0x10u : 0x80u;
}

}  // namespace

FileHandle OpenFileForRead(const char* path) {
    int fd = -1;
    if (!OpenWindowsFile(path, O_RDONLY | O_CLOEXEC, &fd)) return kInvalidFile;
    if (HeldExclusively(fd)) {
        t_lastError = kErrorSharingViolation;
        close(fd);
        return kInvalidFile;
    }
    if (Tracked(fd)) g_position[fd] = 0;
    return fd;
}

FileHandle CreateNewFile(const char* path) {
    // Resolved first, so that a file differing only in letter case counts as existing.
    char mapped[kPathMax];
    if (!ResolvePath(path, mapped)) return SetErrorFromErrno(), kInvalidFile;
    const int fd = open(mapped, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return SetErrorFromErrno(), kInvalidFile;
    struct stat st;
    if (g_exclusiveCount < std::size(g_exclusive) && fstat(fd, &st) == 0) {
        g_exclusive[g_exclusiveCount++] = {fd, st.st_dev, st.st_ino};
    }
    if (Tracked(fd)) g_position[fd] = 0;
    return fd;
}

bool SeekFile(FileHandle file, uint32_t distance) {
    // The distance is a signed 32-bit number without a high word: 2^31 and
    // above are negative moves, which fail. A move past the end is allowed.
    if (distance > 0x7FFFFFFFu) {
        t_lastError = kErrorNegativeSeek;
        return false;
    }
    if (!Tracked(file)) {
        t_lastError = kErrorInvalidHandle;
        return false;
    }
    g_position[file] = distance;
    return true;
}

bool ReadFromFile(FileHandle file, void* buffer, uint32_t count, uint32_t* bytesRead) {
    if (bytesRead) *bytesRead = 0;
    if (ReadFails()) return false;
    uint32_t total = 0;
    bool ok = Tracked(file);
    if (!ok) t_lastError = kErrorInvalidHandle;
    if (ok && ReadBuffered(int(file), g_position[file], buffer, count, &total)) {
        g_position[file] += total;
        if (bytesRead) *bytesRead = total;
        return true;
    }
    while (ok && total < count) {
        const ssize_t n = pread(int(file), static_cast<char*>(buffer) + total, count - total,
                                off_t(g_position[file]) + total);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetErrorFromErrno();
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            total += uint32_t(n);
        }
    }
    if (Tracked(file)) {
        NoteDirectRead(int(file), g_position[file] + total);
        g_position[file] += total;
    }
    if (bytesRead) *bytesRead = total;
    return ok;
}

bool WriteToFile(FileHandle file, const void* bytes, uint32_t count, uint32_t* bytesWritten) {
    DropReadAhead(int(file));
    if (bytesWritten) *bytesWritten = 0;
    if (WriteFails()) return false;
    uint32_t total = 0;
    bool ok = Tracked(file);
    if (!ok) t_lastError = kErrorInvalidHandle;
    while (ok && total < count) {
        const ssize_t n = pwrite(int(file), static_cast<const char*>(bytes) + total, count - total,
                                 off_t(g_position[file]) + total);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetErrorFromErrno();
            ok = false;
        } else {
            total += uint32_t(n);
        }
    }
    if (Tracked(file)) g_position[file] += total;
    if (bytesWritten) *bytesWritten = total;
    return ok;
}

bool CloseFile(FileHandle file) {
    DropReadAhead(int(file));
    for (std::size_t i = 0; i < g_exclusiveCount; ++i) {
        if (g_exclusive[i].fd == int(file)) {
            g_exclusive[i] = g_exclusive[--g_exclusiveCount];
            break;
        }
    }
    const bool failed = CloseFails();
    // The descriptor is released even when close reports an error (EINTR
    // included), so it is never closed twice.
    if (close(int(file)) != 0) return SetErrorFromErrno(), false;
    return !failed;
}

void RemoveFile(const char* path) {
    char mapped[kPathMax];
    if (!TurnSeparators(path, mapped)) return SetErrorFromErrno();
    if (unlink(mapped) == 0) return;
    if (errno == ENOENT && ResolvePath(path, mapped) && unlink(mapped) == 0) return;
    SetErrorFromErrno();
}

bool MoveFileReplacing(const char* from, const char* to) {
    char source[kPathMax];
    char target[kPathMax];
    // The target keeps the spelling on disk of a file that differs only in
    // letter case, so that the move replaces it instead of adding a twin.
    if (!ResolvePath(from, source) || !ResolvePath(to, target)) return SetErrorFromErrno(), false;
    if (rename(source, target) != 0) return SetErrorFromErrno(), false;
    return true;
}

uint32_t ProcessId() { return uint32_t(getpid()); }

FindHandle FindFirst(const char* pattern, FindData* data) {
    const char* slash = nullptr;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') slash = p;
    }
    const std::string folderText = slash ? std::string(pattern, std::size_t(slash - pattern) + 1) : std::string(".");
    const char* wildcard = slash ? slash + 1 : pattern;
    char folder[kPathMax];
    if (!TurnSeparators(folderText.c_str(), folder)) return SetErrorFromErrno(), kInvalidFind;
    DIR* dir = opendir(folder);
    if (dir == nullptr && (errno == ENOENT || errno == ENOTDIR) && ResolvePath(folderText.c_str(), folder))
        dir = opendir(folder);
    if (dir == nullptr) return SetErrorFromErrno(), kInvalidFind;
    auto* search = new Search;
    std::vector<std::pair<std::string, bool>> found;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        bool isFolder = false;
        if (WildcardMatch(wildcard, entry->d_name) && Searchable(dir, entry, &isFolder))
            found.emplace_back(entry->d_name, isFolder);
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    for (auto& [name, isFolder] : found) {
        search->names.push_back(std::move(name));
        search->folders.push_back(isFolder);
    }
    if (search->names.empty()) {
        delete search;
        t_lastError = kErrorFileNotFound;
        return kInvalidFind;
    }
    FillFindData(*search, 0, data);
    search->next = 1;
    return reinterpret_cast<FindHandle>(search);
}

bool FindNext(FindHandle handle, FindData* data) {
    auto* search = reinterpret_cast<Search*>(handle);
    if (search->next >= search->names.size()) {
        t_lastError = kErrorNoMoreFiles;
        return false;
    }
    FillFindData(*search, search->next++, data);
    return true;
}

void FindEnd(FindHandle handle) { delete reinterpret_cast<Search*>(handle); }

uint32_t WindowsDirectory(char* buffer, uint32_t size) {
    const char* dir = std::getenv("WINDIR");
    if (dir == nullptr || dir[0] == '\0') dir = kDefaultWindowsDirectory;
    const std::size_t len = std::strlen(dir);
    if (len >= size) return uint32_t(len + 1);  // the room it would need
    std::memcpy(buffer, dir, len + 1);
    return uint32_t(len);
}

bool OsVersion(uint32_t recordSize, VersionInfo* info) {
    if (recordSize != kVersionInfoExSize && recordSize != kVersionInfoSize) {
        t_lastError = kErrorInsufficientBuffer;
        return false;
    }
    *info = VersionInfo{2, 10, 0};
    return true;
}

uint32_t LastError() { return t_lastError; }

void FormatText(char* buffer, std::size_t size, const char* format, va_list args) {
    if (size == 0) return;
    std::vsnprintf(buffer, size, format, args);
}

namespace {

struct DeviceContextRecord {
    int32_t mode = kIcmOff;
    std::string profile;
};
int g_liveDeviceContexts = 0;

// Sends one formatted line to the debug output.
void TraceLine(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DebugOutput(text);
}

// Opens the printers file for reading; null, traced, when it is anything but
// a regular file, which could block (a FIFO) or never end (/dev/zero).
std::FILE* OpenPrintersFile(const char* list) {
    const int fd = open(list, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        TraceLine("CLRINFO41_PRINTERS is not a regular file: %s\n", list);
        return nullptr;
    }
    std::FILE* f = fdopen(fd, "r");
    if (f == nullptr) close(fd);
    return f;
}

// Finds deviceName in the printers file; true with its profile's file name.
bool LookUpPrinter(const char* deviceName, std::string* profile) {
    const char* list = std::getenv("CLRINFO41_PRINTERS");
    if (list == nullptr || deviceName == nullptr) return false;
    std::FILE* f = OpenPrintersFile(list);
    if (f == nullptr) return false;
    char line[1024];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strchr(line, '\n') == nullptr && !std::feof(f)) {
            // Longer than the buffer: the line is skipped whole, so that its
            // tail cannot read as a printer of its own.
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
            continue;
        }
        line[std::strcspn(line, "\r\n")] = '\0';
        if (line[0] == '#' || line[0] == '\0') continue;
        char* tab = std::strchr(line, '\t');
        if (tab != nullptr) *tab = '\0';
        if (EqualIgnoringCase(line, deviceName)) {
            found = true;
            *profile = tab != nullptr ? tab + 1 : "";
        }
    }
    std::fclose(f);
    return found;
}

}  // namespace

DeviceContext CreateDeviceContext(const char* deviceName) {
    std::string profile;
    if (!LookUpPrinter(deviceName, &profile)) {
        t_lastError = kErrorInvalidPrinterName;
        return kNoDeviceContext;
    }
    ++g_liveDeviceContexts;
    return reinterpret_cast<DeviceContext>(new DeviceContextRecord{kIcmOff, profile});
}

void DeleteDeviceContext(DeviceContext dc) {
    if (dc == kNoDeviceContext) return;
    --g_liveDeviceContexts;
    delete reinterpret_cast<DeviceContextRecord*>(dc);
}

int32_t SetIcmMode(DeviceContext dc, int32_t mode) {
    auto* record = reinterpret_cast<DeviceContextRecord*>(dc);
    if (record == nullptr) return 0;
    if (mode == kIcmQuery) return record->mode;
    if (mode != kIcmOff && mode != kIcmOn) {
        t_lastError = kErrorInvalidParameter;
        return 0;
    }
    record->mode = mode;
    return mode;
}

bool GetIcmProfile(DeviceContext dc, uint32_t* size, char* name) {
    auto* record = reinterpret_cast<DeviceContextRecord*>(dc);
    if (record == nullptr || size == nullptr || record->profile.empty()) return false;
    const uint32_t needed = uint32_t(record->profile.size() + 1);
    if (name == nullptr || *size < needed) {
        *size = needed;
        t_lastError = kErrorInsufficientBuffer;
        return false;
    }
    std::memcpy(name, record->profile.c_str(), needed);
    *size = needed;
    return true;
}

#if defined(OSTREL41_PLATFORM_FAULTS)
namespace faults {
int LiveDeviceContexts() { return g_liveDeviceContexts; }
void FailReadsAfter(int reads) { g_readsBeforeFailure = reads; }
void FailWritesAfter(int writes) { g_writesBeforeFailure = writes; }
void FailClosesAfter(int closes) { g_closesBeforeFailure = closes; }
}  // namespace faults
#endif

void DebugOutput(const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    const char* target = std::getenv("CLRINFO41_DEBUG_LOG");
    if (target == nullptr || target[0] == '\0') return;
    if (std::strcmp(target, "-") == 0) {
        std::fputs(text, stderr);
        return;
    }
    const int fd = open(target, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const std::size_t length = std::strlen(text);
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = write(fd, text + done, length - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // a trace never changes a result
            done += std::size_t(n);
        }
    } else if (fd >= 0 || errno == ENXIO) {
        // A FIFO without a reader (ENXIO) or with one, a device: refused, and
        // said once, where a person will see it.
        static std::atomic<bool> told{false};
        if (!told.exchange(true)) {
            std::fprintf(stderr, "clrinfo41: CLRINFO41_DEBUG_LOG is not a regular file, debug output dropped: %s\n",
                         target);
        }
    }
    if (fd >= 0) close(fd);
}

}  // namespace platform
