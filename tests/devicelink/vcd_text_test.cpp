// The VCD text, byte by byte: the parts that the printer reads.
#include <cstring>
#include <string>
#include <vector>

#include "icc/icc_reader.h"
#include "icc/vcd_emitter.h"
#include "devicelink/translation_support.h"
#include "support/icc_writer.h"

namespace {

using testsupport::Bytes;
using testsupport::DeviceLink;
using testsupport::Lut16;

// Translates small generated links, or emits their VCD text straight from memory, and compares the
// result with expected text, line layout and sizes. Most cases go through the fixture's Translate
// and ReadBack, then cut the text at carriage returns with Lines, or pick one curve array out of
// it with CurveLines. Text after the last carriage return counts as a line, but a closing carriage
// return adds no empty one. The SampleCurve and size cases call the icc code directly and need no
// catalogue.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '\r') {
            lines.push_back(text.substr(start, k - start));
            start = k + 1;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The 16 lines of the curve array that follows head.
std::vector<std::string> CurveLines(const std::string& text, const std::string& head) {
    const auto lines = Lines(text);
    // The whole line must equal head, so "/e1 [" finds the array itself and not the Encode items
    // that mention /e1. An unknown head gives an empty list, which callers see as size 0.
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k] == head) return std::vector<std::string>(lines.begin() + long(k) + 1, lines.begin() + long(k) + 17);
    }
    return {};
}

std::string ReadGolden(const std::string& name) {
    const Bytes b = testsupport::ReadFile(std::string(GOLDEN_DIR) + "/" + name);
    return std::string(b.begin(), b.end());
}

TEST_F(Translation, SmallLinkMatchesTheGoldenText) {
    Lut16 lut = Lut16::Make(2, 3, 2, 2, 2);
    // Two inputs on a grid of 2 with three outputs take 2*2*3 = 12 values. Those with a low byte
    // of 0xFF tell truncation from rounding: 0x12FF must print as 12, not 13.
    lut.clut = {0x0000, 0x00FF, 0x0100, 0x12FF, 0xABCD, 0xFFFF, 0x7F00, 0x8000, 0x0001, 0xFE00, 0x5555, 0xAAAA};
    RynPI_VcdHandle vcd = Translate("small.icc", DeviceLink(lut, "RGB ", "CMY ").Build());
    ASSERT_NE(vcd, nullptr);
    std::string text = ReadBack(vcd);
    // The first line names the VCD file itself; the rest is fixed.
    const std::string source = "\r%%Source: " + dir_.LibraryDir() + "small.VCD\r";
    // Must be fatal: if the text were shorter than the source line, the substr call below would
    // throw.
    ASSERT_EQ(text.substr(0, source.size()), source);
    EXPECT_EQ(text.substr(source.size()), ReadGolden("small_link.vcd"));
    EXPECT_EQ(text.find('\n'), std::string::npos) << "carriage returns only";
}

TEST_F(Translation, CurvesAreSampledInThousandths) {
    // Two entries 0 and 65535, 256 entries 257k, and 4096 entries: the same line.
    for (uint16_t n : {2, 256, 4096}) {
        SCOPED_TRACE(n);
        Lut16 lut = Lut16::Make(1, 1, 2, n, 2);
        // A separate name for each count gives each link its own profile and VCD in the shared
        // directory.
        const std::string name = "curve" + std::to_string(n) + ".icc";
        RynPI_VcdHandle vcd = Translate(name, DeviceLink(lut, "GRAY", "GRAY").Build());
        ASSERT_NE(vcd, nullptr);
        const auto lines = CurveLines(ReadBack(vcd), "/e1 [");
        ASSERT_EQ(lines.size(), 16u);
        // Sample i prints as i * 1000 / 255, rounded: sample 1 is 3.92 and prints 4, sample 7 is
        // 27.45 and prints 27.
        EXPECT_EQ(lines[0], "   0   4   8  12  16  20  24  27  31  35  39  43  47  51  55  59");
        EXPECT_EQ(lines[15], " 941 945 949 953 957 961 965 969 973 976 980 984 988 992 996 1000");
        // Sixteen numbers of four columns make 64 characters; the line that holds 1000 needs one
        // more.
        for (const auto& line : lines) EXPECT_TRUE(line.size() == 64 || line.size() == 65) << line;
    }
}

