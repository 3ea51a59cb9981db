// Arbitrary bytes as a file of the colour directory: the catalogue is built
// over it (header at 0 or 128, tag table, 'desc') and every value of every
// catalogued profile is read.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "clrinfo41.h"
#include "fuzz_support.h"
#include "profiles/library_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::WriteInput("fuzz.icm", data, size);
    profiles::CreateMyStuff();
    RynPI_Initialize();
    uint32_t count = 0;
    RynPI_GetNumProfiles(&count);
    for (uint32_t i = 0; i < count; ++i) {
        RynPI_ProfileHandle h = nullptr;
        if (RynPI_GetProfileHandle(i, &h) != 0) continue;
        for (uint32_t request = PV_DEVICE_CLASS; request <= PV_PATH; ++request) {
            char out[1024];
            RynPI_GetProfileValue(h, request, out);
        }
        char path[1024];
        RynPI_GetProfileValue(h, PV_PATH, path);
        if (RynPI_GetProfileHandleByName(path) != h) __builtin_trap();
    }
    profiles::DestroyMyStuff();
    return 0;
}
