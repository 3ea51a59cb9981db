// Arbitrary bytes as a file of the colour directory, in memory: examined as
// the catalogue examines a file (header at 0 or 128, tag table, 'desc'), and,
// when taken, entered in the catalogue and every value of it read.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "clrinfo41.h"
#include "common/check_words.h"
#include "icc/icc_reader.h"
#include "profiles/library_state.h"
#include "profiles/profile_discovery.h"
#include "profiles/profile_queries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static profiles::LibraryState state;
    state.Create();  // made for the first input; later calls keep it
    profiles::PMYSTUFF stuff = nullptr;
    if (state.Get(&stuff) != 0) __builtin_trap();

    platform::FindData found{};
    std::strcpy(found.FileName, "fuzz.icm");
    profiles::PROFILEINFO& entry = stuff->profiles[0];
    std::memset(&entry, 0, sizeof entry);
    entry.findData = &found;
    icc::MemorySource source(data, size);
    if (profiles::ExamineProfile(source, found.FileName, std::strlen(found.FileName), &entry) == 1) {
        if (std::strlen(entry.description) >= sizeof entry.description) __builtin_trap();
        entry.signature = ostrel::kSigProfile;
        std::strcpy(stuff->colorDir, "C:\\WINDOWS\\SYSTEM32\\SPOOL\\DRIVERS\\COLOR\\");
        stuff->numProfiles = 1;
        stuff->initialized = 1;
        RynPI_ProfileHandle h = nullptr;
        if (profiles::GetProfileHandle(state, 0, &h) != 0) __builtin_trap();
        for (uint32_t request = PV_DEVICE_CLASS; request <= PV_PATH; ++request) {
            char out[1024];
            profiles::GetProfileValue(state, h, request, out);
        }
        char path[1024];
        profiles::GetProfileValue(state, h, PV_PATH, path);
        if (profiles::GetProfileHandleByName(state, path) != h) __builtin_trap();
    }
    stuff->numProfiles = 0;
    entry.findData = nullptr;
    return 0;
}
