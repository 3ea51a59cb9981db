/*
 * Finds and checks the parts of an ICC profile through a Source that reads at a position.
 * FindHeader settles where the header is, and ReadDescription uses FindTag and DescriptionText to
 * fetch the 'desc' text. A LinkReader must first succeed in Locate, which finds the 'mft2' data
 * and sets tagBase_; ReadAt, ReadTable and ReadInfo count their offsets from there. SampleCurve
 * then interpolates in the 16-bit curve tables. Failures of a LinkReader are reported through its
 * events object.
 */
#include "icc/icc_reader.h"

#include <cstring>
#include <initializer_list>

#include "common/byte_order.h"
#include "common/check_words.h"

namespace icc {

using namespace ostrel;

namespace {

constexpr uint32_t kTagTableAt = kHeaderSize;  // the count, then the entries
constexpr uint32_t kTagTableBlock = 1024;
constexpr uint32_t kLongestDescription = 4096;
constexpr uint32_t kDescTextAt = 12;  // signature, reserved word, count, then the text

bool IsColorModelChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
}

}  // namespace

ReadResult MemorySource::ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t* got) {
    *got = 0;
    // Only a position beyond kLargestPosition is an error. One past the end of the data gives kOk
    // with no bytes, so callers must check got as well as the result.
    if (position > kLargestPosition) return ReadResult::kSeekFailed;
    if (position < size_) {
        const std::size_t available = size_ - std::size_t(position);
        *got = uint32_t(available < count ? available : count);
        std::memcpy(buffer, bytes_ + position, *got);
    }
    return ReadResult::kOk;
}

Header ReadHeader(const unsigned char (&bytes)[kHeaderSize]) {
    Header h{};
    std::memcpy(&h.version, bytes + offsetof(HeaderLayout, version), 4);  // little-endian on purpose
    h.deviceClass = LoadBE32(bytes + offsetof(HeaderLayout, deviceClass));
    h.colorSpace = LoadBE32(bytes + offsetof(HeaderLayout, colorSpace));
    h.connectionSpace = LoadBE32(bytes + offsetof(HeaderLayout, connectionSpace));
    h.signature = LoadBE32(bytes + offsetof(HeaderLayout, signature));
    h.model = LoadBE32(bytes + offsetof(HeaderLayout, model));
    h.attributes = Swap64(bytes + offsetof(HeaderLayout, attributes));
    return h;
}

// Tries the header at the start of the source, then behind a prefix of kPrefixSize bytes. An old
// version, a missing signature or an unlisted class leads on to the second position; any other
// outcome ends the search. Each try is recorded, and the last one holds the result.
HeaderSearch FindHeader(Source& source) {
    // Classes left out at once, at either position.
    constexpr uint32_t kLeftOut[] = {FourCC("abst"), FourCC("mntr"), FourCC("nmcl"), FourCC("scnr"), FourCC("spac")};
    HeaderSearch search;
    for (uint32_t position : {0u, kPrefixSize}) {
        HeaderTry& t = search.tries[search.count++];
        t.position = position;
        unsigned char bytes[kHeaderSize];
        uint32_t got = 0;
        t.read = source.ReadAt(position, bytes, kHeaderSize, &got);
        if (t.read != ReadResult::kOk) {
            t.check = HeaderCheck::kUnread;
            break;
        }
        if (got < kHeaderSize) {
            // A source too short for a header here has even fewer bytes at the later position, so
            // trying on is pointless.
            t.check = HeaderCheck::kTooShort;
            break;
        }
        t.header = ReadHeader(bytes);
        // The version was copied without a swap, so on a little-endian machine the file's first
        // version byte is the lowest: 02 40 00 00 is 0x4002 and passes, 01 00 00 00 is 1 and does
        // not.
        if (t.header.version < 2) {
            t.check = HeaderCheck::kOldVersion;
        } else if (t.header.signature != kIccAcsp) {
            t.check = HeaderCheck::kNoSignature;
        } else if (t.header.deviceClass == kIccPrinter || t.header.deviceClass == kIccLink) {
            t.check = HeaderCheck::kAccepted;
            break;
        } else {
            t.check = HeaderCheck::kOtherClass;
            for (uint32_t c : kLeftOut) {
                if (t.header.deviceClass == c) t.check = HeaderCheck::kClassLeftOut;
            }
            if (t.check == HeaderCheck::kClassLeftOut) break;
        }
    }
    return search;
}

