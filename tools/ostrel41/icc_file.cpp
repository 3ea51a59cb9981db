/*
 * Reads ICC files through bounded reads and decodes their big-endian numbers byte by byte or with
 * a swap. JudgeHeader settles where the header starts; ReadLut16 builds on that verdict, follows
 * the tag table to the description and the 'A2B0' data, checks the counts and fills a Lut16. Its
 * position methods then give the places from which ReadCurve can load curves. Offsets in the tag
 * table count from the header, so the header's position is added to each, whereas Lut16::tagAt
 * already counts from the start of the file.
 */
#include "icc_file.h"

#include <cerrno>
#include <climits>
#include <cstring>

namespace icc {

namespace {

// Puts the first character in the top byte, so that the result compares equal to Load32 of the
// same four bytes: "acsp" gives 0x61637370. The array type admits only literals of four
// characters.
constexpr uint32_t Sig(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

constexpr uint64_t kHeaderSize = 128;
constexpr uint64_t kPrefixSize = 128;  // a block some files carry in front of the header
constexpr uint64_t kVersionAt = 8;
constexpr uint64_t kClassAt = 12;
constexpr uint64_t kInputSpaceAt = 16;
constexpr uint64_t kOutputSpaceAt = 20;
constexpr uint64_t kSignatureAt = 36;
constexpr uint64_t kTagCountAt = 128;
constexpr uint64_t kTagTableAt = 132;
// An entry is signature, offset and size, four bytes each.
constexpr uint64_t kTagEntrySize = 12;
// The library reads the tag table from a 1024-byte block at the header and
// examines only the entries wholly inside it.
constexpr uint64_t kHeaderBlockSize = 1024;
constexpr uint32_t kLowestVersion = 2;
constexpr uint64_t kLut16HeaderSize = 52;
constexpr uint64_t kLut16EntriesAt = 48;
constexpr uint32_t kMostChannels = 15;
constexpr uint32_t kFewestGridPoints = 2;
constexpr uint32_t kFewestEntries = 2;
constexpr uint32_t kMostEntries = 4096;
constexpr uint64_t kLargestPosition = 0x7FFFFFFF;  // the library reads no file past 2^31 bytes
constexpr uint64_t kLongestDescription = 4096;
constexpr uint64_t kDescTextAt = 12;  // textDescriptionType: signature, reserved, count, text
constexpr uint64_t kMlucRecordsAt = 16;

constexpr uint32_t kAcsp = Sig("acsp");
constexpr uint32_t kPrtr = Sig("prtr");
constexpr uint32_t kLink = Sig("link");
constexpr uint32_t kDesc = Sig("desc");
constexpr uint32_t kMluc = Sig("mluc");
constexpr uint32_t kA2B0 = Sig("A2B0");
constexpr uint32_t kMft2 = Sig("mft2");
// Classes the library rejects at once, without a second look behind a prefix.
constexpr uint32_t kOtherClasses[] = {Sig("abst"), Sig("mntr"), Sig("nmcl"), Sig("scnr"), Sig("spac")};

// memcpy allows p to be unaligned; the swap turns the file's big-endian order into the host's.
uint32_t Load32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return v;
#else
    return __builtin_bswap32(v);
#endif
}

// Spelled-out ranges do not depend on the locale as isalnum does. The space is needed for padded
// names such as "RGB ".
bool IsColorModelChar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
}

// The tag's position and size, from the tag table of the header at headerAt.
bool FindTag(const File& file, uint64_t headerAt, uint32_t signature, uint64_t* offset, uint64_t* size) {
    uint32_t count = 0;
    if (!file.Read32(headerAt + kTagCountAt, &count)) return false;
    // The block's limit bounds the loop whatever count the file claims: 132 + 74 * 12 = 1020 still
    // fits in 1024, so at most 74 entries are examined.
    for (uint64_t k = 0; k < count && kTagTableAt + (k + 1) * kTagEntrySize <= kHeaderBlockSize; ++k) {
        unsigned char entry[kTagEntrySize];
        if (!file.Read(headerAt + kTagTableAt + k * kTagEntrySize, entry, sizeof entry)) return false;
        // The first entry with the signature wins over later duplicates. Its offset and size are
        // handed on as recorded, so callers rely on File::Read to check them against the file.
        if (Load32(entry) == signature) {
            *offset = Load32(entry + 4);
            *size = Load32(entry + 8);
            return true;
        }
    }
    return false;
}

std::string Utf16BeToUtf8(const std::vector<unsigned char>& bytes) {
    std::string out;
    // An odd last byte is ignored.
    for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) {
        uint32_t cp = uint32_t(bytes[k]) << 8 | bytes[k + 1];
        if (cp >= 0xD800 && cp <= 0xDBFF && k + 3 < bytes.size()) {
            const uint32_t low = uint32_t(bytes[k + 2]) << 8 | bytes[k + 3];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // A surrogate pair makes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600. The extra step of 2 skips the low half.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                k += 2;
            }
        }
        if (cp == 0) break;
        // Surrogates still here had no partner and have no valid UTF-8 form, so the replacement
        // character stands in for them.
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            // For example, U+00E9 becomes the bytes C3 A9.
            out += char(0xC0 | cp >> 6), out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | cp >> 12), out += char(0x80 | (cp >> 6 & 0x3F)), out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | cp >> 18), out += char(0x80 | (cp >> 12 & 0x3F)), out += char(0x80 | (cp >> 6 & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// The profile's description: the text of a 'desc' tag of type 'desc', or the
// first record of one of type 'mluc'; empty when there is none.
std::string Description(const File& file, uint64_t headerAt) {
    uint64_t offset = 0, size = 0;
    if (!FindTag(file, headerAt, kDesc, &offset, &size) || size < kDescTextAt) return "";
    // The recorded size comes from the file, so it is capped before it sets the size of the
    // buffer. The check above keeps it at 12 or more, which the type field and the subtraction
    // below need.
    size = size < kLongestDescription ? size : kLongestDescription;
    std::vector<unsigned char> data(size);
    if (!file.Read(headerAt + offset, data.data(), size)) return "";
    const uint32_t type = Load32(data.data());
    if (type == kDesc) {
        const auto* text = reinterpret_cast<const char*>(data.data() + kDescTextAt);
        // The text ends at its terminator or, lacking one, at the end of the buffer.
        return std::string(text, strnlen(text, size - kDescTextAt));
    }
    if (type == kMluc && size >= kMlucRecordsAt + kTagEntrySize) {
        // In a record, the length in bytes and the offset from the start of the tag data follow
        // four bytes of language and country.
        const uint64_t length = Load32(data.data() + kMlucRecordsAt + 4);
        const uint64_t at = Load32(data.data() + kMlucRecordsAt + 8);
        // Testing the offset first keeps size - at from wrapping. A string that reaches beyond the
        // capped data gives no description.
        if (at <= size && length <= size - at)
            return Utf16BeToUtf8(std::vector<unsigned char>(data.begin() + long(at), data.begin() + long(at + length)));
    }
    return "";
}

}  // namespace

File::File(const std::string& path) {
    errno = 0;
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
        openError_ = errno;
        return;
    }
    // The size by seeking to the end; a directory or device gives none.
    if (std::fseek(file_, 0, SEEK_END) == 0) {
        const long end = std::ftell(file_);
        // ftell returns -1 on failure; the size then stays 0 and every read of one byte or more is
        // refused.
        size_ = end > 0 ? uint64_t(end) : 0;
    }
}

