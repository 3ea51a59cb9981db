// A small ICC profile writer for test fixtures: a header, a tag table and tag
// data, with knobs for the faults the readers must survive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// Big-endian appenders.
void PutU8(Bytes& b, uint8_t v);
void PutU16(Bytes& b, uint16_t v);
void PutU32(Bytes& b, uint32_t v);
void PutSig(Bytes& b, const char* fourChars);

// textDescriptionType: 'desc', reserved, ASCII count, the text and its zero.
Bytes TextDescription(const std::string& text);
// multiLocalizedUnicodeType with one English record (a 'desc' of ICC version 4).
Bytes MultiLocalized(const std::string& text);

// lut16Type ('mft2') data with counts written as given, so that hostile
// counts can be made; the tables are written as given too.
struct Lut16 {
    uint8_t inputs = 3;
    uint8_t outputs = 4;
    uint8_t grid = 2;
    uint16_t inputEntries = 2;
    uint16_t outputEntries = 2;
    std::vector<uint16_t> inputTables;   // inputs * inputEntries values
    std::vector<uint16_t> clut;          // grid^inputs * outputs values
    std::vector<uint16_t> outputTables;  // outputs * outputEntries values
    const char* type = "mft2";

    // A consistent table: linear curves, and CLUT values that differ from
    // entry to entry.
    static Lut16 Make(uint8_t inputs, uint8_t outputs, uint8_t grid, uint16_t inputEntries = 256,
                      uint16_t outputEntries = 256);
    Bytes Build() const;
};

// A device link whose 'A2B0' tag holds the given lut16 data.
class IccWriter;
IccWriter DeviceLink(const Lut16& lut, const char* inputSpace = "RGB ", const char* outputSpace = "CMYK");

class IccWriter {
public:
    IccWriter& Class(const char* sig) { class_ = sig; return *this; }
    IccWriter& ColorSpace(const char* sig) { colorSpace_ = sig; return *this; }
    IccWriter& Pcs(const char* sig) { pcs_ = sig; return *this; }
    IccWriter& Magic(const char* sig) { magic_ = sig; return *this; }
    // The four version bytes 8 to 11 as they stand in the file.
    IccWriter& VersionBytes(uint8_t b8, uint8_t b9, uint8_t b10, uint8_t b11) {
        version_ = {b8, b9, b10, b11};
        return *this;
    }
    IccWriter& Model(uint32_t v) { model_ = v; return *this; }
    IccWriter& Attributes(uint64_t v) { attributes_ = v; return *this; }
    // Bytes of filler before the header (a 128-byte prefix block).
    IccWriter& Prefix(std::size_t n) { prefix_ = n; return *this; }

    // Adds a tag; its data is laid out after the tag table in the order added,
    // each piece starting on a multiple of 4, unless DataOrder says otherwise.
    IccWriter& AddTag(const char* sig, Bytes data);
    IccWriter& Desc(const std::string& text) { return AddTag("desc", TextDescription(text)); }
    // Lays the tag data out in this order of tag indexes (the table keeps its order).
    IccWriter& DataOrder(std::vector<std::size_t> order) { order_ = std::move(order); return *this; }
    // Places tag k's data at this offset from the header (the table records it).
    IccWriter& PlaceAt(std::size_t tag, uint32_t offset) { placed_.push_back({tag, offset}); return *this; }
    // Records an offset in the table other than where the data stands.
    IccWriter& RecordOffset(std::size_t tag, uint32_t offset) { recorded_.push_back({tag, offset}); return *this; }
    // Claims a tag count other than the number of entries written.
    IccWriter& ClaimTagCount(uint32_t n) { claimedCount_ = n; hasClaimedCount_ = true; return *this; }

    Bytes Build() const;

private:
    struct Tag {
        std::string sig;
        Bytes data;
    };
    struct At {
        std::size_t tag;
        uint32_t offset;
    };
    std::string class_ = "prtr";
    std::string colorSpace_ = "CMYK";
    std::string pcs_ = "Lab ";
    std::string magic_ = "acsp";
    std::vector<uint8_t> version_ = {2, 0x10, 0, 0};
    uint32_t model_ = 0;
    uint64_t attributes_ = 0;
    std::size_t prefix_ = 0;
    std::vector<Tag> tags_;
    std::vector<std::size_t> order_;
    std::vector<At> placed_;
    std::vector<At> recorded_;
    uint32_t claimedCount_ = 0;
    bool hasClaimedCount_ = false;
};

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

}  // namespace testsupport
