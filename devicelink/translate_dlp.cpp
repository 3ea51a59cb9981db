// The translation of a catalogued device link into a VCD file next to it in
// the colour directory, registered so that the host can read it back.
#include "devicelink/translate_dlp.h"
#include "common/trace_messages.h"

#include <cstdio>
#include <cstring>

#include "clrinfo41.h"
#include "common/ascii.h"
#include "common/check_words.h"
#include "common/result_codes.h"
#include "common/vcd_name.h"
#include "platform/trace.h"
#include "devicelink/translation.h"
#include "profiles/library_state.h"
#include "platform/platform.h"
#include "profiles/vcd_registry.h"

namespace devicelink {
namespace {

constexpr char kVcdExtension[] = RYNPI_VCD_EXTENSION;

// Builds the source path (colour directory and file name) and the VCD path
// (the colour directory and the VCD's name, ostrel::VcdStemLength). False
// when either would exceed 259 characters.
bool BuildPaths(const char* colorDir, const char* fileName, char (&source)[profiles::kPathSize],
                char (&vcd)[profiles::kPathSize]) {
    const std::size_t dirLen = std::strlen(colorDir);
    const std::size_t nameLen = strnlen(fileName, profiles::kPathSize);
    if (dirLen + nameLen >= profiles::kPathSize) return false;
    const std::size_t stem = ostrel::VcdStemLength(fileName, nameLen);
    if (dirLen + stem + std::strlen(kVcdExtension) >= profiles::kPathSize) return false;
    std::memcpy(source, colorDir, dirLen);
    std::memcpy(source + dirLen, fileName, nameLen);
    source[dirLen + nameLen] = '\0';
    std::memcpy(vcd, source, dirLen + stem);
    std::memcpy(vcd + dirLen + stem, kVcdExtension, sizeof kVcdExtension);
    return true;
}

// A VCD is written under a temporary name (profiles::kTemporaryFormat) before
// it is moved into place: in the colour directory, so that the move is a
// rename within one folder, and not matched by the catalogue's patterns. The
// number sets processes and attempts apart; a name already taken is passed over.
constexpr int kTemporaryAttempts = 16;

// Creates a new temporary file in colorDir, whose length leaves room for the
// name; its path goes into path.
platform::FileHandle CreateTemporaryFile(const char* colorDir, char (&path)[profiles::kPathSize]) {
    static uint32_t s_sequence = 0;
    const std::size_t dirLen = std::strlen(colorDir);
    const uint32_t seed = platform::ProcessId() * 2654435761u;  // spreads nearby process numbers apart
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        std::memcpy(path, colorDir, dirLen);
        std::snprintf(path + dirLen, profiles::kPathSize - dirLen, profiles::kTemporaryFormat, seed + s_sequence++);
        const platform::FileHandle file = platform::CreateNewFile(path);
        if (file != platform::kInvalidFile || platform::LastError() != platform::kErrorFileExists) return file;
    }
    return platform::kInvalidFile;
}

// A temporary file's name, removed when this goes unless the file was moved.
class TemporaryName {
public:
    explicit TemporaryName(const char* path) : path_(path) {}
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    ~TemporaryName() {
        if (path_ != nullptr) platform::RemoveFile(path_);
    }
    void Moved() { path_ = nullptr; }

private:
    const char* path_;
};

// The paths of one translation.
struct TranslationPaths {
    char source[profiles::kPathSize];     // the device link
    char vcd[profiles::kPathSize];        // its VCD
    char temporary[profiles::kPathSize];  // where the VCD is written before it is moved into place
};

}  // namespace
}  // namespace devicelink

using namespace ostrel;

