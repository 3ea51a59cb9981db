// Windows back end: each service is the real kernel32, user32 or gdi32
// function; file handles add a position and a read-ahead window of their own.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/read_ahead.h"

namespace platform {

static_assert(sizeof(FindData) == sizeof(WIN32_FIND_DATAA));
static_assert(offsetof(FindData, FileName) == offsetof(WIN32_FIND_DATAA, cFileName));
static_assert(sizeof(FileHandle) == sizeof(HANDLE));

namespace {

// A handle is the address of its own record: the system handle, the position
// of the next read or write, and a read-ahead window (read_ahead.h), so that
// the device-link reader's many small reads cost a few large ones. A move
// only sets the record's position; the system's file pointer follows when a
// read or write needs it elsewhere.
constexpr uint32_t kLargestDistance = 0x7FFFFFFF;  // no high word: 2^31 and above are negative moves

struct OpenFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    uint32_t position = 0;
    uint32_t systemPosition = 0;  // where the system's file pointer is
    ReadAhead readAhead;
};

// The record of a handle; null for kInvalidFile and 0, which every service
// refuses with ERROR_INVALID_HANDLE, as the POSIX stand-in does.
OpenFile* Record(FileHandle file) {
    if (file == kInvalidFile || file == 0) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return reinterpret_cast<OpenFile*>(file);
}

FileHandle Opened(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) return kInvalidFile;
    auto* record = new OpenFile;
    record->handle = handle;
    return reinterpret_cast<FileHandle>(record);
}

// Puts the system's file pointer at position.
bool MoveTo(OpenFile& f, uint32_t position) {
    if (f.systemPosition == position) return true;
    ::SetLastError(NO_ERROR);
    const DWORD reached = ::SetFilePointer(f.handle, LONG(position), nullptr, FILE_BEGIN);
    if (reached == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR) return false;
    f.systemPosition = reached;
    return reached == position;
}

// ReadFile at a position.
bool ReadAt(OpenFile& f, uint32_t position, void* buffer, uint32_t count, DWORD* got) {
    *got = 0;
    if (!MoveTo(f, position)) return false;
    const BOOL ok = ::ReadFile(f.handle, buffer, count, got, nullptr);
    f.systemPosition = position + *got;
    return ok != FALSE;
}

}  // namespace

