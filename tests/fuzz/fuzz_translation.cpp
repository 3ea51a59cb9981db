// Arbitrary bytes as a device link: translated through the catalogue when it
// takes the file as a link, and by the translator directly in any case (with
// the ICC header at 0), the VCD read back in chunks of a size the input picks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "clrinfo41.h"
#include "devicelink/vcd_writer.h"
#include "fuzz_support.h"
#include "profiles/library_state.h"
#include "platform/platform.h"

namespace {

void ReadBack(RynPI_VcdHandle vcd, uint32_t chunk) {
    static char buffer[70000];
    uint32_t offset = 0;
    for (uint32_t got; (got = RynPI_GetVcdChunk(vcd, buffer, chunk, offset)) != 0;) {
        if (got > chunk) __builtin_trap();
        offset += got;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::WriteInput("link.icc", data, size);
    const uint32_t chunk = size > 0 ? 1u + data[size - 1] * 256u : 4096u;

    profiles::CreateMyStuff();
    RynPI_Initialize();
    RynPI_ProfileHandle profile = RynPI_GetProfileHandleByName((std::string(getenv("WINDIR")) +
                                                                "\\SYSTEM32\\SPOOL\\DRIVERS\\COLOR\\link.icc").c_str());
    if (profile != nullptr) {
        if (RynPI_VcdHandle vcd = RynPI_TranslateDLP(profile)) {
            ReadBack(vcd, chunk);
            if (RynPI_TranslateDLP(profile) != vcd) __builtin_trap();
        }
    }
    RynPI_Reset();  // deletes the VCD file
    profiles::DestroyMyStuff();

    const std::string source = fuzzing::ColourDirectory() + "/link.icc";
    const std::string target = fuzzing::ColourDirectory() + "/direct.VCD";
    platform::RemoveFile(target.c_str());
    const platform::FileHandle in = platform::OpenFileForRead(source.c_str());
    const platform::FileHandle out = platform::CreateNewFile(target.c_str());
    if (in != platform::kInvalidFile && out != platform::kInvalidFile)
        devicelink::TranslateDLPFile(target.c_str(), in, out, 0);
    if (out != platform::kInvalidFile) platform::CloseFile(out);
    if (in != platform::kInvalidFile) platform::CloseFile(in);
    return 0;
}