// Searches a big-endian tag count and the entries after it. With kLast a later duplicate
// overwrites an earlier one; entry is untouched when nothing matches.
bool FindTag(const unsigned char* table, uint32_t length, uint32_t signature, TagPick pick, TagEntry* entry) {
    if (length < 4) return false;
    const uint32_t count = LoadBE32(table);
    bool found = false;
    // The count comes from the file, so length limits the loop too: 1024 bytes hold at most 85
    // entries of 12 bytes. The 64-bit k keeps a huge count from wrapping the product.
    for (uint64_t k = 0; k < count && 4 + (k + 1) * kTagEntrySize <= length; ++k) {
        const unsigned char* e = table + 4 + k * kTagEntrySize;
        if (LoadBE32(e) != signature) continue;
        entry->offset = LoadBE32(e + 4);
        entry->size = LoadBE32(e + 8);
        found = true;
        if (pick == TagPick::kFirst) break;
    }
    return found;
}

// Copies up to the first NUL, the end of the bytes read or room - 1 characters, without consulting
// the tag's own count word. room must be at least 1 for the terminator. A tag with its signature
// but no text gives an empty string and true.
bool DescriptionText(const unsigned char* data, uint32_t got, char* text, std::size_t room) {
    if (got < 4 || LoadBE32(data) != kIccDesc) return false;
    const uint32_t available = got > kDescTextAt ? got - kDescTextAt : 0;
    const char* from = reinterpret_cast<const char*>(data + kDescTextAt);
    std::size_t n = 0;
    while (n < available && n + 1 < room && from[n] != '\0') ++n;
    std::memcpy(text, from, n);
    text[n] = '\0';
    return true;
}

bool ReadDescription(Source& source, uint32_t headerAt, char* text, std::size_t room) {
    unsigned char work[kLongestDescription];
    uint32_t got = 0;
    if (source.ReadAt(uint64_t(headerAt) + kTagTableAt, work, kTagTableBlock, &got) != ReadResult::kOk) return false;
    TagEntry desc;
    // The entry is copied out of work here, which lets the next read reuse the buffer.
    if (!FindTag(work, got, kIccDesc, TagPick::kLast, &desc) || desc.size == 0) return false;
    // Tag offsets count from the header, so the header's own position is added, in 64 bits to
    // avoid wrapping.
    const uint64_t at = uint64_t(desc.offset) + headerAt;
    const uint32_t want = desc.size < kLongestDescription ? desc.size : kLongestDescription;
    if (source.ReadAt(at, work, want, &got) != ReadResult::kOk) return false;
    return DescriptionText(work, got, text, room);
}

// The eight bytes at header-relative position pos (fewer at the end of the
// file), from the header block when they lie inside it and from the source
// otherwise: room for the five four-byte positions that may hold 'mft2'.
uint32_t LinkReader::BytesAt(uint64_t pos, unsigned char (&bytes)[8]) {
    if (pos + 8 <= headerBytes_) {
        std::memcpy(bytes, header_ + pos, 8);
        return 8;
    }
    uint32_t got = 0;
    const uint64_t at = uint64_t(headerOffset_) + pos;
    // A failed read raises no event here; it returns 0 bytes, and Locate then reports that no
    // lut16 was found.
    if (at + 4 > kLargestPosition || source_.ReadAt(at, bytes, 8, &got) != ReadResult::kOk) return 0;
    return got;
}

// Resets the state left by an earlier call, so one reader can locate again at another header.
bool LinkReader::Locate(uint32_t headerOffset) {
    cutShort_ = false;
    headerOffset_ = headerOffset;
    tagBase_ = headerOffset;
    headerBytes_ = 0;
    std::memset(header_, 0, sizeof header_);
    switch (source_.ReadAt(headerOffset, header_, kHeaderBlockSize, &headerBytes_)) {
        case ReadResult::kSeekFailed: return events_.SeekFailed(headerOffset), false;
        case ReadResult::kReadFailed: return events_.ReadFailed(headerOffset, kHeaderBlockSize), false;
        case ReadResult::kOk: break;
    }
    // The tag table: only entries wholly inside the bytes read are examined.
    TagEntry a2b0;
    // The length test must come first: the subtraction after it is unsigned and would wrap for a
    // short block.
    if (headerBytes_ < kTagTableAt ||
        !FindTag(header_ + kTagTableAt, headerBytes_ - kTagTableAt, kIccA2B0, TagPick::kFirst, &a2b0)) {
        events_.Lut16NotFound();
        return false;
    }
    // The data starts at the recorded offset rounded down to a multiple of 4,
    // or at one of the four bytes after it.
    const uint64_t rounded = a2b0.offset & ~uint32_t(3);
    unsigned char bytes[8] = {};
    const uint32_t got = BytesAt(rounded, bytes);
    // Eight bytes give k from 0 to 4: a recorded offset of 486 is rounded to 484, and 484 to 488
    // are tried. Fewer than four bytes give no try.
    for (uint32_t k = 0; k + 4 <= got; ++k) {
        if (LoadBE32(bytes + k) == kIccMft2) {
            tagBase_ = uint32_t(headerOffset + rounded + k);
            return true;
        }
    }
    events_.Lut16NotFound();
    return false;
}

