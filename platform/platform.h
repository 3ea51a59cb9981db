// The one door to the operating system for CLRINFO41: files, directory search,
// system facts, formatting and debug output. Two back ends implement it:
// win32/platform_win32.cpp calls the real Windows functions, posix/ holds
// a small stand-in that behaves the way the library expects of Windows.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace platform {

// The path limit (MAX_PATH): 259 characters and the terminator. Every path
// field and every path the library derives is held to it.
constexpr std::size_t kPathSize = 260;

// File handles are pointer-sized; kInvalidFile marks a failed open.
using FileHandle = intptr_t;
constexpr FileHandle kInvalidFile = -1;

// Windows error numbers that the library and its tests rely on.
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorSharingViolation = 32;
constexpr uint32_t kErrorFileExists = 80;
constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorNegativeSeek = 131;

// The directory-search record, laid out as WIN32_FIND_DATAA (320 bytes).
struct FindData {
    uint32_t FileAttributes;
    uint32_t CreationTime[2];
    uint32_t LastAccessTime[2];
    uint32_t LastWriteTime[2];
    uint32_t FileSizeHigh;
    uint32_t FileSizeLow;
    uint32_t Reserved0;
    uint32_t Reserved1;
    char FileName[kPathSize];
    char AlternateFileName[14];
};
static_assert(offsetof(FindData, FileName) == 44);
static_assert(sizeof(FindData) == 320);
constexpr uint32_t kAttributeDirectory = 0x10;  // FILE_ATTRIBUTE_DIRECTORY

using FindHandle = intptr_t;
constexpr FindHandle kInvalidFind = -1;

// The platform version record, as GetVersionExA fills it.
struct VersionInfo {
    uint32_t PlatformId;  // 1: Windows 95/98 family, 2: NT family
    uint32_t MajorVersion;
    uint32_t MinorVersion;
};
constexpr uint32_t kVersionInfoExSize = 156;  // OSVERSIONINFOEXA
constexpr uint32_t kVersionInfoSize = 148;    // OSVERSIONINFOA

// Files. Paths are the library's Windows-style texts.
// Each function is named for the Windows service it stands for (CreateFileA,
// SetFilePointer, ReadFile, ...), with names of its own so that the Windows
// headers' macros cannot rename them.
FileHandle OpenFileForRead(const char* path);  // read access, read sharing, existing files only
FileHandle CreateNewFile(const char* path);    // write access, no sharing, new files only
// Moves the position to distance bytes from the start, with no high word, so
// that 2^31 and above are negative moves, which fail. True when the position
// is now distance: a failed move is told by its error, never by comparing
// the position it answers with the distance (the failure value 0xFFFFFFFF is
// itself a distance one may ask for).
bool SeekFile(FileHandle file, uint32_t distance);
bool ReadFromFile(FileHandle file, void* buffer, uint32_t count, uint32_t* bytesRead);
bool WriteToFile(FileHandle file, const void* bytes, uint32_t count, uint32_t* bytesWritten);
// False when the system reported an error on closing: data written through the
// handle may then be lost. The handle is released either way.
bool CloseFile(FileHandle file);
void RemoveFile(const char* path);

// Owns an open file and closes it when it goes, unless released first.
class OwnedFile {
public:
    OwnedFile() = default;
    explicit OwnedFile(FileHandle file) : file_(file) {}
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;
    OwnedFile(OwnedFile&& other) noexcept : file_(other.Release()) {}
    OwnedFile& operator=(OwnedFile&& other) noexcept {
        if (this != &other) {
            Close();
            file_ = other.Release();
        }
        return *this;
    }
    ~OwnedFile() { Close(); }

