#include "devicelink/dlp_reader.h"

#include <cstring>

#include "common/byte_order.h"
#include "common/check_words.h"
#include "platform/trace.h"

namespace devicelink {

using namespace ostrel;

namespace {

constexpr uint32_t kTagCountAt = 128;
constexpr uint32_t kTagTableAt = 132;
constexpr uint32_t kTagEntrySize = 12;
constexpr uint32_t kColorSpaceAt = 20;  // in a device link: the output colour space
constexpr uint64_t kLargestPosition = 0x7FFFFFFFu;  // a move of 2^31 or more fails

struct ReaderState {
    platform::FileHandle source = platform::kInvalidFile;
    uint32_t tagBase = 0;          // file position of the tag data; reads count from it
    uint32_t headerOffset = 0;     // file position of the ICC header
    uint32_t headerBytes = 0;      // how much of the header block the file filled
    unsigned char header[kHeaderBlockSize];
    unsigned char table[kTableBufferSize];
};

ReaderState g_reader;

void TraceNotFound() { Trace(" A2B0/mft2 Tags not found in DLP file\n"); }

// The eight bytes at header-relative position pos (fewer at the end of the
// file), from the header block when they lie inside it and from the file
// otherwise: room for the five four-byte positions that may hold 'mft2'.
uint32_t BytesAt(uint64_t pos, unsigned char (&bytes)[8]) {
    if (pos + 8 <= g_reader.headerBytes) {
        std::memcpy(bytes, g_reader.header + pos, 8);
        return 8;
    }
    uint32_t got = 0;
    const uint64_t at = uint64_t(g_reader.headerOffset) + pos;
    if (at + 4 > kLargestPosition || !platform::SeekFile(g_reader.source, uint32_t(at)) ||
        !platform::ReadFromFile(g_reader.source, bytes, 8, &got))
        return 0;
    return got;
}

bool IsColorModelChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
}

}  // namespace

unsigned char* TableBuffer() { return g_reader.table; }

bool LocateLut16(platform::FileHandle source, uint32_t headerOffset) {
    g_reader.source = source;
    g_reader.headerOffset = headerOffset;
    g_reader.tagBase = headerOffset;
    g_reader.headerBytes = 0;
    // A block the file does not fill must not keep an earlier file's bytes.
    std::memset(g_reader.header, 0, sizeof g_reader.header);
    if (!platform::SeekFile(source, headerOffset)) {
        Trace("Error %d setting DLP file ptr: %X\n", int(platform::LastError()), headerOffset);
        return false;
    }
    if (!platform::ReadFromFile(source, g_reader.header, kHeaderBlockSize, &g_reader.headerBytes)) {
        Trace("Error %d reading DLP file ptr: %X cnt: %X\n", int(platform::LastError()), headerOffset,
              kHeaderBlockSize);
        return false;
    }

    // The tag table: only entries wholly inside the bytes read are examined.
    const uint32_t count = g_reader.headerBytes >= kTagTableAt ? LoadBE32(g_reader.header + kTagCountAt) : 0;
    bool found = false;
    uint32_t recorded = 0;
    for (uint64_t k = 0; k < count && kTagTableAt + (k + 1) * kTagEntrySize <= g_reader.headerBytes; ++k) {
        const unsigned char* entry = g_reader.header + kTagTableAt + k * kTagEntrySize;
        if (LoadBE32(entry) == kIccA2B0) {
            recorded = LoadBE32(entry + 4);
            found = true;
            break;
        }
    }
    if (!found) {
        TraceNotFound();
        return false;
    }
    // The data starts at the recorded offset rounded down to a multiple of 4,
    // or at one of the four bytes after it.
    const uint64_t rounded = recorded & ~uint32_t(3);
    unsigned char bytes[8] = {};
    const uint32_t got = BytesAt(rounded, bytes);
    for (uint32_t k = 0; k + 4 <= got; ++k) {
        if (LoadBE32(bytes + k) == kIccMft2) {
            g_reader.tagBase = uint32_t(headerOffset + rounded + k);
            return true;
        }
    }
    TraceNotFound();
    return false;
}

int ReadDLPAt(void* buffer, uint32_t offset, uint32_t count) {
    const uint64_t position = uint64_t(g_reader.tagBase) + offset;
    if (position > kLargestPosition || !platform::SeekFile(g_reader.source, uint32_t(position))) {
        Trace("Error %d setting DLP file ptr: %X\n", int(platform::LastError()), uint32_t(position));
        return 1;
    }
    uint32_t got = 0;
    if (!platform::ReadFromFile(g_reader.source, buffer, count, &got)) {
        Trace("Error %d reading DLP file ptr: %X cnt: %X\n", int(platform::LastError()), uint32_t(position), count);
        return 1;
    }
    return 0;
}

bool ReadLut16Info(Lut16Info* info) {
    std::memset(info, 0, sizeof *info);
    std::memset(g_reader.table, 0, kLut16HeaderSize);
    if (ReadDLPAt(g_reader.table, 0, kLut16HeaderSize) != 0) return false;
    const unsigned char* t = g_reader.table;

    std::memcpy(info->colorModel, g_reader.header + kColorSpaceAt, 4);
    info->colorModel[4] = '\0';
    for (int k = 0; k < 4; ++k) {
        if (!IsColorModelChar(info->colorModel[k])) {
            Trace("Bad colour model in DLP file\n");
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
    const uint64_t end = uint64_t(g_reader.tagBase) + kLut16HeaderSize + 2 * (uint64_t(i) * n + clut + uint64_t(o) * m);
    sane = sane && end <= kLargestPosition;
    // Every table must end inside the file: its last byte must be there.
    unsigned char last = 0;
    uint32_t got = 0;
    sane = sane && platform::SeekFile(g_reader.source, uint32_t(end - 1)) &&
           platform::ReadFromFile(g_reader.source, &last, 1, &got) && got == 1;
    if (!sane) {
        Trace("Bad lut16 table in DLP file\n");
        return false;
    }
    info->inputChannels = int(i);
    info->outputChannels = int(o);
    info->gridPoints = int(g);
    info->inputEntries = int(n);
    info->outputEntries = int(m);
    info->clutEntries = int(clut);
    info->inputTablesAt = int(kLut16HeaderSize);
    info->clutAt = int(kLut16HeaderSize + 2 * i * n);
    info->outputTablesAt = int(kLut16HeaderSize + 2 * (uint64_t(i) * n + clut));
    return true;
}

double SampleCurve(const unsigned char* table, int entries, int i, int samples) {
    const double x = double(uint32_t(entries - 1) * uint32_t(i)) / double(samples - 1);
    const int e = int(x);
    const double f = x - e;
    const double y0 = LoadBE16(table + 2 * e);
    const double y1 = e < entries - 1 ? double(LoadBE16(table + 2 * (e + 1))) : y0;
    return (y1 - y0) * f + y0;
}

}  // namespace devicelink
