#include "devicelink/vcd_writer.h"

#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/trace.h"

namespace devicelink {

namespace {

constexpr uint32_t kSinkSize = 65536;
constexpr uint32_t kLineSize = 1024;
constexpr int kCurveSamples = 256;
constexpr int kEntriesPerClutLine = 80;
constexpr uint32_t kClutLineBytes = 2 * kEntriesPerClutLine;
// The CLUT is read a whole number of lines at a time, through the table buffer.
constexpr uint32_t kClutChunkBytes = kTableBufferSize / kClutLineBytes * kClutLineBytes;

// The writer's fixed buffers, owned here and nowhere else: the sink that
// gathers the text for the file, and the line in which a formatted text is
// assembled.
struct WriterState {
    platform::FileHandle file = platform::kInvalidFile;
    uint32_t used = 0;
    bool failed = false;  // a write failed or fell short: the file is not the text
    char buffer[kSinkSize];
    char line[kLineSize];
};
WriterState g_writer;

const char* const kPrologue[] = {
    "\r/rynvcd 8 dict def\r",
    "/rynvcdp1 {dup 0 exch 2 copy {2 sub put 1 add 2 copy} forall pop pop pop /ASCII85Decode filter} bind def\r",
    "/rynvcdp2 {get exch 255 mul round cvi 2 mul 2 copy 1 add get 3 1 roll get 256 mul add 65535 div} bind def\r",
    "/rynvcdrp {readstring pop} bind def /rynvcdsd {string def} bind def\r",
    "rynvcd begin\r",
};

// Writes to the file until the first failure; after it the text is lost
// anyway, so the rest is dropped without another write or trace.
void WriteOut(const void* bytes, uint32_t length) {
    if (g_writer.failed) return;
    uint32_t written = 0;
    const bool ok = platform::WriteToFile(g_writer.file, bytes, length, &written);
    if (!ok) ostrel::Trace("Error %d writing to VCD file\n", int(platform::LastError()));
    g_writer.failed = !ok || written != length;
}

// Formats one line into the line buffer and emits it.
template <typename... Args>
void EmitFormatted(const char* format, Args... args) {
    std::snprintf(g_writer.line, sizeof g_writer.line, format, args...);
    EmitString(g_writer.line);
}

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

// The "%%Source: " comment with the VCD's path. A carriage return or line feed
// in the path (a POSIX name may hold them) becomes '?', so that the rest of
// the path can never start a line of PostScript.
void EmitSourceLine(const char* vcdPath) {
    constexpr char kHead[] = "\r%%Source: ";
    char* p = g_writer.line;
    std::memcpy(p, kHead, sizeof kHead - 1);
    p += sizeof kHead - 1;
    for (const char* c = vcdPath; *c != '\0' && p < g_writer.line + kLineSize - 2; ++c) *p++ = (*c == '\r' || *c == '\n') ? '?' : *c;
    *p++ = '\r';
    *p = '\0';
    EmitString(g_writer.line);
}

// Reads count bytes at tag offset into the table buffer; a failed read has
// been traced and leaves zeros, so the text is completed with them.
void ReadTable(uint32_t offset, uint32_t count) {
    if (ReadDLPAt(TableBuffer(), offset, count) != 0) std::memset(TableBuffer(), 0, count);
}

// Room for length bytes at the end of the sink's buffer, written in place and
// then committed; length is at most a line.
char* ReserveInSink(uint32_t length) {
    if (length > kSinkSize - g_writer.used) FlushVcdSink();
    return g_writer.buffer + g_writer.used;
}

void CommitToSink(uint32_t length) { g_writer.used += length; }

}  // namespace

void BindVcdSink(platform::FileHandle vcd) {
    g_writer.file = vcd;
    g_writer.used = 0;
    g_writer.failed = false;
}

void VcdSink(const void* bytes, uint32_t length) {
    if (length > kSinkSize - g_writer.used) {
        FlushVcdSink();
        if (length >= kSinkSize) {
            WriteOut(bytes, length);
            return;
        }
    }
    std::memcpy(g_writer.buffer + g_writer.used, bytes, length);
    g_writer.used += length;
}

void EmitString(const char* text) { VcdSink(text, uint32_t(std::strlen(text))); }

bool FlushVcdSink() {
    if (g_writer.used > 0) WriteOut(g_writer.buffer, g_writer.used);
    g_writer.used = 0;
    return !g_writer.failed;
}

void WriteCurveTable(int entries, int number) {
    EmitFormatted(number > 0 ? "/e%d [\r" : "/d%d [\r", number > 0 ? number : -number);
    const unsigned char* table = TableBuffer();
    constexpr uint32_t kLongestCurveLine = 16 * 5 + 1;
    for (int line = 0; line < 16; ++line) {
        char* const start = ReserveInSink(kLongestCurveLine);
        char* p = start;
        for (int s = 16 * line; s < 16 * line + 16; ++s) {
            const double v = SampleCurve(table, entries, s, kCurveSamples);
            p = PutNumber(p, int(v * 0.015259021896696423 + 0.5));  // thousandths, halves up
        }
        *p++ = '\r';
        CommitToSink(uint32_t(p - start));
    }
    VcdSink("] def\r", 6);
}

void WriteHexClut(const Lut16Info& info) {
    const uint32_t perString = uint32_t(info.clutEntries / info.gridPoints);
    uint32_t position = uint32_t(info.clutAt);
    for (int point = 0; point < info.gridPoints; ++point) {
        VcdSink("<\r", 2);
        uint32_t left = 2 * perString;
        while (left > 0) {
            const uint32_t chunk = left < kClutChunkBytes ? left : kClutChunkBytes;
            ReadTable(position, chunk);
            const unsigned char* bytes = TableBuffer();
            for (uint32_t at = 0; at < chunk; at += kClutLineBytes) {
                // A line is written straight into the sink: two digits for the
                // high byte of each entry, and a carriage return.
                const uint32_t lineBytes = chunk - at < kClutLineBytes ? chunk - at : kClutLineBytes;
                char* const line = ReserveInSink(lineBytes + 1);
                WriteHighBytesAsHex(bytes + at, lineBytes / 2, line);
                line[lineBytes] = '\r';
                CommitToSink(lineBytes + 1);
            }
            position += chunk;
            left -= chunk;
        }
        VcdSink(">\r", 2);
    }
}

void WriteVCD(const Lut16Info& info) {
    for (const char* text : kPrologue) EmitString(text);

    const uint32_t n = uint32_t(info.inputEntries);
    const uint32_t m = uint32_t(info.outputEntries);
    for (int k = 0; k < info.inputChannels; ++k) {
        ReadTable(uint32_t(info.inputTablesAt) + 2 * uint32_t(k) * n, 2 * n);
        WriteCurveTable(int(n), k + 1);
    }
    for (int k = 0; k < info.outputChannels; ++k) {
        ReadTable(uint32_t(info.outputTablesAt) + 2 * uint32_t(k) * m, 2 * m);
        WriteCurveTable(int(m), -(k + 1));
    }

    EmitFormatted("<</DeviceRenderingInfo currentpagedevice 1 index get 1 dict copy dup /VirtualColorDevice "
                  "<</Type 2 /SourceColorModel /%s\r/Encode [",
                  info.colorModel);
    for (int k = 1; k <= info.inputChannels; ++k)
        EmitFormatted("{rynvcd /e%d get exch 255 mul round cvi get .001 mul}\r", k);
    EmitString("]\r/Decode [");
    for (int k = 1; k <= info.outputChannels; ++k)
        EmitFormatted("{rynvcd /d%d get exch 255 mul round cvi get .001 mul}\r", k);
    EmitFormatted("]\r/PrimaryInterpolationTableWidth %d /PrimaryInterpolationTableSize [", info.outputChannels);
    std::snprintf(g_writer.line, sizeof g_writer.line, " %d", info.gridPoints);
    for (int k = 0; k < info.inputChannels; ++k) EmitString(g_writer.line);
    EmitString("]\r/PrimaryInterpolationTable [");
    WriteHexClut(info);
    EmitString("]>> put >>setpagedevice end\r");
}

bool TranslateDLPFile(const char* vcdPath, platform::FileHandle source, platform::FileHandle vcd,
                      uint32_t headerOffset) {
    BindVcdSink(vcd);
    if (!LocateLut16(source, headerOffset)) return false;
    Lut16Info info;
    if (!ReadLut16Info(&info)) return false;
    EmitSourceLine(vcdPath);
    WriteVCD(info);
    return FlushVcdSink();
}

}  // namespace devicelink