TEST_F(Translation, FallingCurvesFall) {
    Lut16 lut = Lut16::Make(1, 1, 2, 2, 2);  // output curve 65535 down to 0
    RynPI_VcdHandle vcd = Translate("falling.icc", DeviceLink(lut, "GRAY", "GRAY").Build());
    ASSERT_NE(vcd, nullptr);
    const auto lines = CurveLines(ReadBack(vcd), "/d1 [");
    ASSERT_EQ(lines.size(), 16u);
    // The mirror of the rising curve: sample i prints what sample 255 - i prints there, so 1000
    // and its fifth character move to the first line.
    EXPECT_EQ(lines[0], " 1000 996 992 988 984 980 976 973 969 965 961 957 953 949 945 941");
    EXPECT_EQ(lines[15], "  59  55  51  47  43  39  35  31  27  24  20  16  12   8   4   0");
}

TEST(SampleCurve, InterpolatesInDoublePrecision) {
    const unsigned char rising[] = {0x00, 0x00, 0xFF, 0xFF};
    const unsigned char falling[] = {0xFF, 0xFF, 0x00, 0x00};
    for (int i = 0; i < 256; ++i) {
        // Sample i of 256 stands at i / 255 between the two entries, and 65535 / 255 is exactly
        // 257.
        EXPECT_DOUBLE_EQ(icc::SampleCurve(rising, 2, i, 256), 257.0 * i);
        EXPECT_DOUBLE_EQ(icc::SampleCurve(falling, 2, i, 256), 65535.0 - 257.0 * i);
    }
    // 4096 entries: sample 1 stands at 16.0588..., between entries 16 and 17.
    std::vector<unsigned char> big(2 * 4096);
    for (int k = 0; k < 4096; ++k) {
        // Entries are stored high byte first. Entry k holds 16k, a straight line, so the expected
        // sample is 16 times its position in the table.
        big[2 * std::size_t(k)] = uint8_t(k >> 4);
        big[2 * std::size_t(k) + 1] = uint8_t(k << 4);
    }
    EXPECT_NEAR(icc::SampleCurve(big.data(), 4096, 1, 256), 16.0 * (4095.0 / 255.0), 1e-9);
    EXPECT_DOUBLE_EQ(icc::SampleCurve(big.data(), 4096, 255, 256), 4095.0 * 16);
}

// The expected layout of one hex string: fullLines lines of 160 digits, then one line of
// restDigits, or none when that is 0. For 4 inputs, 4 outputs and grid 17, a string has 17^3*4 =
// 19652 values or 39304 digits: 245 full lines and 104 digits over.
struct ClutShape {
    uint8_t inputs, outputs, grid;
    std::size_t fullLines, restDigits;
};

TEST_F(Translation, ClutStringsAndLines) {
    const ClutShape shapes[] = {
        {4, 4, 17, 245, 104},  // 17 strings of 17^3*4 values
        {3, 4, 10, 5, 0},      // 10 strings of 400 values, no short line
        {3, 4, 33, 54, 72},    // a typical link: 33*33*4 = 4356 values a string
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(int(s.inputs) * 100 + s.grid);
        const Lut16 lut = Lut16::Make(s.inputs, s.outputs, s.grid, 2, 2);
        const std::string name = "clut" + std::to_string(s.inputs) + "_" + std::to_string(s.grid) + ".icc";
        RynPI_VcdHandle vcd = Translate(name, DeviceLink(lut, s.inputs == 4 ? "CMYK" : "RGB ").Build());
        ASSERT_NE(vcd, nullptr);
        // Chunks of 1000 bytes do not line up with the text lines, so lines are also joined across
        // reads.
        const std::string text = ReadBack(vcd, 1000);
        const auto lines = Lines(text);
        std::size_t k = 0;
        while (k < lines.size() && lines[k].find("/PrimaryInterpolationTable [") == std::string::npos) ++k;
        ASSERT_LT(k, lines.size());
        // Runs on across the strings, so the text must keep the order of the table from first
        // value to last.
        std::size_t entry = 0;
        for (int point = 0; point < s.grid; ++point) {
            if (point == 0) {
                // The first string opens on the key's own line; later ones open on a line of their
                // own.
                ASSERT_EQ(lines[k], "/PrimaryInterpolationTable [<");
            } else {
                ASSERT_EQ(lines[++k], "<");
            }
            for (std::size_t l = 0; l < s.fullLines + (s.restDigits ? 1 : 0); ++l) {
                const std::string& line = lines[++k];
                ASSERT_EQ(line.size(), l < s.fullLines ? 160u : s.restDigits);
                for (std::size_t d = 0; d < line.size(); d += 2, ++entry) {
                    char want[3];
                    // Only the high byte of each 16-bit value is printed, in lower-case hex.
                    std::snprintf(want, sizeof want, "%02x", lut.clut[entry] >> 8);
                    ASSERT_EQ(line.substr(d, 2), want) << "entry " << entry;
                }
            }
            ASSERT_EQ(lines[++k], ">");
        }
        EXPECT_EQ(entry, lut.clut.size());
        EXPECT_EQ(lines[++k], "]>> put >>setpagedevice end");
        // The closing line is the last one; nothing may follow it.
        EXPECT_EQ(k + 1, lines.size());
    }
}