// A short read still returns true, so the caller must compare got with count.
bool LinkReader::ReadAt(void* buffer, uint32_t offset, uint32_t count, uint32_t* got) {
    const uint64_t position = uint64_t(tagBase_) + offset;
    *got = 0;
    switch (source_.ReadAt(position, buffer, count, got)) {
        case ReadResult::kSeekFailed: return events_.SeekFailed(uint32_t(position)), false;
        case ReadResult::kReadFailed: return events_.ReadFailed(uint32_t(position), count), false;
        case ReadResult::kOk: break;
    }
    return true;
}

// Returns the reader's own buffer, which the next ReadTable or ReadInfo overwrites. Bytes that
// could not be read are zero. count is not checked here and must fit table_.
const unsigned char* LinkReader::ReadTable(uint32_t offset, uint32_t count) {
    uint32_t got = 0;
    if (!ReadAt(table_, offset, count, &got)) {
        std::memset(table_, 0, count);
    } else if (got < count) {
        // Never the bytes of an earlier read in place of the missing ones.
        std::memset(table_ + got, 0, count - got);
        cutShort_ = true;
        events_.CutShort(tagBase_ + offset, count, got);
    }
    return table_;
}

bool LinkReader::ReadInfo(Lut16Info* info) {
    std::memset(info, 0, sizeof *info);
    // Fields that a short read leaves out are then zero instead of bytes from an earlier table.
    std::memset(table_, 0, kLut16HeaderSize);
    uint32_t headerGot = 0;  // a short lut16 header fails the end check below
    if (!ReadAt(table_, 0, kLut16HeaderSize, &headerGot)) return false;
    const unsigned char* t = table_;

    // The model name is the header's connection space, taken as raw bytes from the block that
    // Locate read.
    std::memcpy(info->colorModel, header_ + offsetof(HeaderLayout, connectionSpace), 4);
    info->colorModel[4] = '\0';
    for (int k = 0; k < 4; ++k) {
        if (!IsColorModelChar(info->colorModel[k])) {
            events_.BadColorModel();
            return false;
        }
    }

    const uint32_t i = t[8], o = t[9], g = t[10];
    const uint32_t n = LoadBE16(t + 48), m = LoadBE16(t + 50);
    bool sane = i >= 1 && i <= 15 && o >= 1 && o <= 15 && g >= 2 && n >= 2 && n <= 4096 && m >= 2 && m <= 4096;
    // g^i * o in 64 bits, given up as soon as it could not fit a file.
    uint64_t clut = o;
    for (uint32_t k = 0; sane && k < i; ++k) {
        clut *= g;
        sane = clut <= kLargestPosition;
    }
    // Input curves, grid and output curves follow the header as two-byte numbers. With 4 inputs, 3
    // outputs, 17 grid points and 256 entries per curve, the grid has 17^4 * 3 = 250563 numbers,
    // and the tables take 2 * (1024 + 250563 + 768) = 504710 bytes.
    const uint64_t end = uint64_t(tagBase_) + kLut16HeaderSize + 2 * (uint64_t(i) * n + clut + uint64_t(o) * m);
    sane = sane && end <= kLargestPosition;
    // Every table must end inside the file: its last byte must be there.
    unsigned char last = 0;
    uint32_t got = 0;
    // Reading past the end may succeed with no bytes, so got must be 1 as well.
    sane = sane && source_.ReadAt(end - 1, &last, 1, &got) == ReadResult::kOk && got == 1;
    if (!sane) {
        events_.BadLut16();
        return false;
    }
    info->inputChannels = int(i);
    info->outputChannels = int(o);
    info->gridPoints = int(g);
    info->inputEntries = int(n);
    info->outputEntries = int(m);
    info->clutEntries = int(clut);
    info->inputTablesAt = int(kLut16HeaderSize);
    // These offsets count from tagBase_, as ReadAt and ReadTable expect. In the example above the
    // grid starts 2048 bytes after the lut16 header and the output curves 503174 bytes after it.
    info->clutAt = int(kLut16HeaderSize + 2 * i * n);
    info->outputTablesAt = int(kLut16HeaderSize + 2 * (uint64_t(i) * n + clut));
    return true;
}

// Gives sample i of samples spread evenly over the curve, interpolating linearly between entries.
// samples must be at least 2, and i lie in 0 to samples - 1. With 5 entries and 9 samples, sample
// 3 falls at 4 * 3 / 8 = 1.5, halfway between entries 1 and 2.
double SampleCurve(const unsigned char* table, int entries, int i, int samples) {
    const double x = double(uint32_t(entries - 1) * uint32_t(i)) / double(samples - 1);
    const int e = int(x);
    const double f = x - e;
    const double y0 = LoadBE16(table + 2 * e);
    // The last sample falls exactly on the last entry, which has no successor; using y0 avoids
    // reading past the table.
    const double y1 = e < entries - 1 ? double(LoadBE16(table + 2 * (e + 1))) : y0;
    return (y1 - y0) * f + y0;
}

}  // namespace icc
