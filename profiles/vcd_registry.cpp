// The VCD registry, the chunk reader and the reset.
#include "profiles/vcd_registry.h"
#include "common/trace_messages.h"

#include <cstring>

#include "clrinfo41.h"
#include "common/ascii.h"
#include "common/check_words.h"
#include "common/result_codes.h"
#include "platform/trace.h"
#include "platform/platform.h"
#include "profiles/profile_discovery.h"

namespace profiles {

using namespace ostrel;

// Keeps track of the VCD files made so far and serves their bytes. An entry is spread over four
// parallel arrays of the record (path, source, identity and held file) that share one index, which
// is recovered from an entry pointer by subtracting the start of vcds. A path alone does not prove
// that a file is the registered one, so lookups and reads that go by name also compare the
// identity of the opened file. Reset empties the registry as a whole and then has the catalogue
// built again.
VCDINFO* FindVcd(MYSTUFF* stuff, const char* path) {
    for (uint32_t i = 0; i < stuff->numVcds; ++i) {
        if (EqualIgnoringCase(stuff->vcds[i].path, path)) return &stuff->vcds[i];
    }
    return nullptr;
}

VCDINFO* AppendVcd(MYSTUFF* stuff, const char* path, const char* source, const platform::FileIdentity& identity,
                   platform::FileHandle held) {
    // All limits are tested before numVcds rises, so a refusal leaves the registry as it was. A
    // path of exactly kPathSize characters is refused, since its terminator would not fit.
    if (stuff->numVcds >= kMaxVcds || std::strlen(path) >= kPathSize || std::strlen(source) >= kPathSize)
        return nullptr;
    const uint32_t index = stuff->numVcds++;
    VCDINFO& entry = stuff->vcds[index];
    std::memcpy(entry.path, path, std::strlen(path) + 1);
    entry.reserved = 0;
    entry.signature = kSigVcd;
    std::memcpy(stuff->vcdSources[index], source, std::strlen(source) + 1);
    stuff->vcdIdentities[index] = identity;
    stuff->vcdFiles[index] = held;
    return &entry;
}

const char* VcdSource(const MYSTUFF* stuff, const VCDINFO* entry) {
    // The entry must be an element of this record's vcds: the pointer difference is the index, so
    // &vcds[3] gives vcdSources[3].
    return stuff->vcdSources[entry - stuff->vcds];
}

namespace {

// The file at path opened for reading, and its identity; kInvalidFile, with
// the system's error in *error, when it cannot be opened or told apart.
platform::FileHandle OpenIdentified(const char* path, platform::FileIdentity* identity, uint32_t* error) {
    const platform::FileHandle file = platform::OpenFileForRead(path);
    if (file != platform::kInvalidFile && platform::IdentifyFile(file, identity)) return file;
    *error = platform::LastError();
    // The error is saved before this close, which could replace the system's last error.
    if (file != platform::kInvalidFile) platform::CloseFile(file);
    return platform::kInvalidFile;
}

}  // namespace

VCDINFO* FindCurrentVcd(MYSTUFF* stuff, const char* path) {
    platform::FileIdentity identity{};
    uint32_t error = 0;
    const platform::FileHandle file = OpenIdentified(path, &identity, &error);
    if (file == platform::kInvalidFile) return nullptr;
    // The file was opened only to learn its identity; the search below needs the value and not the
    // handle.
    platform::CloseFile(file);
    // A file made again after the first was replaced has an entry of its
    // own, later in the registry.
    for (uint32_t i = stuff->numVcds; i-- > 0;) {
        if (EqualIgnoringCase(stuff->vcds[i].path, path) && stuff->vcdIdentities[i] == identity)
            return &stuff->vcds[i];
    }
    return nullptr;
}

platform::FileHandle OpenRegisteredVcd(MYSTUFF* stuff, const VCDINFO* entry) {
    platform::FileIdentity identity{};
    uint32_t error = 0;
    const platform::FileHandle file = OpenIdentified(entry->path, &identity, &error);
    if (file == platform::kInvalidFile) {
        // A file that is missing gets a trace of its own; any other failure, a failed
        // identification included, is reported with its error code.
        if (error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound)
            Trace(TraceFormat(TraceId::kVcdGone), entry->path);
        else
            Trace(TraceFormat(TraceId::kVcdOpenError), int(error), entry->path);
        return platform::kInvalidFile;
    }
    if (!(identity == stuff->vcdIdentities[entry - stuff->vcds])) {
        platform::CloseFile(file);
        Trace(TraceFormat(TraceId::kVcdReplaced), entry->path);
        return platform::kInvalidFile;
    }
    return file;
}

bool IsTemporaryName(const char* name) {
    // The exact length comes first because the reads below rely on it: name + 12 is the start of
    // the extension only in a name of 16 characters, such as "~VCD0012ab9F.TMP".
    if (std::strlen(name) != kTemporaryNameLength) return false;
    // Five zeroed bytes, of which four are filled, leave the terminator that the comparison needs.
    char prefix[5] = {};
    std::memcpy(prefix, name, 4);
    if (!EqualIgnoringCase(prefix, "~VCD") || !EqualIgnoringCase(name + 12, ".TMP")) return false;
    for (int k = 4; k < 12; ++k) {
        const char c = LowerAscii(name[k]);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

void RemoveStaleTemporaryFiles(const char* colorDir) {
    constexpr platform::FileTime kStale = 3600 * platform::kFileTimeSecond;
    const std::size_t dirLen = std::strlen(colorDir);
    char path[kPathSize];
    // Leaves room for the directory, a 16-character name and the terminator. The search pattern is
    // shorter, with 9 characters, so it fits as well.
    if (dirLen + kTemporaryNameLength >= kPathSize) return;
    std::memcpy(path, colorDir, dirLen);
    std::memcpy(path + dirLen, kTemporaryPattern, sizeof kTemporaryPattern);
    platform::FindData found;
    const platform::FindHandle search = platform::FindFirst(path, &found);
    if (search == platform::kInvalidFind) return;
    const platform::FileTime now = platform::SystemTime();
    do {
        // The pattern matches more than the names this library gives its
        // files (on Windows, a name whose short form matches, too); only
        // those are judged.
        if ((found.FileAttributes & platform::kAttributeDirectory) != 0 || !IsTemporaryName(found.FileName))
            continue;
        // Overwrites the pattern, or the previous name, behind the directory. The fixed length is
        // right because IsTemporaryName has passed only names of 16 characters; the extra byte is
        // the terminator.
        std::memcpy(path + dirLen, found.FileName, kTemporaryNameLength + 1);
        platform::FileTime written = 0;
        // The file stays if its time cannot be read, if it was written at or after now, or if it
        // is exactly an hour old. Testing written < now first keeps the difference from going
        // below zero.
        if (platform::LastWriteTime(path, &written) && written < now && now - written > kStale)
            platform::RemoveFile(path);
    } while (platform::FindNext(search, &found));
    platform::FindEnd(search);
}

void DeleteVcdFiles(MYSTUFF* stuff) {
    for (uint32_t i = 0; i < stuff->numVcds; ++i) {
        // Removed by identity, while the held file is still open: a file that
        // another host has moved onto the name since is its own, and stays.
        // A file already gone does not stop the walk.
        platform::RemoveFileIfIdentical(stuff->vcds[i].path, stuff->vcdIdentities[i]);
        // Clearing the entry also wipes kSigVcd, so an old handle to it no longer points at a
        // signed entry. This must follow the removal, which still needs the path and identity.
        std::memset(&stuff->vcds[i], 0, sizeof stuff->vcds[i]);
        std::memset(stuff->vcdSources[i], 0, sizeof stuff->vcdSources[i]);
        stuff->vcdIdentities[i] = platform::FileIdentity{};
    }
    // Runs while numVcds still tells how many slots were in use; the count is cleared only
    // afterwards.
    ReleaseVcdFiles(stuff);
    stuff->numVcds = 0;
}

}  // namespace profiles

using namespace ostrel;

uint32_t profiles::ReadVcdChunk(const LibraryState& state, RynPI_VcdHandle vcd, void* buffer, uint32_t count,
                                uint32_t offset) {
    profiles::VCDINFO* entry = nullptr;
    if (profiles::ValidateVcdHandle(state, vcd, &entry) != kOk) return 0;
    if (buffer == nullptr || count == 0) return 0;
    profiles::PMYSTUFF stuff = nullptr;
    if (state.Get(&stuff) != kOk) return 0;
    const platform::FileHandle held = stuff->vcdFiles[entry - stuff->vcds];
    // Both 0 and kInvalidFile mean that no file is held, as AppendVcd may be given 0.
    const bool isHeld = held != 0 && held != platform::kInvalidFile;
    const platform::FileHandle file = isHeld ? held : profiles::OpenRegisteredVcd(stuff, entry);
    if (file == platform::kInvalidFile) return 0;
    uint32_t got = 0;
    // Each call seeks for itself, since a held file is shared between calls and its position is
    // wherever the last read ended.
    if (!platform::SeekFile(file, offset)) {
        Trace(TraceFormat(TraceId::kVcdSeekError), int(platform::LastError()), offset);
    } else if (!platform::ReadFromFile(file, buffer, count, &got)) {
        Trace(TraceFormat(TraceId::kVcdReadError), int(platform::LastError()), offset, count);
        // Drops a partial count after a failed read, so that the caller does not take those bytes
        // for data.
        got = 0;
    }
    // Only a file opened for this call is closed; a held one belongs to the registry and serves
    // later chunks.
    if (!isHeld) platform::CloseFile(file);
    return got;
}

void profiles::Reset(LibraryState& state) {
    profiles::PMYSTUFF stuff = nullptr;
    if (state.Get(&stuff) != kOk || !stuff->initialized) return;
    profiles::FreeProfiles(stuff);
    profiles::DeleteVcdFiles(stuff);
    // Must be cleared before Initialize, which otherwise returns at once and leaves the catalogue
    // unbuilt. If the rebuild fails the flag stays 0, and a further Reset then does nothing until
    // Initialize has succeeded.
    stuff->initialized = 0;
    profiles::Initialize(state);
}
