// The VCD's text, in order:
//
//   \r%%Source: <the VCD's own path>\r
//   \r/rynvcd 8 dict def\r ... rynvcd begin\r        the prologue: a dictionary, procedures
//   /e1 [\r <16 lines of 16 numbers> ] def\r ...     each input curve, 256 samples in thousandths
//   /d1 [\r ... ] def\r ...                          each output curve, likewise
//   <</DeviceRenderingInfo ... /SourceColorModel /<model>\r
//   /Encode [{... /e1 ...}\r ...]\r/Decode [{... /d1 ...}\r ...]\r
//   /PrimaryInterpolationTableWidth <o> /PrimaryInterpolationTableSize [ <g> ...]\r
//   /PrimaryInterpolationTable [<\r <hex lines> >\r ...]>> put >>setpagedevice end\r
//
// The colour table is one hexadecimal string per grid point of the first
// input, the high byte of each entry, 80 entries a line.
#include "icc/vcd_emitter.h"

#include <cstdio>
#include <cstring>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace icc {

namespace {

constexpr int kCurveSamples = 256;
constexpr int kCurveLines = 16;
constexpr int kSamplesPerLine = kCurveSamples / kCurveLines;
// 1000 / 65535 as this literal, which is one unit in the last place off the
// quotient: every VCD's numbers were rounded with it.
constexpr double kThousandthsPerStep = 0.015259021896696423;
constexpr int kEntriesPerClutLine = 80;
constexpr uint32_t kClutLineBytes = 2 * kEntriesPerClutLine;
// The CLUT is read a whole number of lines at a time, through the table buffer.
constexpr uint32_t kClutChunkBytes = kTableBufferSize / kClutLineBytes * kClutLineBytes;

const char* const kPrologue[] = {
    "\r/rynvcd 8 dict def\r",
    "/rynvcdp1 {dup 0 exch 2 copy {2 sub put 1 add 2 copy} forall pop pop pop /ASCII85Decode filter} bind def\r",
    "/rynvcdp2 {get exch 255 mul round cvi 2 mul 2 copy 1 add get 3 1 roll get 256 mul add 65535 div} bind def\r",
    "/rynvcdrp {readstring pop} bind def /rynvcdsd {string def} bind def\r",
    "rynvcd begin\r",
};

// " %3d": a blank, then t right-aligned in three columns (1000 takes four).
char* PutNumber(char* p, int t) {
    *p++ = ' ';
    if (t >= 1000) {
        *p++ = char('0' + t / 1000);
        t %= 1000;
        *p++ = char('0' + t / 100);
        *p++ = char('0' + t / 10 % 10);
        *p++ = char('0' + t % 10);
        return p;
    }
    p[0] = t >= 100 ? char('0' + t / 100) : ' ';
    p[1] = t >= 10 ? char('0' + t / 10 % 10) : ' ';
    p[2] = char('0' + t % 10);
    return p + 3;
}

// Writes the high byte of each of count big-endian 16-bit entries as two
// lower-case hexadecimal digits, high digit first (entry 0xABxx gives "ab").
// With SSE2, eight entries at a time: in each little-endian 16-bit lane the
// entry's high byte is the low byte, whose two nibbles become the lane's two
// output bytes, then digits.
void WriteHighBytesAsHex(const unsigned char* entries, uint32_t count, char* out) {
    uint32_t j = 0;
#if defined(__SSE2__)
    const __m128i nibble = _mm_set1_epi16(0x000F);
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i letterGap = _mm_set1_epi8('a' - '0' - 10);
    for (; j + 8 <= count; j += 8) {
        const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + 2 * j));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(lanes, 4), nibble);
        const __m128i low = _mm_and_si128(lanes, nibble);
        const __m128i nibbles = _mm_or_si128(high, _mm_slli_epi16(low, 8));
        const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, nine), letterGap);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j), _mm_add_epi8(_mm_add_epi8(nibbles, zero), letters));
    }
#endif
    const auto digit = [](unsigned n) { return char(n < 10 ? '0' + n : 'a' - 10 + n); };
    for (; j < count; ++j) {
        const unsigned high = entries[2 * j];
        out[2 * j] = digit(high >> 4);
        out[2 * j + 1] = digit(high & 15u);
    }
}

}  // namespace

void VcdEmitter::Flush() {
    if (used_ > 0) sink_.Write(gathered_, used_);
    used_ = 0;
}

void VcdEmitter::Put(const void* bytes, uint32_t length) {
    if (length > kGatherSize - used_) {
        Flush();
        if (length >= kGatherSize) {
            sink_.Write(bytes, length);
            return;
        }
    }
    std::memcpy(gathered_ + used_, bytes, length);
    used_ += length;
}

void VcdEmitter::PutText(const char* text) { Put(text, uint32_t(std::strlen(text))); }

template <typename... Args>
void VcdEmitter::PutFormatted(const char* format, Args... args) {
    std::snprintf(line_, sizeof line_, format, args...);
    PutText(line_);
}

// Room for length bytes (at most a line) at the end of what is gathered,
// written in place and then committed.
char* VcdEmitter::Reserve(uint32_t length) {
    if (length > kGatherSize - used_) Flush();
    return gathered_ + used_;
}

