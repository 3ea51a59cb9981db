// The tool's own small reader of ICC files, for `profiles --all` and
// `inspect`. It reads a file piece by piece: every offset and count is checked
// against the file's size in 64-bit arithmetic before a read, and numbers are
// loaded through memcpy and a byte swap. It follows the rules CLRINFO41
// applies, so that what it says agrees with what the library does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace icc {

// One open file, read only inside its size.
class File {
public:
    explicit File(const std::string& path);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool open() const { return file_ != nullptr; }
    int openError() const { return openError_; }
    uint64_t size() const { return size_; }

    // count bytes at offset; false when they are not all inside the file.
    bool Read(uint64_t offset, void* buffer, uint64_t count) const;
    bool Read32(uint64_t offset, uint32_t* value) const;
    bool Read16(uint64_t offset, uint16_t* value) const;

private:
    std::FILE* file_ = nullptr;
    int openError_ = 0;
    uint64_t size_ = 0;
};

// Why the catalogue takes or leaves a file, judged as the library judges it:
// an ICC header at offset 0, or at 128 behind a prefix block.
struct HeaderVerdict {
    bool accepted = false;    // a printer profile or device link
    uint64_t headerAt = 0;    // where the accepted header starts
    uint32_t deviceClass = 0;
    std::string reason;       // for a file left out: what a user can act on
};
HeaderVerdict JudgeHeader(const File& file);

// The lut16 table of a device link's 'A2B0' tag.
struct Lut16 {
    uint64_t headerAt = 0;
    uint32_t inputSpace = 0;   // header bytes 16 to 19
    uint32_t outputSpace = 0;  // header bytes 20 to 23, the VCD's colour model
    std::string description;
    uint64_t tagAt = 0;        // file position of the lut16 data
    uint32_t inputs = 0, outputs = 0, grid = 0, inputEntries = 0, outputEntries = 0;
    uint64_t clutEntries = 0;  // grid^inputs * outputs

    uint64_t InputTableAt(uint32_t k) const;
    uint64_t ClutAt() const;
    uint64_t OutputTableAt(uint32_t k) const;
};

// Reads the header, the description and the lut16 counts, checked as the
// library checks them. False with a reason when the file holds no usable
// table.
bool ReadLut16(const File& file, Lut16* lut, std::string* reason);

// A curve table of entries 16-bit values at offset.
bool ReadCurve(const File& file, uint64_t offset, uint32_t entries, std::vector<uint16_t>* curve);

// A signature as its four characters ("CMYK", "RGB "), or hexadecimal when
// they are not printable.
std::string SignatureText(uint32_t signature);

}  // namespace icc
