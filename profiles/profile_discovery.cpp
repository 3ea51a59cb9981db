// Profile discovery. The scan opens each file once and reads, through the ICC
// reader, at most 128 bytes per header try, 1024 bytes of tag table and the
// 'desc' tag's data, every read bounded by the reader's buffers and by what
// the file really holds.
#include "profiles/profile_discovery.h"
#include "common/trace_messages.h"

#include <cstdlib>
#include <cstring>

#include "clrinfo41.h"
#include "common/check_words.h"
#include "common/result_codes.h"
#include "platform/trace.h"
#include "profiles/file_source.h"
#include "profiles/vcd_registry.h"

namespace profiles {

using namespace ostrel;

namespace {

// Finds the Windows directory, joins the colour subdirectory to it and walks the files there by
// wildcard, turning each accepted one into a catalogue entry of the library-state record.
// Initialize drives the scan: it lends one path buffer and one find block to ValidateProfile,
// which opens the file and leaves the judging to ExamineProfile. An accepted entry keeps the find
// block as the holder of its file name, so the block's ownership follows the verdict. The
// initialized flag is set only at the end, and a later call then returns without scanning.
constexpr const char* kPatterns[] = {RYNPI_CATALOGUE_PATTERNS};
constexpr char kColorSubdir9x[] = RYNPI_COLOR_SUBDIR_9X;
constexpr char kColorSubdirNt[] = RYNPI_COLOR_SUBDIR;

// Copies a text of at most max characters and terminates it.
template <std::size_t N>
void CopyBounded(char (&field)[N], const char* text, std::size_t available) {
    // Stops at whichever comes first: the end of the available text, its terminator, or N - 1
    // characters. With N = 8 and ten characters available, n ends at 7 and field[7] takes the
    // terminator.
    std::size_t n = 0;
    while (n < available && n < N - 1 && text[n] != '\0') ++n;
    std::memcpy(field, text, n);
    field[n] = '\0';
}

}  // namespace

int32_t OsVersionCodeFor(const platform::VersionInfo& v) {
    constexpr uint32_t kWin9x = 1;
    constexpr uint32_t kWinNt = 2;
    // Windows 95 reports 4.0 and gives 0, Windows 98 reports 4.10 and gives 1. On the NT side 4.0
    // gives 2 and 5.0 gives 3. An unknown platform falls through to 0.
    if (v.PlatformId == kWin9x) return (v.MajorVersion > 4 || (v.MajorVersion == 4 && v.MinorVersion > 0)) ? 1 : 0;
    if (v.PlatformId == kWinNt) return v.MajorVersion <= 4 ? 2 : 3;  // 5 and every later version: 3
    return 0;
}

int32_t GetOsVersionCode() {
    platform::VersionInfo v{};
    // The extended structure size is tried first and the plain one second, since older systems
    // accept only the latter. If both fail the answer is 0, which makes Initialize take the 9x
    // subdirectory.
    if (!platform::OsVersion(platform::kVersionInfoExSize, &v) && !platform::OsVersion(platform::kVersionInfoSize, &v))
        return 0;
    return OsVersionCodeFor(v);
}

int32_t ExamineProfile(icc::Source& source, const char* name, std::size_t nameLength, PROFILEINFO* entry) {
    const icc::HeaderSearch search = icc::FindHeader(source);
    const icc::HeaderTry& last = search.last();
    // What the last try found is all that is said; a header at 0 that merely
    // sent the search on is not mentioned.
    switch (last.check) {
        case icc::HeaderCheck::kAccepted: break;
        case icc::HeaderCheck::kUnread:
            FormatTrace(last.read == icc::ReadResult::kSeekFailed ? TraceFormat(TraceId::kProfileSeekError)
                                                                  : TraceFormat(TraceId::kProfileReadError),
                        int(platform::LastError()), name);
            return 0;
        case icc::HeaderCheck::kTooShort: FormatTrace(TraceFormat(TraceId::kProfileTooShort), name); return 0;
        case icc::HeaderCheck::kOldVersion: FormatTrace(TraceFormat(TraceId::kProfileOldVersion), name); return 0;
        case icc::HeaderCheck::kNoSignature: FormatTrace(TraceFormat(TraceId::kProfileBadSignature), name); return 0;
        case icc::HeaderCheck::kClassLeftOut:
        case icc::HeaderCheck::kOtherClass: return 0;
    }
    // The entry is written only from here on, after acceptance, so a rejected file leaves these
    // fields as they were. headerOffset has to be set before ReadDescription, which is given it as
    // the place of the header.
    entry->headerOffset = last.position;
    entry->attributes = last.header.attributes;
    entry->model = last.header.model;
    entry->deviceClass = last.header.deviceClass;
    // A missing description does not reject the profile: the trace notes it and the file name
    // stands in, cut to the field if it is too long.
    if (!icc::ReadDescription(source, entry->headerOffset, entry->description, sizeof entry->description)) {
        FormatTrace(TraceFormat(TraceId::kProfileNoDescription), name);
        CopyBounded(entry->description, name, nameLength);
    }
    return 1;
}

int32_t ValidateProfile(PROFILEINFO* entry, char* directory) {
    ClearTrace();
    const char* name = entry->findData->FileName;
    const std::size_t dirLen = std::strlen(directory);
    const std::size_t nameLen = strnlen(name, sizeof entry->findData->FileName - 1);

    int32_t accepted = 0;
    // Equality is refused too, because the terminator needs a byte of its own: a 40-character
    // directory and a 12-character name put it at index 52.
    if (dirLen + nameLen >= kDirectoryBufferSize) {
        // The full path does not fit the directory buffer: the file is left out.
        FormatTrace(TraceFormat(TraceId::kProfilePathTooLong), name);
    } else {
        std::memcpy(directory + dirLen, name, nameLen);
        directory[dirLen + nameLen] = '\0';
        // One open serves both header positions and the description.
        const platform::FileHandle file = platform::OpenFileForRead(directory);
        if (file == platform::kInvalidFile) {
            FormatTrace(TraceFormat(TraceId::kProfileOpenError), int(platform::LastError()), name);
        } else {
            FileSource source(file);
            accepted = ExamineProfile(source, name, nameLen, entry);
            // The handle is closed here, after the last read through source, for accepted and
            // rejected files alike.
            platform::CloseFile(file);
        }
    }
    // Cuts the file name off again on every path, so that the next call measures the bare
    // directory with strlen and not the previous file's path.
    directory[dirLen] = '\0';
    FlushTrace();
    return accepted;
}

int32_t Initialize(LibraryState& state) {
    PMYSTUFF stuff = nullptr;
    if (state.Get(&stuff) != kOk) return 0;
    if (stuff->initialized) return 1;

    auto* directory = static_cast<char*>(std::malloc(kDirectoryBufferSize));
    if (directory == nullptr) {
        Trace("%s", TraceFormat(TraceId::kCatalogueNoMemory));
        return 0;
    }
    const uint32_t winLen = platform::WindowsDirectory(directory, kDirectoryBufferSize);
    const char* subdir = GetOsVersionCode() >= 2 ? kColorSubdirNt : kColorSubdir9x;
    // A length of 0 means the call failed, and one at or above the buffer size that the directory
    // did not fit. The last test keeps the joined text and its terminator within kPathSize.
    if (winLen == 0 || winLen >= kDirectoryBufferSize || winLen + std::strlen(subdir) >= kPathSize) {
        Trace("%s", TraceFormat(TraceId::kSystemPathTooLong));
        std::free(directory);
        return 0;
    }
    std::memcpy(directory + winLen, subdir, std::strlen(subdir) + 1);
    // Two copies are needed: directory is the scratch buffer that ValidateProfile appends names
    // to, while colorDir stays as the record's own. Names and wildcards are appended with nothing
    // in between, so the subdirectory text must bring its closing separator.
    std::memcpy(stuff->colorDir, directory, std::strlen(directory) + 1);
    RemoveStaleTemporaryFiles(stuff->colorDir);

    auto* pattern = static_cast<char*>(std::malloc(kDirectoryBufferSize));
    auto* block = static_cast<platform::FindData*>(std::calloc(1, sizeof(platform::FindData)));
    if (pattern == nullptr || block == nullptr) {
        Trace("%s", TraceFormat(TraceId::kCatalogueNoMemory));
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
            // Tested before the slot is addressed, as profiles[kMaxProfiles] would lie past the
            // last usable entry.
            if (stuff->numProfiles == kMaxProfiles) {
                stop = true;
                break;
            }
            PROFILEINFO& entry = stuff->profiles[stuff->numProfiles];
            // The entry borrows the block so that ValidateProfile can read the name. The count
            // rises only on acceptance: if the second of three files is rejected, the third is
            // tried in slot 1 again.
            entry.findData = block;
            if (ValidateProfile(&entry, directory)) {
                entry.signature = kSigProfile;
                ++stuff->numProfiles;
                // The accepted entry now owns its block, so FindNext needs a new one; reusing the
                // old one would overwrite the catalogued name. If none can be had, the scan ends
                // and the profiles found so far stay catalogued.
                block = static_cast<platform::FindData*>(std::calloc(1, sizeof(platform::FindData)));
                if (block == nullptr) {
                    Trace("%s", TraceFormat(TraceId::kCatalogueNoMemory));
                    stop = true;
                    break;
                }
            } else {
                entry.findData = nullptr;  // the block waits for the next file
            }
        } while (platform::FindNext(search, block));
        // Both breaks leave only the inner loop, so the search is closed here before stop ends the
        // outer one.
        platform::FindEnd(search);
    }

    // Frees the block that no entry took over; it is null after a failed allocation, which free
    // accepts.
    std::free(block);
    std::free(pattern);
    std::free(directory);
    stuff->initialized = 1;
    return 1;
}

}  // namespace profiles