FileHandle OpenFileForRead(const char* path) {
    return Opened(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
}

FileHandle CreateNewFile(const char* path) {
    return Opened(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool SeekFile(FileHandle file, uint32_t distance) {
    // As SetFilePointer with no high word: a distance of 2^31 or more is a
    // negative move and fails; a move past the end is allowed.
    if (distance > kLargestDistance) {
        ::SetLastError(ERROR_NEGATIVE_SEEK);
        return false;
    }
    OpenFile* f = Record(file);
    if (f == nullptr) return false;
    f->position = distance;
    return true;
}

bool ReadFromFile(FileHandle file, void* buffer, uint32_t count, uint32_t* bytesRead) {
    if (bytesRead) *bytesRead = 0;
    OpenFile* record = Record(file);
    if (record == nullptr) return false;
    OpenFile& f = *record;
    uint32_t got = 0;
    bool ok = true;
    const auto fill = [&f](uint32_t pos, unsigned char* bytes, uint32_t n, uint32_t* filled) {
        DWORD read = 0;
        const bool done = ReadAt(f, pos, bytes, n, &read);
        *filled = read;
        return done;
    };
    if (!f.readAhead.Serve(f.position, buffer, count, &got, fill)) {
        DWORD n = 0;
        ok = ReadAt(f, f.position, buffer, count, &n);
        got = n;
        f.readAhead.NoteDirectRead(f.position + got);
    }
    f.position += got;
    if (bytesRead) *bytesRead = got;
    return ok;
}

bool WriteToFile(FileHandle file, const void* bytes, uint32_t count, uint32_t* bytesWritten) {
    if (bytesWritten) *bytesWritten = 0;
    OpenFile* record = Record(file);
    if (record == nullptr) return false;
    OpenFile& f = *record;
    f.readAhead.Drop();
    DWORD n = 0;
    if (!MoveTo(f, f.position)) return false;
    const BOOL ok = ::WriteFile(f.handle, bytes, count, &n, nullptr);
    f.position += n;
    f.systemPosition = f.position;
    if (bytesWritten) *bytesWritten = n;
    return ok != FALSE;
}

bool CloseFile(FileHandle file) {
    OpenFile* f = Record(file);
    if (f == nullptr) return false;
    const bool ok = ::CloseHandle(f->handle) != FALSE;
    delete f;
    return ok;
}

bool IdentifyFile(FileHandle file, FileIdentity* identity) {
    OpenFile* f = Record(file);
    if (f == nullptr) return false;
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(f->handle, &information)) return false;
    *identity = FileIdentity{information.dwVolumeSerialNumber,
                             (uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow, 0};
    return true;
}

namespace {
FileTime FromFileTime(const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }
}  // namespace

FileTime SystemTime() {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    return FromFileTime(now);
}

bool LastWriteTime(const char* path, FileTime* time) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
    *time = FromFileTime(data.ftLastWriteTime);
    return true;
}

void RemoveFile(const char* path) { ::DeleteFileA(path); }

bool RemoveFileIfIdentical(const char* path, const FileIdentity& identity) {
    // One handle looks and deletes, so no other file can take the name between.
    const HANDLE file = ::CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information;
    bool removed = false;
    if (::GetFileInformationByHandle(file, &information)) {
        const FileIdentity found{information.dwVolumeSerialNumber,
                                 (uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow, 0};
        if (found == identity) {
            FILE_DISPOSITION_INFO disposition{};
            disposition.DeleteFile = TRUE;
            removed = ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
        } else {
            ::SetLastError(ERROR_ACCESS_DENIED);
        }
    }
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (!removed) ::SetLastError(error);
    return removed;
}

bool MoveFileReplacing(const char* from, const char* to) {
    // A chunk read holds the file open only for the length of one call, so a
    // move that meets it succeeds a moment later. Windows reports such a
    // meeting as a sharing violation, or as access denied when the target is
    // open without delete sharing; both are tried again, for at most a second.
    constexpr int kAttempts = 20;
    constexpr DWORD kPauseMs = 50;
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
        const DWORD error = ::GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || attempt == kAttempts) return false;
        ::Sleep(kPauseMs);
    }
}

uint32_t ProcessId() { return ::GetCurrentProcessId(); }

FindHandle FindFirst(const char* pattern, FindData* data) {
    return reinterpret_cast<FindHandle>(::FindFirstFileA(pattern, reinterpret_cast<WIN32_FIND_DATAA*>(data)));
}

bool FindNext(FindHandle search, FindData* data) {
    return ::FindNextFileA(reinterpret_cast<HANDLE>(search), reinterpret_cast<WIN32_FIND_DATAA*>(data)) != FALSE;
}

void FindEnd(FindHandle search) { ::FindClose(reinterpret_cast<HANDLE>(search)); }

uint32_t WindowsDirectory(char* buffer, uint32_t size) { return ::GetWindowsDirectoryA(buffer, size); }

bool OsVersion(uint32_t recordSize, VersionInfo* info) {
    OSVERSIONINFOEXA record;
    std::memset(&record, 0, sizeof record);
    record.dwOSVersionInfoSize = recordSize;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&record))) return false;
#pragma GCC diagnostic pop
    *info = VersionInfo{record.dwPlatformId, record.dwMajorVersion, record.dwMinorVersion};
    return true;
}

DeviceContext CreateDeviceContext(const char* deviceName) {
    return reinterpret_cast<DeviceContext>(::CreateDCA(nullptr, deviceName, nullptr, nullptr));
}

void DeleteDeviceContext(DeviceContext dc) { ::DeleteDC(reinterpret_cast<HDC>(dc)); }

int32_t SetIcmMode(DeviceContext dc, int32_t mode) { return ::SetICMMode(reinterpret_cast<HDC>(dc), mode); }

bool GetIcmProfile(DeviceContext dc, uint32_t* size, char* name) {
    DWORD room = *size;
    const BOOL ok = ::GetICMProfileA(reinterpret_cast<HDC>(dc), &room, name);
    *size = room;
    return ok != FALSE;
}

uint32_t LastError() { return ::GetLastError(); }

void FormatText(char* buffer, std::size_t size, const char* format, va_list args) {
    if (size == 0) return;
    // wvsprintfA writes at most 1024 characters and the terminator.
    char scratch[1025];
    const int n = ::wvsprintfA(scratch, format, args);
    const std::size_t len = n < 0 ? 0 : (std::size_t(n) < size ? std::size_t(n) : size - 1);
    std::memcpy(buffer, scratch, len);
    buffer[len] = '\0';
}

void DebugOutput(const char* text) { ::OutputDebugStringA(text); }

}  // namespace platform
