/*
 * Assembles synthetic ICC profiles in memory, with numbers stored most significant byte first. The
 * Put functions append to a buffer, the tag builders use them to make tag bodies, and AddTag
 * collects those bodies. Build then lays them out, writes the header and the tag table into the
 * space kept at the front, and adds any prefix last. Values go in as given, so damaged profiles
 * can be made as easily as good ones.
 */
#include "support/icc_writer.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

void PutU8(Bytes& b, uint8_t v) { b.push_back(v); }
void PutU16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void PutU32(Bytes& b, uint32_t v) {
    PutU16(b, uint16_t(v >> 16));
    PutU16(b, uint16_t(v));
}
// Copies exactly four bytes and no terminator, so s must have at least four that can be read.
void PutSig(Bytes& b, const char* s) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(s[i]));
}

Bytes TextDescription(const std::string& text) {
    Bytes b;
    PutSig(b, "desc");
    PutU32(b, 0);
    // The length counts the terminator: the text "d" is recorded as 2.
    PutU32(b, uint32_t(text.size() + 1));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    // Unicode and ScriptCode parts, empty.
    PutU32(b, 0);
    PutU32(b, 0);
    PutU16(b, 0);
    PutU8(b, 0);
    b.insert(b.end(), 67, 0);
    return b;
}

Bytes MultiLocalized(const std::string& text) {
    Bytes b;
    PutSig(b, "mluc");
    PutU32(b, 0);
    PutU32(b, 1);   // records
    PutU32(b, 12);  // record size
    PutSig(b, "enUS");
    PutU32(b, uint32_t(text.size() * 2));
    // The text starts 28 bytes into the tag: 16 bytes of fixed fields and one 12-byte record. Its
    // length is in bytes, two per character, so "v4 text" is recorded as 14.
    PutU32(b, 28);
    for (char c : text) PutU16(b, uint16_t(uint8_t(c)));
    return b;
}

Lut16 Lut16::Make(uint8_t inputs, uint8_t outputs, uint8_t grid, uint16_t inputEntries, uint16_t outputEntries) {
    Lut16 lut;
    lut.inputs = inputs;
    lut.outputs = outputs;
    lut.grid = grid;
    lut.inputEntries = inputEntries;
    lut.outputEntries = outputEntries;
    for (int c = 0; c < inputs; ++c) {
        // A rising ramp; three entries give 0, 32767 and 65535. Dividing by entries - 1 means a
        // table needs at least two entries, and the same goes for the falling output ramp below.
        for (int k = 0; k < inputEntries; ++k) lut.inputTables.push_back(uint16_t(65535 * k / (inputEntries - 1)));
    }
    // One value per output for each grid point: 4 inputs, 3 outputs and a grid of 9 give 3 * 9^4 =
    // 19683 values.
    std::size_t clutSize = outputs;
    for (int c = 0; c < inputs; ++c) clutSize *= grid;
    // Scattered but repeatable values, so that neighbours differ clearly: entry 0 is 0 and entry 1
    // is 28403.
    for (std::size_t k = 0; k < clutSize; ++k) lut.clut.push_back(uint16_t((k * 2654435761u) >> 7));
    for (int c = 0; c < outputs; ++c) {
        for (int k = 0; k < outputEntries; ++k)
            lut.outputTables.push_back(uint16_t(65535 - 65535 * k / (outputEntries - 1)));
    }
    return lut;
}

Bytes Lut16::Build() const {
    Bytes b;
    PutSig(b, type);
    PutU32(b, 0);
    PutU8(b, inputs);
    PutU8(b, outputs);
    PutU8(b, grid);
    PutU8(b, 0);
    // k % 4 == 0 picks elements 0, 4 and 8, the diagonal of the 3 by 3 matrix; 0x00010000 is 1.0
    // in 16.16 fixed point.
    for (int k = 0; k < 9; ++k) PutU32(b, (k % 4 == 0) ? 0x00010000u : 0);  // identity matrix
    PutU16(b, inputEntries);
    PutU16(b, outputEntries);
    for (uint16_t v : inputTables) PutU16(b, v);
    for (uint16_t v : clut) PutU16(b, v);
    for (uint16_t v : outputTables) PutU16(b, v);
    return b;
}

IccWriter DeviceLink(const Lut16& lut, const char* inputSpace, const char* outputSpace) {
    IccWriter w;
    w.Class("link").ColorSpace(inputSpace).Pcs(outputSpace).Desc("Test device link").AddTag("A2B0", lut.Build());
    return w;
}

// A repeated signature becomes a further entry. The order of calls gives a tag the index by which
// Build matches placed and recorded offsets.
IccWriter& IccWriter::AddTag(const char* sig, Bytes data) {
    tags_.push_back({sig, std::move(data)});
    return *this;
}

Bytes IccWriter::Build() const {
    // Header, tag count and 12 bytes per table entry; with two tags the data starts at 156.
    const std::size_t tableEnd = 128 + 4 + 12 * tags_.size();
    std::vector<uint32_t> offsets(tags_.size(), 0);
    Bytes body(tableEnd, 0);

    std::vector<std::size_t> order = order_;
    if (order.empty()) {
        for (std::size_t i = 0; i < tags_.size(); ++i) order.push_back(i);
    }
    // A given order may leave tags out; such a tag keeps offset 0 and its data is not written.
    for (std::size_t k : order) {
        // Rounds up to a multiple of 4, for example 157 to 160. A placed offset replaces this and
        // may overlap earlier data, which is then overwritten.
        uint32_t at = uint32_t((body.size() + 3) & ~std::size_t(3));
        for (const At& p : placed_) {
            if (p.tag == k) at = p.offset;
        }
        if (body.size() < at + tags_[k].data.size()) body.resize(at + tags_[k].data.size(), 0);
        if (!tags_[k].data.empty())  // an empty tag's data has no address to copy from
            std::memcpy(body.data() + at, tags_[k].data.data(), tags_[k].data.size());
        offsets[k] = at;
    }

    Bytes header;
    // The size covers the profile without its prefix, and the offsets likewise count from the
    // header, not from the start of the file.
    PutU32(header, uint32_t(body.size()));
    PutSig(header, "none");
    header.insert(header.end(), version_.begin(), version_.end());
    PutSig(header, class_.c_str());
    PutSig(header, colorSpace_.c_str());
    PutSig(header, pcs_.c_str());
    header.insert(header.end(), 12, 0);  // date
    PutSig(header, magic_.c_str());
    header.insert(header.end(), 12, 0);  // platform, flags, manufacturer
    PutU32(header, model_);
    PutU32(header, uint32_t(attributes_ >> 32));
    PutU32(header, uint32_t(attributes_));
    header.resize(128, 0);
    std::memcpy(body.data(), header.data(), 128);

    Bytes table;
    // Only the number is replaced by a claimed count. The entries written still match the real
    // tags, so the table fits the space kept for it.
    PutU32(table, hasClaimedCount_ ? claimedCount_ : uint32_t(tags_.size()));
    for (std::size_t k = 0; k < tags_.size(); ++k) {
        // A recorded offset changes what the table says, while the data stays where it was laid
        // out.
        uint32_t recorded = offsets[k];
        for (const At& r : recorded_) {
            if (r.tag == k) recorded = r.offset;
        }
        PutSig(table, tags_[k].sig.c_str());
        PutU32(table, recorded);
        PutU32(table, uint32_t(tags_[k].data.size()));
    }
    std::memcpy(body.data() + 128, table.data(), table.size());

    Bytes file(prefix_, 0x50);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened gives empty bytes and no exception, unlike WriteFile.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
