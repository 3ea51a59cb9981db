#include "colour/reader_table.h"

#include <algorithm>

#include "common/byte_order.h"

namespace colour {

namespace {

constexpr uint32_t kMatrixAt = 12;  // nine s15Fixed16Number values, row by row

// count big-endian 16-bit values from offset (relative to the tag) into out,
// a table buffer at a time.
void ReadValues(icc::LinkReader& reader, uint64_t offset, std::size_t count, uint16_t* out) {
    constexpr std::size_t kPerRead = icc::kTableBufferSize / 2;
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(kPerRead, count - done);
        // ReadInfo has checked that every table ends inside the file, below 2^31.
        const unsigned char* bytes = reader.ReadTable(uint32_t(offset + 2 * done), uint32_t(2 * n));
        for (std::size_t k = 0; k < n; ++k) out[done + k] = ostrel::LoadBE16(bytes + 2 * k);
        done += n;
    }
}

}  // namespace

Lut16Table ReadTable(icc::LinkReader& reader, const icc::Lut16Info& info, uint32_t inputSpace, uint32_t outputSpace) {
    Lut16Table t;
    t.inputs = info.inputChannels;
    t.outputs = info.outputChannels;
    t.grid = info.gridPoints;
    t.inputEntries = info.inputEntries;
    t.outputEntries = info.outputEntries;
    t.inputSpace = inputSpace;
    t.outputSpace = outputSpace;

    const unsigned char* matrix = reader.ReadTable(kMatrixAt, 4 * 9);
    for (std::size_t k = 0; k < 9; ++k) t.matrix[k] = int32_t(ostrel::LoadBE32(matrix + 4 * k));

    t.inputCurves.resize(std::size_t(t.inputs) * std::size_t(t.inputEntries));
    t.clut.resize(std::size_t(uint32_t(info.clutEntries)));
    t.outputCurves.resize(std::size_t(t.outputs) * std::size_t(t.outputEntries));
    ReadValues(reader, uint32_t(info.inputTablesAt), t.inputCurves.size(), t.inputCurves.data());
    ReadValues(reader, uint32_t(info.clutAt), t.clut.size(), t.clut.data());
    ReadValues(reader, uint32_t(info.outputTablesAt), t.outputCurves.size(), t.outputCurves.data());
    return t;
}

}  // namespace colour