// The "%%Source: " comment with the VCD's path. A carriage return or line feed
// in the path (a POSIX name may hold them) becomes '?', so that the rest of
// the path can never start a line of PostScript.
void VcdEmitter::EmitSourceLine(const char* vcdPath) {
    constexpr char kHead[] = "\r%%Source: ";
    char* p = line_;
    std::memcpy(p, kHead, sizeof kHead - 1);
    p += sizeof kHead - 1;
    for (const char* c = vcdPath; *c != '\0' && p < line_ + kLineSize - 2; ++c) *p++ = (*c == '\r' || *c == '\n') ? '?' : *c;
    *p++ = '\r';
    *p = '\0';
    PutText(line_);
}

void VcdEmitter::EmitCurve(const unsigned char* table, int entries, int number) {
    PutFormatted(number > 0 ? "/e%d [\r" : "/d%d [\r", number > 0 ? number : -number);
    constexpr uint32_t kLongestCurveLine = kSamplesPerLine * 5 + 1;
    for (int line = 0; line < kCurveLines; ++line) {
        char* const start = Reserve(kLongestCurveLine);
        char* p = start;
        for (int s = kSamplesPerLine * line; s < kSamplesPerLine * (line + 1); ++s) {
            const double v = SampleCurve(table, entries, s, kCurveSamples);
            p = PutNumber(p, int(v * kThousandthsPerStep + 0.5));  // thousandths, halves up
        }
        *p++ = '\r';
        Commit(uint32_t(p - start));
    }
    Put("] def\r", 6);
}

uint64_t ClutTextSize(const Lut16Info& info) {
    const uint64_t perString = uint64_t(info.clutEntries) / uint64_t(info.gridPoints);
    const uint64_t lines = (perString + kEntriesPerClutLine - 1) / kEntriesPerClutLine;
    return uint64_t(info.gridPoints) * (2 + 2 * perString + lines + 2);  // "<\r", digits, line ends, ">\r"
}

uint64_t VcdTextSize(const char* vcdPath, const Lut16Info& info, LinkReader& reader) {
    CountingSink counted;
    const auto emitter = std::make_unique<VcdEmitter>(counted);  // 65 KB: never on the stack
    emitter->clutLeftOut_ = true;
    emitter->Emit(vcdPath, info, reader);
    return counted.bytes() + ClutTextSize(info);
}

void VcdEmitter::EmitClut(const Lut16Info& info, LinkReader& reader) {
    if (clutLeftOut_) return;
    const uint32_t perString = uint32_t(info.clutEntries / info.gridPoints);
    uint32_t position = uint32_t(info.clutAt);
    for (int point = 0; point < info.gridPoints; ++point) {
        Put("<\r", 2);
        uint32_t left = 2 * perString;
        while (left > 0) {
            const uint32_t chunk = left < kClutChunkBytes ? left : kClutChunkBytes;
            const unsigned char* bytes = reader.ReadTable(position, chunk);
            for (uint32_t at = 0; at < chunk; at += kClutLineBytes) {
                // A line is written straight into the gathered text: two
                // digits for the high byte of each entry, and a carriage return.
                const uint32_t lineBytes = chunk - at < kClutLineBytes ? chunk - at : kClutLineBytes;
                char* const line = Reserve(lineBytes + 1);
                WriteHighBytesAsHex(bytes + at, lineBytes / 2, line);
                line[lineBytes] = '\r';
                Commit(lineBytes + 1);
            }
            position += chunk;
            left -= chunk;
        }
        Put(">\r", 2);
    }
}

void VcdEmitter::EmitBody(const Lut16Info& info, LinkReader& reader) {
    for (const char* text : kPrologue) PutText(text);

    const uint32_t n = uint32_t(info.inputEntries);
    const uint32_t m = uint32_t(info.outputEntries);
    for (int k = 0; k < info.inputChannels; ++k)
        EmitCurve(reader.ReadTable(uint32_t(info.inputTablesAt) + 2 * uint32_t(k) * n, 2 * n), int(n), k + 1);
    for (int k = 0; k < info.outputChannels; ++k)
        EmitCurve(reader.ReadTable(uint32_t(info.outputTablesAt) + 2 * uint32_t(k) * m, 2 * m), int(m), -(k + 1));

    PutFormatted("<</DeviceRenderingInfo currentpagedevice 1 index get 1 dict copy dup /VirtualColorDevice "
                 "<</Type 2 /SourceColorModel /%s\r/Encode [",
                 info.colorModel);
    for (int k = 1; k <= info.inputChannels; ++k) PutFormatted("{rynvcd /e%d get exch 255 mul round cvi get .001 mul}\r", k);
    PutText("]\r/Decode [");
    for (int k = 1; k <= info.outputChannels; ++k) PutFormatted("{rynvcd /d%d get exch 255 mul round cvi get .001 mul}\r", k);
    PutFormatted("]\r/PrimaryInterpolationTableWidth %d /PrimaryInterpolationTableSize [", info.outputChannels);
    std::snprintf(line_, sizeof line_, " %d", info.gridPoints);
    for (int k = 0; k < info.inputChannels; ++k) PutText(line_);
    PutText("]\r/PrimaryInterpolationTable [");
    EmitClut(info, reader);
    PutText("]>> put >>setpagedevice end\r");
}

void VcdEmitter::Emit(const char* vcdPath, const Lut16Info& info, LinkReader& reader) {
    EmitSourceLine(vcdPath);
    EmitBody(info, reader);
    Flush();
}

}  // namespace icc
