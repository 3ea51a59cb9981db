// Windows back end: each service is the real kernel32 or user32 function.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"

namespace platform {

static_assert(sizeof(FindData) == sizeof(WIN32_FIND_DATAA));
static_assert(offsetof(FindData, FileName) == offsetof(WIN32_FIND_DATAA, cFileName));
static_assert(sizeof(FileHandle) == sizeof(HANDLE));

namespace {
HANDLE ToHandle(FileHandle f) { return reinterpret_cast<HANDLE>(f); }
}  // namespace

FileHandle OpenFileForRead(const char* path) {
    return reinterpret_cast<FileHandle>(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                    FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle CreateNewFile(const char* path) {
    return reinterpret_cast<FileHandle>(
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool SeekFile(FileHandle file, uint32_t distance) {
    // INVALID_SET_FILE_POINTER is also the position 0xFFFFFFFF of a large
    // file: only the last error tells a failure from it.
    ::SetLastError(NO_ERROR);
    const DWORD position = ::SetFilePointer(ToHandle(file), LONG(distance), nullptr, FILE_BEGIN);
    if (position == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR) return false;
    return position == distance;
}

bool ReadFromFile(FileHandle file, void* buffer, uint32_t count, uint32_t* bytesRead) {
    DWORD n = 0;
    const BOOL ok = ::ReadFile(ToHandle(file), buffer, count, &n, nullptr);
    if (bytesRead) *bytesRead = n;
    return ok != FALSE;
}

bool WriteToFile(FileHandle file, const void* bytes, uint32_t count, uint32_t* bytesWritten) {
    DWORD n = 0;
    const BOOL ok = ::WriteFile(ToHandle(file), bytes, count, &n, nullptr);
    if (bytesWritten) *bytesWritten = n;
    return ok != FALSE;
}

bool CloseFile(FileHandle file) { return ::CloseHandle(ToHandle(file)) != FALSE; }

void RemoveFile(const char* path) { ::DeleteFileA(path); }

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