    bool valid() const { return file_ != 0 && file_ != kInvalidFile; }
    FileHandle get() const { return file_; }
    // Gives the file up to the caller, who closes it.
    FileHandle Release() {
        const FileHandle file = file_;
        file_ = 0;
        return file;
    }
    // Closes the file now: CloseFile's answer, true when none was held.
    bool Close() {
        if (!valid()) return true;
        return CloseFile(Release());
    }

private:
    FileHandle file_ = 0;  // 0 or kInvalidFile: none
};
// MoveFileExA with MOVEFILE_REPLACE_EXISTING: from takes the name to, in one
// step, replacing a file of that name. A reader that holds the old file for a
// moment (a sharing violation) is waited for briefly before the move fails.
bool MoveFileReplacing(const char* from, const char* to);

// GetFileInformationByHandle's volume serial number and file index; the
// device and inode number in the stand-in. Two handles open on one file give
// equal identities; a file that has taken another's name gives another.
struct FileIdentity {
    uint64_t volume;
    uint64_t index;
    // The stand-in's birth time of the file (nanoseconds), where the file
    // system keeps one, since a Linux file system gives a deleted file's
    // inode number to the next new file at once; 0 on Windows, whose file
    // index carries a count of its own that changes when it is given again.
    uint64_t birth;
    bool operator==(const FileIdentity&) const = default;
};
// The identity of the file an open handle holds, whatever name it has now.
// False with the error set when the system cannot tell.
bool IdentifyFile(FileHandle file, FileIdentity* identity);

// Deletes the file at path only when it is the file of that identity; false,
// with the error set, when it is another (or none, or it cannot be told).
// The Windows back end checks and deletes through one handle; the stand-in
// looks at the name and then unlinks it, which is exact while the caller
// still holds the file open (its inode number cannot be given to another).
bool RemoveFileIfIdentical(const char* path, const FileIdentity& identity);

// Whether a file held open for reading leaves its name to others. In the
// stand-in it does: another process's rename or unlink takes the name while
// the holder goes on reading its own file. On Windows it does not: a handle,
// even one opened with delete sharing, makes another process's MoveFileExA
// onto the name fail with access denied (so does Wine), so a file that is
// held would keep every other process from making the same VCD.
#if defined(_WIN32)
constexpr bool kHeldFileLeavesName = false;
#else
constexpr bool kHeldFileLeavesName = true;
#endif

// File times, as FILETIME counts them: 100-nanosecond intervals since
// 1 January 1601 (UTC).
using FileTime = uint64_t;
constexpr FileTime kFileTimeSecond = 10000000;
// GetSystemTimeAsFileTime.
FileTime SystemTime();
// GetFileAttributesExA's last write time of the file or folder named by path
// (a link's own, not its target's); false with the error set when there is none.
bool LastWriteTime(const char* path, FileTime* time);

// GetCurrentProcessId: sets apart the temporary names of processes that write
// into one folder at once.
uint32_t ProcessId();

// Directory search: one match per call, the file name without directory.
FindHandle FindFirst(const char* pattern, FindData* data);
bool FindNext(FindHandle search, FindData* data);
void FindEnd(FindHandle search);

// System facts.
uint32_t WindowsDirectory(char* buffer, uint32_t size);
bool OsVersion(uint32_t recordSize, VersionInfo* info);
uint32_t LastError();

// Graphics: device contexts of printers and their image colour management.
using DeviceContext = intptr_t;
constexpr DeviceContext kNoDeviceContext = 0;
constexpr int32_t kIcmOff = 1;
constexpr int32_t kIcmOn = 2;
constexpr int32_t kIcmQuery = 3;

// CreateDCA with no driver, no port and no device mode; kNoDeviceContext when
// the platform does not know the device.
DeviceContext CreateDeviceContext(const char* deviceName);
void DeleteDeviceContext(DeviceContext dc);
// SetICMMode: with kIcmQuery the current mode; otherwise non-zero when set; 0 on failure.
int32_t SetIcmMode(DeviceContext dc, int32_t mode);
// GetICMProfileA: the profile's file name into name, whose room *size gives.
bool GetIcmProfile(DeviceContext dc, uint32_t* size, char* name);

// Text: bounded formatting ("%d", "%X", "%s") and the debug output.
void FormatText(char* buffer, std::size_t size, const char* format, va_list args);
void DebugOutput(const char* text);

}  // namespace platform
