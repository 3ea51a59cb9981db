// The library-state record of CLRINFO41 and its entries. The record lives
// from process attach to detach in the place the library keeps for it (a
// LibraryState); the catalogue and the VCD registry are fixed arrays inside
// it, so the address of an entry (a handle) never moves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "clrinfo41.h"
#include "platform/platform.h"

namespace profiles {

constexpr uint32_t kMaxProfiles = RYNPI_MAX_PROFILES;
constexpr uint32_t kMaxVcds = 32;
using platform::kPathSize;

// One catalogued profile file.
struct PROFILEINFO {
    platform::FindData* findData;  // owned; the directory-search record that found the file
    char description[kPathSize];
    char extraText1[kPathSize];
    char extraText2[kPathSize];
    uint32_t model;
    uint32_t headerOffset;
    uint64_t attributes;
    uint32_t signature;  // 'PROF' once accepted
    uint32_t deviceClass;
};

// One registered VCD file.
struct VCDINFO {
    char path[kPathSize];
    uint32_t reserved;
    uint32_t signature;  // 'VCD '
};

struct MYSTUFF {
    PROFILEINFO profiles[kMaxProfiles];
    uint32_t numProfiles;
    uint32_t numVcds;
    uint32_t initialized;
    uint32_t signature;  // 'KSSK'
    VCDINFO vcds[kMaxVcds];
    char colorDir[kPathSize];
    int32_t savedIcmMode;
    // For each registered VCD, the profile file it was made from: two
    // profiles that differ only in their extension share a VCD path, and
    // one must never be handed the other's VCD.
    char vcdSources[kMaxVcds][kPathSize];
    // For each registered VCD, the identity of the file its translation
    // wrote: the chunk reader reads the file at the path only while it is
    // still that file.
    platform::FileIdentity vcdIdentities[kMaxVcds];
    // For each registered VCD, where the platform lets a held file's name go
    // to others (platform::kHeldFileLeavesName), the file its translation
    // made, open for reading: chunks are read from it, so a read-back is
    // whole and this library's own whatever becomes of the name. 0 where
    // none is held. At most 32 open files per process.
    platform::FileHandle vcdFiles[kMaxVcds];
};
using PMYSTUFF = MYSTUFF*;

static_assert(offsetof(PROFILEINFO, description) == sizeof(void*));
static_assert(offsetof(VCDINFO, reserved) == kPathSize);
static_assert(sizeof(PROFILEINFO::description) == PV_DESCRIPTION_SIZE);

// The place of a library's record: empty until the process attaches the
// library and again once it detaches it. Whether the record is there, and
// whole, is part of every call's checks, so the functions that work on the
// record are handed this place rather than the record itself. A function
// that only reads the record takes the place as const; Get hands out the
// record itself either way.
class LibraryState {
public:
    constexpr LibraryState() = default;
    LibraryState(const LibraryState&) = delete;
    LibraryState& operator=(const LibraryState&) = delete;

    // Process attach and detach. Both are safe to repeat.
    void Create();
    void Destroy();

    // 0 with the record; 1 when there is none; 8 (traced) when its check word is damaged.
    int32_t Get(PMYSTUFF* out) const;

private:
    PMYSTUFF record_ = nullptr;
};

// Checks a profile or VCD handle: 0 with the entry; 1 or 8 without a valid
// record, 4 for a handle outside the array or off an entry boundary, 8 for an
// entry without its check word. The output is null on any failure but the first.
int32_t ValidateProfileHandle(const LibraryState& state, const void* handle, PROFILEINFO** out);
int32_t ValidateVcdHandle(const LibraryState& state, const void* handle, VCDINFO** out);

// Frees the catalogue's search records and empties it.
void FreeProfiles(MYSTUFF* stuff);

// Closes the registered VCDs' held files; the registry is left as it is.
void ReleaseVcdFiles(MYSTUFF* stuff);

}  // namespace profiles