// Drops the reader's notices. The size test checks the reader's return values instead.
class NoEvents final : public icc::LinkEvents {
public:
    void SeekFailed(uint32_t) override {}
    void ReadFailed(uint32_t, uint32_t) override {}
    void Lut16NotFound() override {}
    void BadColorModel() override {}
    void BadLut16() override {}
};

// The size that a translation checks before it writes is the length of the
// text it then writes, for colour tables with and without a short line and
// curves that reach 1000 (five characters) or not.
TEST(VcdTextSize, IsTheLengthOfTheText) {
    const ClutShape shapes[] = {{4, 4, 17, 245, 104}, {3, 4, 10, 5, 0}, {1, 1, 2, 0, 2}, {3, 3, 9, 3, 6}};
    for (const auto& s : shapes) {
        for (uint16_t entries : {uint16_t(2), uint16_t(256)}) {
            SCOPED_TRACE(int(s.inputs) * 100 + s.grid);
            const Bytes link = DeviceLink(Lut16::Make(s.inputs, s.outputs, s.grid, entries, entries)).Build();
            icc::MemorySource source(link.data(), link.size());
            NoEvents events;
            icc::LinkReader reader(source, events);
            icc::Lut16Info info;
            // Locate has to succeed before ReadInfo runs; the && keeps that order.
            ASSERT_TRUE(reader.Locate(0) && reader.ReadInfo(&info));
            const char* path = "C:\\WINDOWS\\SYSTEM32\\SPOOL\\DRIVERS\\COLOR\\X.VCD";
            icc::StringSink text;
            icc::VcdEmitter(text).Emit(path, info, reader);
            // The path is part of the text, so the size depends on it too. Emit has already read
            // through this reader, so the size must not depend on where the reader was left.
            EXPECT_EQ(icc::VcdTextSize(path, info, reader), text.text().size());
        }
    }
}

TEST_F(Translation, HeaderItemsFollowTheCounts) {
    const Lut16 lut = Lut16::Make(4, 3, 5, 2, 2);
    RynPI_VcdHandle vcd = Translate("items.icc", DeviceLink(lut, "CMYK", "RGB ").Build());
    ASSERT_NE(vcd, nullptr);
    const std::string text = ReadBack(vcd);
    // The model name comes from the second signature, RGB, not from CMYK. An Encode item turns 0.5
    // into 127.5, rounds it to index 128, and the rising curve's 502 there becomes 0.502.
    EXPECT_NE(text.find("/SourceColorModel /RGB \r/Encode [{rynvcd /e1 get exch 255 mul round cvi get .001 mul}\r"
                        "{rynvcd /e2 get"),
              std::string::npos);
    // Matching from the /e4 item through the closing bracket shows that Encode ends after four
    // items, one for each input.
    EXPECT_NE(text.find("{rynvcd /e4 get exch 255 mul round cvi get .001 mul}\r]\r/Decode [{rynvcd /d1 get"),
              std::string::npos);
    // The width is the output count, 3, while the size list repeats the grid, 5, once for each of
    // the four inputs.
    EXPECT_NE(text.find("{rynvcd /d3 get exch 255 mul round cvi get .001 mul}\r]\r/PrimaryInterpolationTableWidth 3 "
                        "/PrimaryInterpolationTableSize [ 5 5 5 5]\r/PrimaryInterpolationTable [<\r"),
              std::string::npos);
    for (const char* head : {"/e1 [", "/e4 [", "/d1 [", "/d3 ["}) EXPECT_EQ(CurveLines(text, head).size(), 16u) << head;
    EXPECT_EQ(CurveLines(text, "/e5 [").size(), 0u);
}

}  // namespace