File::~File() {
    if (file_ != nullptr) std::fclose(file_);
}

bool File::Read(uint64_t offset, void* buffer, uint64_t count) const {
    // The order matters: only once offset <= size_ is known can size_ - offset not wrap. With a
    // size of 100, four bytes at 96 pass and four at 97 do not.
    if (file_ == nullptr || offset > size_ || count > size_ - offset) return false;
    if (count == 0) return true;
    // long has 32 bits on some platforms, so the offset is checked before the cast. Each read
    // seeks for itself and depends on no earlier position.
    if (offset > uint64_t(LONG_MAX) || std::fseek(file_, long(offset), SEEK_SET) != 0) return false;
    return std::fread(buffer, 1, std::size_t(count), file_) == count;
}

bool File::Read32(uint64_t offset, uint32_t* value) const {
    unsigned char bytes[4];
    if (!Read(offset, bytes, sizeof bytes)) return false;
    *value = Load32(bytes);
    return true;
}

bool File::Read16(uint64_t offset, uint16_t* value) const {
    unsigned char bytes[2];
    if (!Read(offset, bytes, sizeof bytes)) return false;
    *value = uint16_t(bytes[0] << 8 | bytes[1]);
    return true;
}

HeaderVerdict JudgeHeader(const File& file) {
    HeaderVerdict verdict;
    if (!file.open()) {
        verdict.reason = std::string("cannot be read: ") + std::strerror(file.openError());
        return verdict;
    }
    std::string firstTry;  // why the header at offset 0 did not do
    for (const uint64_t at : {uint64_t(0), kPrefixSize}) {
        unsigned char header[kHeaderSize];
        if (!file.Read(at, header, sizeof header)) {
            // When the second try finds the file too short, the first try's finding is the more
            // useful one. A 200-byte file with a bad signature is reported for that signature, as
            // a header at 128 would need 256 bytes.
            verdict.reason = firstTry.empty() ? "too short for an ICC header" : firstTry;
            return verdict;
        }
        // The version is taken as the library takes it: four bytes, little-endian.
        const uint32_t version = uint32_t(header[kVersionAt]) | uint32_t(header[kVersionAt + 1]) << 8 |
                                 uint32_t(header[kVersionAt + 2]) << 16 | uint32_t(header[kVersionAt + 3]) << 24;
        const uint32_t cls = Load32(header + kClassAt);
        if (version < kLowestVersion) {
            firstTry = "unreadable header: no ICC version 2 or later";
        } else if (Load32(header + kSignatureAt) != kAcsp) {
            firstTry = "unreadable header: no ICC signature";
        } else if (cls == kPrtr || cls == kLink) {
            verdict.accepted = true;
            verdict.headerAt = at;
            verdict.deviceClass = cls;
            return verdict;
        } else {
            // An unlisted class may just be prefix bytes that happen to look like a header, so the
            // loop goes on to offset 128; a listed one ends the search.
            firstTry = "not a printer profile or device link (class '" + SignatureText(cls) + "')";
            for (uint32_t other : kOtherClasses) {
                if (cls == other) {
                    verdict.reason = firstTry;
                    return verdict;
                }
            }
        }
    }
    verdict.reason = firstTry;
    return verdict;
}

