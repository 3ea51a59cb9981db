/*
 * Keeps one heap-allocated record per LibraryState object and turns raw handles into pointers to
 * entries in its arrays. Create must succeed before Get yields the record; both handle checks go
 * through Get, so they fail once Destroy has run. The record owns the profile buffers and the open
 * VCD files, which Destroy releases before the record itself.
 */
#include "profiles/library_state.h"
#include "common/trace_messages.h"

#include <cstdlib>
#include <cstring>

#include "common/check_words.h"
#include "common/result_codes.h"
#include "platform/trace.h"

namespace profiles {

using namespace ostrel;

namespace {

// A handle names an entry only when it is the exact address of one: inside
// the array and on an entry boundary.
template <typename Entry, std::size_t N>
bool IsEntryAddress(const void* handle, const Entry (&entries)[N]) {
    const auto first = reinterpret_cast<uintptr_t>(&entries[0]);
    const auto h = reinterpret_cast<uintptr_t>(handle);
    // Tested first, because the unsigned subtraction below would wrap for a lower address.
    if (h < first) return false;
    const uintptr_t offset = h - first;
    // With 100-byte entries and N = 4, offset 200 names entry 2, 250 fails the remainder and 400
    // is past the end.
    return offset / sizeof(Entry) < N && offset % sizeof(Entry) == 0;
}

template <typename Entry, std::size_t N>
int32_t ValidateHandle(const LibraryState& state, const void* handle, Entry** out, Entry (MYSTUFF::*entries)[N], uint32_t checkWord,
                       const char* noRecordText, const char* badHandleText, const char* badSignatureText) {
    if (out == nullptr) return kCheckWord;
    *out = nullptr;
    PMYSTUFF stuff = nullptr;
    if (int32_t r = state.Get(&stuff); r != kOk) {
        Trace("%s", noRecordText);
        return r;
    }
    // The address must be proved before the signature is read, since a stray handle may point at
    // unreadable memory.
    if (!IsEntryAddress(handle, stuff->*entries)) {
        Trace("%s", badHandleText);
        return kPointer;
    }
    Entry* entry = static_cast<Entry*>(const_cast<void*>(handle));
    if (entry->signature != checkWord) {
        Trace("%s", badSignatureText);
        return kCheckWord;
    }
    *out = entry;
    return kOk;
}

}  // namespace

void LibraryState::Create() {
    if (record_ != nullptr) return;
    // Zeroed memory means no profiles and no open files, so Destroy works on a fresh record. If
    // allocation fails, record_ stays null and Get returns kNoRecord.
    auto* stuff = static_cast<PMYSTUFF>(std::calloc(1, sizeof(MYSTUFF)));
    if (stuff == nullptr) return;
    stuff->signature = kSigMyStuff;
    record_ = stuff;
}

void LibraryState::Destroy() {
    if (record_ == nullptr) return;
    FreeProfiles(record_);
    ReleaseVcdFiles(record_);  // the files stay on disk
    std::free(record_);
    record_ = nullptr;
}

int32_t LibraryState::Get(PMYSTUFF* out) const {
    if (record_ == nullptr) return kNoRecord;
    if (record_->signature != kSigMyStuff) {
        TraceText(TraceFormat(TraceId::kRecordCorrupted));
        return kCheckWord;
    }
    *out = record_;
    return kOk;
}

int32_t ValidateProfileHandle(const LibraryState& state, const void* handle, PROFILEINFO** out) {
    return ValidateHandle(state, handle, out, &MYSTUFF::profiles, kSigProfile, TraceFormat(TraceId::kProfileNoRecord),
                          TraceFormat(TraceId::kBadProfileHandle), TraceFormat(TraceId::kBadProfileSignature));
}

int32_t ValidateVcdHandle(const LibraryState& state, const void* handle, VCDINFO** out) {
    return ValidateHandle(state, handle, out, &MYSTUFF::vcds, kSigVcd, TraceFormat(TraceId::kVcdNoRecord),
                          TraceFormat(TraceId::kBadVcdHandle), TraceFormat(TraceId::kBadVcdSignature));
}

void FreeProfiles(MYSTUFF* stuff) {
    for (uint32_t i = 0; i < stuff->numProfiles; ++i) {
        PROFILEINFO& entry = stuff->profiles[i];
        // An entry without findData has nothing to free and is left as it is.
        if (entry.findData == nullptr) continue;
        std::free(entry.findData);
        std::memset(&entry, 0, sizeof entry);
    }
    stuff->numProfiles = 0;
}

void ReleaseVcdFiles(MYSTUFF* stuff) {
    for (platform::FileHandle& file : stuff->vcdFiles) {
        if (file != 0 && file != platform::kInvalidFile) platform::CloseFile(file);
        // Zero marks the slot as empty, so a second call doesn't close the same handle again.
        file = 0;
    }
}

}  // namespace profiles
