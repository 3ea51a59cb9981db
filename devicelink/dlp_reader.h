// Device-link reader: finds the lut16 ('mft2') table of an ICC device link's
// 'A2B0' tag and reads it piece by piece. The file is never read whole: the
// reader keeps one open file, its header block and one table buffer, all
// process-wide and fixed in size.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace devicelink {

constexpr uint32_t kHeaderBlockSize = 1024;
constexpr uint32_t kTableBufferSize = 8192;  // 4096 entries: the largest lut16 curve table
constexpr uint32_t kLut16HeaderSize = 52;

// The counts of a lut16 table and where its parts start, relative to the tag.
struct Lut16Info {
    char colorModel[5];  // header bytes 20 to 23 (the output colour space), terminated
    int inputChannels;   // i
    int outputChannels;  // o
    int gridPoints;      // g
    int inputEntries;    // n
    int outputEntries;   // m
    int clutEntries;     // g^i * o
    int inputTablesAt;
    int clutAt;
    int outputTablesAt;
};

// Binds the source file and locates the lut16 data of its 'A2B0' tag. The
// ICC header starts at headerOffset (0, or 128 behind a prefix block); tag
// offsets count from it. Traces and fails when the tag is not found.
bool LocateLut16(platform::FileHandle source, uint32_t headerOffset);

// Reads count bytes at tag offset into buffer: 0 on success (a read that
// stops at the end of the file included), 1 on failure, traced.
int ReadDLPAt(void* buffer, uint32_t offset, uint32_t count);

// Reads the 52-byte lut16 header and checks its counts: 1 to 15 channels each
// way, at least 2 grid points, 2 to 4096 entries per curve table, and every
// table inside the file. False, traced, when the table cannot be used; the
// colour model must be letters, digits and blanks.
bool ReadLut16Info(Lut16Info* info);

// Sample i of samples evenly spaced samples of a curve of entries big-endian
// 16-bit values, interpolated linearly; between 0 and 65535.
double SampleCurve(const unsigned char* table, int entries, int i, int samples);

// The process-wide table buffer that the reads fill.
unsigned char* TableBuffer();

}  // namespace devicelink