// The tables follow the 52-byte header without gaps: input curves, colour table, output curves,
// two bytes a value. With 3 inputs of 256 entries, the second input curve is at tagAt + 52 + 512
// and the colour table at tagAt + 52 + 1536. The products are taken in 64 bits.
uint64_t Lut16::InputTableAt(uint32_t k) const { return tagAt + kLut16HeaderSize + 2 * uint64_t(k) * inputEntries; }
// One past the last input curve is where the colour table begins.
uint64_t Lut16::ClutAt() const { return InputTableAt(inputs); }
uint64_t Lut16::OutputTableAt(uint32_t k) const { return ClutAt() + 2 * clutEntries + 2 * uint64_t(k) * outputEntries; }

// On false, lut may be partly filled and must not be used.
bool ReadLut16(const File& file, Lut16* lut, std::string* reason) {
    const HeaderVerdict verdict = JudgeHeader(file);
    if (!verdict.accepted) {
        *reason = verdict.reason;
        return false;
    }
    if (verdict.deviceClass != kLink) {
        *reason = "not a device link (class '" + SignatureText(verdict.deviceClass) + "')";
        return false;
    }
    const uint64_t h = verdict.headerAt;
    lut->headerAt = h;
    unsigned char space[4];
    file.Read32(h + kInputSpaceAt, &lut->inputSpace);
    if (!file.Read(h + kOutputSpaceAt, space, sizeof space)) return false;
    lut->outputSpace = Load32(space);
    for (unsigned char c : space) {
        if (!IsColorModelChar(c)) {
            *reason = "its output colour space is not a colour model name";
            return false;
        }
    }
    lut->description = Description(file, h);

    // The 'A2B0' data starts at its recorded offset rounded down to a
    // multiple of 4, or at one of the four bytes after it, as the library
    // looks for it.
    uint64_t offset = 0, size = 0;
    if (!FindTag(file, h, kA2B0, &offset, &size)) {
        *reason = "no 'A2B0' tag";
        return false;
    }
    // For example, a recorded offset of 418 rounds down to 416, and positions 416 to 420 are
    // tried. A position outside the file just fails its read and the search goes on.
    const uint64_t rounded = offset & ~uint64_t(3);
    bool found = false;
    for (uint64_t k = 0; k <= 4 && !found; ++k) {
        uint32_t type = 0;
        if (file.Read32(h + rounded + k, &type) && type == kMft2) {
            lut->tagAt = h + rounded + k;
            found = true;
        }
    }
    if (!found) {
        *reason = "its 'A2B0' tag is not a lut16 ('mft2') table";
        return false;
    }
    unsigned char head[kLut16HeaderSize];
    if (!file.Read(lut->tagAt, head, sizeof head)) {
        *reason = "the file ends inside the lut16 header";
        return false;
    }
    lut->inputs = head[8];
    lut->outputs = head[9];
    lut->grid = head[10];
    lut->inputEntries = uint32_t(head[kLut16EntriesAt] << 8 | head[kLut16EntriesAt + 1]);
    lut->outputEntries = uint32_t(head[kLut16EntriesAt + 2] << 8 | head[kLut16EntriesAt + 3]);
    // These limits come before the size calculation, which relies on them to stay small.
    const bool counts = lut->inputs >= 1 && lut->inputs <= kMostChannels && lut->outputs >= 1 &&
                        lut->outputs <= kMostChannels && lut->grid >= kFewestGridPoints &&
                        lut->inputEntries >= kFewestEntries && lut->inputEntries <= kMostEntries &&
                        lut->outputEntries >= kFewestEntries && lut->outputEntries <= kMostEntries;
    if (!counts) {
        *reason = "its lut16 counts are out of range";
        return false;
    }
    // grid^inputs * outputs, given up as soon as it could not fit a file.
    uint64_t clut = lut->outputs;
    // The product is at most 0x7FFFFFFF before each step and the grid at most 255, so 64 bits
    // cannot overflow. A grid of 33 with 4 inputs and 4 outputs gives 33^4 * 4 = 4743684.
    for (uint32_t k = 0; k < lut->inputs && clut <= kLargestPosition; ++k) clut *= lut->grid;
    lut->clutEntries = clut;
    // The index one past the last output curve gives the end of all tables. A colour table given
    // up above gets the largest value instead, which the next test refuses.
    const uint64_t end = clut <= kLargestPosition ? lut->OutputTableAt(lut->outputs) : UINT64_MAX;
    if (end > kLargestPosition || end > file.size()) {
        *reason = "its lut16 tables run past the end of the file";
        return false;
    }
    return true;
}

// The curve is left as it was when the read fails.
bool ReadCurve(const File& file, uint64_t offset, uint32_t entries, std::vector<uint16_t>* curve) {
    std::vector<unsigned char> bytes(2 * std::size_t(entries));
    if (!file.Read(offset, bytes.data(), bytes.size())) return false;
    curve->resize(entries);
    for (uint32_t k = 0; k < entries; ++k) (*curve)[k] = uint16_t(bytes[2 * k] << 8 | bytes[2 * k + 1]);
    return true;
}

std::string SignatureText(uint32_t signature) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((signature >> shift) & 0xFF);
        // Where char is signed, bytes from 0x80 are negative and fail the first test; where it is
        // unsigned, they fail the second. One such byte turns the whole signature into
        // hexadecimal.
        if (c < 0x20 || c > 0x7E) {
            char hex[12];
            std::snprintf(hex, sizeof hex, "0x%08X", signature);
            return hex;
        }
        text += c;
    }
    return text;
}

}  // namespace icc