RynPI_VcdHandle devicelink::TranslateDLP(profiles::LibraryState& state, RynPI_ProfileHandle profile) {
    profiles::PROFILEINFO* entry = nullptr;
    if (profiles::ValidateProfileHandle(state, profile, &entry) != kOk) return nullptr;
    profiles::PMYSTUFF stuff = nullptr;
    if (state.Get(&stuff) != kOk) return nullptr;
    const char* fileName = entry->findData != nullptr ? entry->findData->FileName : "";
    if (entry->deviceClass != kIccLink) {
        Trace(TraceFormat(TraceId::kNotADeviceLink), fileName);
        return nullptr;
    }
    devicelink::TranslationPaths paths;
    if (!devicelink::BuildPaths(stuff->colorDir, fileName, paths.source, paths.vcd) ||
        std::strlen(stuff->colorDir) + profiles::kTemporaryNameLength >= profiles::kPathSize) {
        Trace(TraceFormat(TraceId::kLinkPathTooLong), fileName);
        return nullptr;
    }

    // Profiles whose names differ only in the extension share a VCD path;
    // the VCD registered for one is never handed out for another.
    profiles::VCDINFO* known = profiles::FindVcd(stuff, paths.vcd);
    if (known != nullptr && !EqualIgnoringCase(profiles::VcdSource(stuff, known), paths.source)) {
        Trace(TraceFormat(TraceId::kVcdOfAnother), paths.vcd, profiles::VcdSource(stuff, known),
              paths.source);
        return nullptr;
    }
    // A registered VCD that is still on disk, the very file its translation
    // wrote, is the answer. Any other file at the path (another process's, an
    // earlier life's, whatever replaced ours) is replaced below by the new
    // file's move, never deleted first, since a reader elsewhere may be
    // reading it.
    if (known != nullptr) {
        if (profiles::VCDINFO* current = profiles::FindCurrentVcd(stuff, paths.vcd)) return current;
    }
    if (stuff->numVcds >= profiles::kMaxVcds) {
        TraceText(TraceFormat(TraceId::kNoRoomForVcd));
        return nullptr;
    }

    const platform::OwnedFile source(platform::OpenFileForRead(paths.source));
    if (!source.valid()) {
        Trace(TraceFormat(TraceId::kLinkOpenError), int(platform::LastError()), paths.source);
        return nullptr;
    }
    // The text is written under a temporary name and moved into place only
    // when all of it is on disk, so that the VCD path always names a whole
    // VCD or none. Until the move, the temporary file goes again with any
    // way out, an exception's included.
    platform::OwnedFile vcd(devicelink::CreateTemporaryFile(stuff->colorDir, paths.temporary));
    if (!vcd.valid()) {
        Trace(TraceFormat(TraceId::kVcdCreateError), int(platform::LastError()), paths.vcd);
        return nullptr;
    }
    devicelink::TemporaryName temporary(paths.temporary);
    // The identity is taken from the handle that wrote the file: the move
    // keeps it, and the registry then knows this file from any that takes
    // its name later.
    platform::FileIdentity identity{};
    const bool identified = platform::IdentifyFile(vcd.get(), &identity);
    if (!identified) Trace(TraceFormat(TraceId::kVcdCreateError), int(platform::LastError()), paths.vcd);
    const bool written =
        identified && devicelink::TranslateDLPFile(paths.vcd, source.get(), vcd.get(), entry->headerOffset);
    const bool closed = vcd.Close();
    if (written && !closed) Trace(TraceFormat(TraceId::kVcdCloseError), int(platform::LastError()));
    if (!written || !closed) return nullptr;
    // Where the platform allows, the file is held open for reading from now
    // on, before its move, so that the entry reads this very file whatever
    // later takes or frees its name.
    platform::OwnedFile held;
    if (platform::kHeldFileLeavesName) {
        held = platform::OwnedFile(platform::OpenFileForRead(paths.temporary));
        platform::FileIdentity heldIdentity{};
        if (!held.valid() || !platform::IdentifyFile(held.get(), &heldIdentity) || !(heldIdentity == identity)) {
            Trace(TraceFormat(TraceId::kVcdCreateError), int(platform::LastError()), paths.vcd);
            return nullptr;
        }
    }
    if (!platform::MoveFileReplacing(paths.temporary, paths.vcd)) {
        Trace(TraceFormat(TraceId::kVcdCreateError), int(platform::LastError()), paths.vcd);
        return nullptr;
    }
    temporary.Moved();
    profiles::VCDINFO* made = profiles::AppendVcd(stuff, paths.vcd, paths.source, identity, held.get());
    if (made != nullptr) held.Release();  // the entry holds it now
    return made;
}
