// Profile handles and queries over the catalogue. They read the library-state
// record and change nothing in it.
#include <cstring>
#include <initializer_list>

#include "clrinfo41.h"
#include "common/ascii.h"
#include "common/check_words.h"
#include "common/result_codes.h"
#include "profiles/library_state.h"
#include "profiles/profile_discovery.h"
#include "profiles/profile_queries.h"

namespace profiles {

// Answers the host's questions about the catalogue that Initialize builds. A profile handle is the
// address of an entry inside the record's profiles array, so it is checked by
// ValidateProfileHandle before a value is read through it. The full path is not stored: it is
// colorDir followed directly by the file name in the entry's find block, and both the search by
// name and PV_PATH put it together from these two.
static_assert(PV_PATH_SIZE == kDirectoryBufferSize, "hosts size their PV_PATH buffers by PV_PATH_SIZE");

namespace {

using namespace ostrel;

// Compares text with the two parts of a path, each letter A-Z equal to its
// lower-case form, every other byte exactly.
bool PathEquals(const char* text, const char* first, const char* second) {
    // text runs on across both parts, so the path is compared without being joined in a buffer. A
    // text that is too short fails at its own terminator, before anything behind it is read.
    for (const char* part : {first, second}) {
        for (; *part != '\0'; ++part, ++text) {
            if (LowerAscii(*text) != LowerAscii(*part)) return false;
        }
    }
    // Rejects a text that goes on after both parts have matched, such as "a.icc2" against "a.icc".
    return *text == '\0';
}

}  // namespace
}  // namespace profiles

using namespace ostrel;
using profiles::PMYSTUFF;
using profiles::PROFILEINFO;

int32_t profiles::GetNumProfiles(const LibraryState& state, uint32_t* count) {
    if (count == nullptr) return kPointer;
    *count = 0;
    // The count is already 0 here, so a caller that ignores a failing state sees an empty
    // catalogue.
    PMYSTUFF stuff = nullptr;
    if (int32_t r = state.Get(&stuff); r != kOk) return r;
    *count = stuff->numProfiles;
    return kOk;
}

int32_t profiles::GetProfileHandle(const LibraryState& state, uint32_t index, RynPI_ProfileHandle* handle) {
    PMYSTUFF stuff = nullptr;
    if (int32_t r = state.Get(&stuff); r != kOk) return r;
    if (index >= stuff->numProfiles) return kRange;
    if (handle == nullptr) return kPointer;
    // The entry's own address goes through the same check as a handle coming from outside, and
    // that check writes the output.
    return profiles::ValidateProfileHandle(state, &stuff->profiles[index], reinterpret_cast<PROFILEINFO**>(handle));
}

RynPI_ProfileHandle profiles::GetProfileHandleByName(const LibraryState& state, const char* path) {
    PMYSTUFF stuff = nullptr;
    if (state.Get(&stuff) != kOk || path == nullptr) return nullptr;
    for (uint32_t i = 0; i < stuff->numProfiles; ++i) {
        PROFILEINFO& entry = stuff->profiles[i];
        // The file name lives in the find block, so an entry without one cannot match and is
        // passed over.
        if (entry.findData != nullptr && profiles::PathEquals(path, stuff->colorDir, entry.findData->FileName))
            return &entry;
    }
    return nullptr;
}

int32_t profiles::GetProfileValue(const LibraryState& state, RynPI_ProfileHandle profile, uint32_t request,
                                  void* output) {
    PMYSTUFF stuff = nullptr;
    if (int32_t r = state.Get(&stuff); r != kOk) return r;
    PROFILEINFO* entry = nullptr;
    if (int32_t r = profiles::ValidateProfileHandle(state, profile, &entry); r != kOk) return r;
    if (request < PV_DEVICE_CLASS || request > PV_PATH) return kRange;
    if (output == nullptr) return kPointer;
    // Only the path needs the find block; this test comes before any byte is written, and the
    // other requests work without it.
    if (request == PV_PATH && entry->findData == nullptr) return kCheckWord;

    auto* out = static_cast<char*>(output);
    switch (request) {
        // The output carries no size, so the caller must provide for the request: 4 bytes for
        // class and model, 8 for attributes, and room for text and terminator otherwise. memcpy
        // asks no alignment of the buffer.
        case PV_DEVICE_CLASS: std::memcpy(out, &entry->deviceClass, 4); break;
        case PV_ATTRIBUTES: std::memcpy(out, &entry->attributes, 8); break;
        case PV_DESCRIPTION: std::strcpy(out, entry->description); break;
        case PV_EXTRA_TEXT1: std::strcpy(out, entry->extraText1); break;
        case PV_EXTRA_TEXT2: std::strcpy(out, entry->extraText2); break;
        case PV_MODEL: std::memcpy(out, &entry->model, 4); break;
        case PV_PATH: {
            // The directory is copied without its terminator and the name's terminator ends the
            // whole. ValidateProfile admitted only paths shorter than kDirectoryBufferSize, so a
            // buffer of PV_PATH_SIZE holds the result.
            const std::size_t dirLen = std::strlen(stuff->colorDir);
            std::memcpy(out, stuff->colorDir, dirLen);
            std::strcpy(out + dirLen, entry->findData->FileName);
            break;
        }
    }
    return kOk;
}
