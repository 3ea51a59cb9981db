// Profile discovery. The scan reads at most 128 bytes per header try, 1024
// bytes of tag table and the 'desc' tag's data of each file, every read
// bounded by the work buffer and by what the file really holds.
#include "profiles/profile_discovery.h"

#include <cstdlib>
#include <cstring>

#include "clrinfo41.h"
#include "common/byte_order.h"
#include "common/check_words.h"
#include "common/result_codes.h"
#include "platform/trace.h"

namespace profiles {

using namespace ostrel;

namespace {

constexpr uint32_t kHeaderSize = 128;
constexpr uint32_t kPrefixSize = 128;  // a block that may stand before the header
constexpr uint32_t kTagTableBlock = 1024;
constexpr uint32_t kTagEntrySize = 12;

constexpr const char* kPatterns[] = {"*.icm", "*.icc", "*.dlp"};
constexpr char kColorSubdir9x[] = "\\SYSTEM\\COLOR\\";
constexpr char kColorSubdirNt[] = "\\SYSTEM32\\SPOOL\\DRIVERS\\COLOR\\";

// Classes left out at once, at either header position, without a trace.
constexpr uint32_t kSilentlyRejected[] = {FourCC("abst"), FourCC("mntr"), FourCC("nmcl"), FourCC("scnr"),
                                          FourCC("spac")};

// Copies a text of at most max characters and terminates it.
template <std::size_t N>
void CopyBounded(char (&field)[N], const char* text, std::size_t available) {
    std::size_t n = 0;
    while (n < available && n < N - 1 && text[n] != '\0') ++n;
    std::memcpy(field, text, n);
    field[n] = '\0';
}

enum class HeaderVerdict { kAccept, kReject, kTryNext };

HeaderVerdict JudgeHeader(const unsigned char* header, uint32_t position, const char* name) {
    uint32_t version = 0;
    std::memcpy(&version, header + 8, 4);  // little-endian on purpose: any non-zero byte 9..11 passes
    if (version < 2) {
        if (position == 0) return HeaderVerdict::kTryNext;
        FormatTrace("File wrong version: %s!\n", name);
        return HeaderVerdict::kReject;
    }
    if (LoadBE32(header + 36) != kIccAcsp) {
        if (position == 0) return HeaderVerdict::kTryNext;
        FormatTrace("File has bad signature: %s!\n", name);
        return HeaderVerdict::kReject;
    }
    const uint32_t deviceClass = LoadBE32(header + 12);
    if (deviceClass == kIccPrinter || deviceClass == kIccLink) return HeaderVerdict::kAccept;
    for (uint32_t c : kSilentlyRejected) {
        if (deviceClass == c) return HeaderVerdict::kReject;
    }
    return position == 0 ? HeaderVerdict::kTryNext : HeaderVerdict::kReject;
}

// Reads the 'desc' text into the entry; false when the fall-back applies.
bool ReadDescription(platform::FileHandle file, uint32_t headerPos, unsigned char* work, PROFILEINFO* entry) {
    const uint64_t tablePos = uint64_t(headerPos) + kHeaderSize;
    if (!platform::SeekFile(file, uint32_t(tablePos))) return false;
    uint32_t got = 0;
    if (!platform::ReadFromFile(file, work, kTagTableBlock, &got) || got < 4) return false;
    const uint32_t count = LoadBE32(work);
    if (count == 0) return false;

    bool found = false;
    uint64_t descPos = 0;
    uint32_t descSize = 0;
    // Only entries wholly inside the bytes read are examined.
    for (uint64_t k = 0; k < count && 4 + (k + 1) * kTagEntrySize <= got; ++k) {
        const unsigned char* e = work + 4 + k * kTagEntrySize;
        if (LoadBE32(e) != kIccDesc) continue;
        descPos = uint64_t(LoadBE32(e + 4)) + headerPos;  // later entries replace earlier ones
        descSize = LoadBE32(e + 8);
        found = true;
    }
    if (!found || descSize == 0) return false;
    if (descPos > 0x7FFFFFFFu || !platform::SeekFile(file, uint32_t(descPos))) return false;
    const uint32_t want = descSize < kWorkBufferSize ? descSize : kWorkBufferSize;
    if (!platform::ReadFromFile(file, work, want, &got) || got < 4) return false;
    if (LoadBE32(work) != kIccDesc) return false;
    // The ASCII text starts 12 bytes into the data; it is cut to the field
    // and to the bytes really read, and always terminated.
    constexpr uint32_t kTextStart = 12;
    const uint32_t available = got > kTextStart ? got - kTextStart : 0;
    CopyBounded(entry->description, reinterpret_cast<const char*>(work + kTextStart), available);
    return true;
}

}  // namespace

int32_t OsVersionCodeFor(const platform::VersionInfo& v) {
    constexpr uint32_t kWin9x = 1;
    constexpr uint32_t kWinNt = 2;
    if (v.PlatformId == kWin9x) return (v.MajorVersion > 4 || (v.MajorVersion == 4 && v.MinorVersion > 0)) ? 1 : 0;
    if (v.PlatformId == kWinNt) return v.MajorVersion <= 4 ? 2 : 3;  // 5 and every later version: 3
    return 0;
}

int32_t GetOsVersionCode() {
    platform::VersionInfo v{};
    if (!platform::OsVersion(platform::kVersionInfoExSize, &v) && !platform::OsVersion(platform::kVersionInfoSize, &v))
        return 0;
    return OsVersionCodeFor(v);
}

int32_t ValidateProfile(PROFILEINFO* entry, char* directory) {
    auto* work = static_cast<unsigned char*>(std::malloc(kWorkBufferSize));
    if (work == nullptr) {
        TraceText("No memory in ValidateProfile!\n");
        return 0;
    }
    ClearTrace();
    const char* name = entry->findData->FileName;
    const std::size_t dirLen = std::strlen(directory);
    const std::size_t nameLen = strnlen(name, sizeof entry->findData->FileName - 1);

    int32_t accepted = 0;
    platform::FileHandle file = platform::kInvalidFile;
    if (dirLen + nameLen >= kDirectoryBufferSize) {
        // The full path does not fit the directory buffer: the file is left out.
        FormatTrace("Path too long: %s!\n", name);
    } else {
        std::memcpy(directory + dirLen, name, nameLen);
        directory[dirLen + nameLen] = '\0';

        unsigned char* header = work;
        uint32_t position = 0;
        HeaderVerdict verdict = HeaderVerdict::kTryNext;
        for (uint32_t pass = 0; pass < 2 && verdict == HeaderVerdict::kTryNext; ++pass, position = kPrefixSize) {
            if (file != platform::kInvalidFile) platform::CloseFile(file);
            file = platform::OpenFileForRead(directory);
            if (file == platform::kInvalidFile) {
                FormatTrace("Error %d opening %s!\n", int(platform::LastError()), name);
                verdict = HeaderVerdict::kReject;
                break;
            }
            if (!platform::SeekFile(file, position)) {
                FormatTrace("Error %d setting file ptr: %s!\n", int(platform::LastError()), name);
                verdict = HeaderVerdict::kReject;
                break;
            }
            uint32_t got = 0;
            if (!platform::ReadFromFile(file, header, kHeaderSize, &got)) {
                FormatTrace("Error %d reading %s!\n", int(platform::LastError()), name);
                verdict = HeaderVerdict::kReject;
                break;
            }
            if (got < kHeaderSize) {
                FormatTrace("File too short: %s!\n", name);
                verdict = HeaderVerdict::kReject;
                break;
            }
            verdict = JudgeHeader(header, position, name);
            if (verdict == HeaderVerdict::kAccept) {
                entry->headerOffset = position;
                entry->attributes = Swap64(header + 56);
                entry->model = LoadBE32(header + 52);
                entry->deviceClass = LoadBE32(header + 12);
            }
        }

        if (verdict == HeaderVerdict::kAccept) {
            accepted = 1;
            if (!ReadDescription(file, entry->headerOffset, work, entry)) {
                FormatTrace("No 'desc' for: %s!\n", name);
                CopyBounded(entry->description, name, nameLen);
            }
        }
    }

    std::free(work);
    if (file != platform::kInvalidFile) platform::CloseFile(file);
    directory[dirLen] = '\0';
    FlushTrace();
    return accepted;
}

int32_t Initialize() {
    PMYSTUFF stuff = nullptr;
    if (GetMyStuff(&stuff) != kOk) return 0;
    if (stuff->initialized) return 1;

    auto* directory = static_cast<char*>(std::malloc(kDirectoryBufferSize));
    if (directory == nullptr) {
        Trace("Error getting memory in RynPI_Initialize!\n");
        return 0;
    }
    const uint32_t winLen = platform::WindowsDirectory(directory, kDirectoryBufferSize);
    const char* subdir = GetOsVersionCode() >= 2 ? kColorSubdirNt : kColorSubdir9x;
    if (winLen == 0 || winLen >= kDirectoryBufferSize || winLen + std::strlen(subdir) >= kPathSize) {
        Trace("Sys path too long in RynPI_Initialize!\n");
        std::free(directory);
        return 0;
    }
    std::memcpy(directory + winLen, subdir, std::strlen(subdir) + 1);
    std::memcpy(stuff->colorDir, directory, std::strlen(directory) + 1);

    auto* pattern = static_cast<char*>(std::malloc(kDirectoryBufferSize));
    auto* block = static_cast<platform::FindData*>(std::calloc(1, sizeof(platform::FindData)));
    if (pattern == nullptr || block == nullptr) {
        Trace("Error getting memory in RynPI_Initialize!\n");
        std::free(block);
        std::free(pattern);
        std::free(directory);
        return 0;
    }

    bool stop = false;
    for (const char* wildcard : kPatterns) {
        if (stop) break;
        std::strcpy(pattern, stuff->colorDir);
        std::strcat(pattern, wildcard);
        const platform::FindHandle search = platform::FindFirst(pattern, block);
        if (search == platform::kInvalidFind) continue;
        do {
            if (stuff->numProfiles == kMaxProfiles) {
                stop = true;
                break;
            }
            PROFILEINFO& entry = stuff->profiles[stuff->numProfiles];
            entry.findData = block;
            if (ValidateProfile(&entry, directory)) {
                entry.signature = kSigProfile;
                ++stuff->numProfiles;
                block = static_cast<platform::FindData*>(std::calloc(1, sizeof(platform::FindData)));
                if (block == nullptr) {
                    Trace("Error getting memory in RynPI_Initialize!\n");
                    stop = true;
                    break;
                }
            } else {
                entry.findData = nullptr;  // the block waits for the next file
            }
        } while (platform::FindNext(search, block));
        platform::FindEnd(search);
    }

    std::free(block);
    std::free(pattern);
    std::free(directory);
    stuff->initialized = 1;
    return 1;
}

}  // namespace profiles

extern "C" OSTREL41_API int32_t OSTREL41_CALL RynPI_Initialize(void) { return profiles::Initialize(); }
