// The VCD registry, the chunk reader and the reset.
#include "profiles/vcd_registry.h"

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

VCDINFO* FindVcd(MYSTUFF* stuff, const char* path) {
    for (uint32_t i = 0; i < stuff->numVcds; ++i) {
        if (EqualIgnoringCase(stuff->vcds[i].path, path)) return &stuff->vcds[i];
    }
    return nullptr;
}

VCDINFO* AppendVcd(MYSTUFF* stuff, const char* path, const char* source) {
    if (stuff->numVcds >= kMaxVcds || std::strlen(path) >= kPathSize || std::strlen(source) >= kPathSize)
        return nullptr;
    const uint32_t index = stuff->numVcds++;
    VCDINFO& entry = stuff->vcds[index];
    std::memcpy(entry.path, path, std::strlen(path) + 1);
    entry.reserved = 0;
    entry.signature = kSigVcd;
    std::memcpy(stuff->vcdSources[index], source, std::strlen(source) + 1);
    return &entry;
}

const char* VcdSource(const MYSTUFF* stuff, const VCDINFO* entry) {
    return stuff->vcdSources[entry - stuff->vcds];
}

void DeleteVcdFiles(MYSTUFF* stuff) {
    for (uint32_t i = 0; i < stuff->numVcds; ++i) {
        platform::RemoveFile(stuff->vcds[i].path);  // a file already gone does not stop the walk
        std::memset(&stuff->vcds[i], 0, sizeof stuff->vcds[i]);
        std::memset(stuff->vcdSources[i], 0, sizeof stuff->vcdSources[i]);
    }
    stuff->numVcds = 0;
}

}  // namespace profiles

using namespace ostrel;

uint32_t profiles::ReadVcdChunk(const LibraryState& state, RynPI_VcdHandle vcd, void* buffer, uint32_t count,
                                uint32_t offset) {
    profiles::VCDINFO* entry = nullptr;
    if (profiles::ValidateVcdHandle(state, vcd, &entry) != kOk) return 0;
    if (buffer == nullptr || count == 0) return 0;
    const platform::FileHandle file = platform::OpenFileForRead(entry->path);
    if (file == platform::kInvalidFile) return 0;
    uint32_t got = 0;
    if (!platform::SeekFile(file, offset)) {
        Trace("Error %d setting VCD file ptr: %X\n", int(platform::LastError()), offset);
    } else if (!platform::ReadFromFile(file, buffer, count, &got)) {
        Trace("Error %d reading VCD file ptr: %X cnt: %X\n", int(platform::LastError()), offset, count);
        got = 0;
    }
    platform::CloseFile(file);
    return got;
}

void profiles::Reset(LibraryState& state) {
    profiles::PMYSTUFF stuff = nullptr;
    if (state.Get(&stuff) != kOk || !stuff->initialized) return;
    profiles::FreeProfiles(stuff);
    profiles::DeleteVcdFiles(stuff);
    stuff->initialized = 0;
    profiles::Initialize(state);
}
