// RynPI_TranslateDLP: a catalogued device link becomes a VCD file next to it
// in the colour directory, registered so that the host can read it back.
#include <cstring>

#include "clrinfo41.h"
#include "common/check_words.h"
#include "common/result_codes.h"
#include "common/trace.h"
#include "devicelink/vcd_writer.h"
#include "profiles/library_state.h"
#include "profiles/platform/platform.h"
#include "profiles/vcd_registry.h"

namespace devicelink {
namespace {

constexpr char kVcdExtension[] = ".VCD";

// Builds the source path (colour directory and file name) and the VCD path
// (the same with everything from the file name's last '.' replaced by
// ".VCD"). False when either would exceed 259 characters.
bool BuildPaths(const char* colorDir, const char* fileName, char (&source)[profiles::kPathSize],
                char (&vcd)[profiles::kPathSize]) {
    const std::size_t dirLen = std::strlen(colorDir);
    const std::size_t nameLen = strnlen(fileName, 260);
    if (dirLen + nameLen >= profiles::kPathSize) return false;
    // The '.' is sought within the file name only, so that the VCD always
    // lands in the colour directory.
    std::size_t stem = nameLen;
    for (std::size_t k = nameLen; k-- > 0;) {
        if (fileName[k] == '.') {
            stem = k;
            break;
        }
    }
    if (dirLen + stem + std::strlen(kVcdExtension) >= profiles::kPathSize) return false;
    std::memcpy(source, colorDir, dirLen);
    std::memcpy(source + dirLen, fileName, nameLen);
    source[dirLen + nameLen] = '\0';
    std::memcpy(vcd, source, dirLen + stem);
    std::memcpy(vcd + dirLen + stem, kVcdExtension, sizeof kVcdExtension);
    return true;
}

char g_sourcePath[profiles::kPathSize];
char g_vcdPath[profiles::kPathSize];

}  // namespace
}  // namespace devicelink

using namespace ostrel;

extern "C" OSTREL41_API RynPI_VcdHandle OSTREL41_CALL RynPI_TranslateDLP(RynPI_ProfileHandle profile) {
    using devicelink::g_sourcePath;
    using devicelink::g_vcdPath;
    profiles::PROFILEINFO* entry = nullptr;
    if (profiles::ValidateProfileHandle(profile, &entry) != kOk) return nullptr;
    profiles::PMYSTUFF stuff = nullptr;
    if (profiles::GetMyStuff(&stuff) != kOk) return nullptr;
    const char* fileName = entry->findData != nullptr ? entry->findData->FileName : "";
    if (entry->deviceClass != kIccLink) {
        Trace("%s: Not a valid DLP file at TranslateDLP\n", fileName);
        return nullptr;
    }
    if (!devicelink::BuildPaths(stuff->colorDir, fileName, g_sourcePath, g_vcdPath)) {
        Trace("TranslateDLP: path too long for: %s\n", fileName);
        return nullptr;
    }

    // A VCD file of this name that is registered is the answer; one that is
    // not is stale and goes.
    const platform::FileHandle probe = platform::OpenFileForRead(g_vcdPath);
    if (probe != platform::kInvalidFile) {
        platform::CloseFile(probe);
        if (profiles::VCDINFO* known = profiles::FindVcd(stuff, g_vcdPath)) return known;
        platform::RemoveFile(g_vcdPath);
    }
    if (stuff->numVcds >= profiles::kMaxVcds) {
        TraceText("No room for another VCD!\n");
        return nullptr;
    }

    const platform::FileHandle source = platform::OpenFileForRead(g_sourcePath);
    if (source == platform::kInvalidFile) {
        Trace("TranslateDLP: error %d opening: %s\n", int(platform::LastError()), g_sourcePath);
        return nullptr;
    }
    const platform::FileHandle vcd = platform::CreateNewFile(g_vcdPath);
    if (vcd == platform::kInvalidFile) {
        Trace("TranslateDLP: Error %d creating %s\n", int(platform::LastError()), g_vcdPath);
        platform::CloseFile(source);
        return nullptr;
    }
    RynPI_VcdHandle result = nullptr;
    if (devicelink::TranslateDLPFile(g_vcdPath, source, vcd, entry->headerOffset))
        result = profiles::AppendVcd(stuff, g_vcdPath);
    platform::CloseFile(vcd);
    platform::CloseFile(source);
    return result;
}
