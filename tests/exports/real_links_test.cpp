// Real device links, made by Little CMS's linkicc from free profiles of
// Debian's packages, translated by CLRINFO41 as a host drives it, and the VCD
// run by Ghostscript: what it installs must be the link's curves, sampled,
// and the high bytes of its CLUT.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "clrinfo41.h"
#include "support/color_directory.h"
#include "exported_functions.h"
#include "loaded_library.h"
#include "support/icc_writer.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

// Assembles four bytes, most significant first, as ICC files store their numbers. Nothing checks
// the range, so the caller must keep at + 3 inside b.
uint32_t BE32(const Bytes& b, std::size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
uint16_t BE16(const Bytes& b, std::size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

// What a lut16 device link should turn into, read straight from the file.
struct Expected {
    // Compared with the model name that the VCD installs, so it is kept without the padding
    // blanks: "RGB " becomes "RGB".
    std::string model;
    int inputs = 0, outputs = 0, grid = 0;
    // One curve for each input channel in encode and for each output channel in decode, with
    // values from 0 to 1000.
    std::vector<std::vector<int>> encode, decode;  // 256 thousandths each
    std::string clutHighBytes;
};

// Stretches a curve of 16-bit entries over 256 evenly spaced points by linear interpolation. With
// the two entries 0 and 65535, s = 51 gives x = 0.2, v = 13107 and the result 200.
std::vector<int> Sampled(const Bytes& b, std::size_t at, int entries) {
    std::vector<int> out;
    for (int s = 0; s < 256; ++s) {
        const double x = double((entries - 1) * s) / 255.0;
        const int e = int(x);
        const double y0 = BE16(b, at + 2 * std::size_t(e));
        // At s = 255, x is exactly entries - 1 and has no right neighbour; without this case the
        // read would run into whatever follows the curve.
        const double y1 = e < entries - 1 ? BE16(b, at + 2 * std::size_t(e) + 2) : y0;
        const double v = (y1 - y0) * (x - e) + y0;
        // Scales 65535 to 1000. Adding 0.5 before the cut to int rounds to the nearest, which
        // holds because v is never negative.
        out.push_back(int(v * 1000.0 / 65535.0 + 0.5));
    }
    return out;
}

// Expects a link whose A2B0 tag holds a lut16 table, and checks neither the tag's presence nor its
// type.
Expected Read(const Bytes& b) {
    Expected x;
    x.model.assign(reinterpret_cast<const char*>(&b[20]), 4);
    while (!x.model.empty() && x.model.back() == ' ') x.model.pop_back();
    std::size_t tag = 0;
    // The tag count is at byte 128 and the 12-byte entries start at 132, each with signature,
    // offset and size. 0x41324230 spells A2B0, and the offset four bytes further on is what is
    // kept.
    for (uint32_t k = 0; k < BE32(b, 128); ++k) {
        if (BE32(b, 132 + 12 * k) == 0x41324230u) tag = BE32(b, 136 + 12 * k);
    }
    x.inputs = b[tag + 8];
    x.outputs = b[tag + 9];
    x.grid = b[tag + 10];
    const int n = BE16(b, tag + 48), m = BE16(b, tag + 50);
    // From here on, at moves through the input curves, the CLUT and the output curves in the order
    // they are stored, so the three loops below cannot be swapped.
    std::size_t at = tag + 52;
    for (int k = 0; k < x.inputs; ++k, at += 2 * std::size_t(n)) x.encode.push_back(Sampled(b, at, n));
    // One value per output at each grid node: 3 inputs, 33 grid points and 4 outputs make 33 * 33
    // * 33 * 4 = 143748 values.
    std::size_t clut = std::size_t(x.outputs);
    for (int k = 0; k < x.inputs; ++k) clut *= std::size_t(x.grid);
    // Each value takes two bytes with the high one first, so b[at] is the byte to keep and at
    // skips the low one.
    for (std::size_t k = 0; k < clut; ++k, at += 2) x.clutHighBytes.push_back(char(b[at]));
    for (int k = 0; k < x.outputs; ++k, at += 2 * std::size_t(m)) x.decode.push_back(Sampled(b, at, m));
    return x;
}

// A file that cannot be opened gives an empty string, so missing output shows up as a failed
// comparison in the test.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string GhostscriptProfiles() {
    if (!fs::exists("/usr/share/ghostscript")) return "";
    for (const auto& v : fs::directory_iterator("/usr/share/ghostscript")) {
        if (fs::exists(v.path() / "iccprofiles/default_cmyk.icc")) return (v.path() / "iccprofiles").string();
    }
    return "";
}

struct LinkCase {
    const char* name;
    const char* args;  // linkicc flags and profiles, with {gs} for Ghostscript's profile folder
};

TEST(RealLinks, TranslateAndRunInGhostscript) {
    const std::string gsProfiles = GhostscriptProfiles();
    ASSERT_FALSE(gsProfiles.empty()) << "Ghostscript's ICC profiles (libgs-common) are missing";
    ASSERT_EQ(std::system("command -v linkicc >/dev/null && command -v gs >/dev/null"), 0)
        << "linkicc (liblcms2-utils) and gs (ghostscript) are needed";

    testsupport::ColorDirectory dir;
    const LinkCase cases[] = {
        {"rgb2cmyk.icc", "-n 33 /usr/share/color/icc/sRGB.icc {gs}/default_cmyk.icc"},
        {"cmyk2cmyk.icc", "-n 17 {gs}/default_cmyk.icc {gs}/ps_cmyk.icc"},
        {"linearised.icc", "-l -n 9 /usr/share/color/icc/sRGB.icc {gs}/default_cmyk.icc"},
    };
    for (const auto& c : cases) {
        std::string args = c.args;
        // Runs until no placeholder is left, since one case names the folder twice.
        for (std::size_t at; (at = args.find("{gs}")) != std::string::npos;) args.replace(at, 4, gsProfiles);
        // Version 2.3 is asked for because Read knows only the lut16 layout.
        const std::string command = "linkicc -r 2.3 -o " + dir.Path(c.name) + " " + args + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    host::LoadedLibrary lib(CLRINFO41_PATH);
    const host::ColourFunctions api(lib);
    ASSERT_TRUE(api.Complete()) << lib.error();
    ASSERT_EQ(api.RynPI_Initialize(), 1);
    auto* byName = api.RynPI_GetProfileHandleByName;
    auto* translate = api.RynPI_TranslateDLP;
    auto* chunk = api.RynPI_GetVcdChunk;

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RynPI_ProfileHandle profile = byName((dir.LibraryDir() + c.name).c_str());
        ASSERT_NE(profile, nullptr);
        RynPI_VcdHandle vcd = translate(profile);
        ASSERT_NE(vcd, nullptr) << dir.TakeTrace();

        // Read the text back as a host does, in chunks.
        std::string text;
        char buffer[3001];
        // The length read so far is the next offset. A return of 0 ends the loop, at the end of
        // the text or on a failure alike.
        for (uint32_t got; (got = chunk(vcd, buffer, sizeof buffer, uint32_t(text.size()))) != 0;)
            text.append(buffer, got);
        const std::string ps = dir.Path(std::string(c.name) + ".ps");
        testsupport::WriteFile(ps, Bytes(text.begin(), text.end()));

        const std::string out = dir.Path(c.name);
        // NOSAFER lets the PostScript program open the files named by VCD and OUT.
        const std::string gs = "gs -q -dNODISPLAY -dBATCH -dNOPAUSE -dNOSAFER -sVCD=" + ps + " -sOUT=" + out + " " +
                               GHOSTSCRIPT_DIR + "/capture_vcd.ps";
        ASSERT_EQ(std::system(gs.c_str()), 0) << gs;

        const Expected want = Read(testsupport::ReadFile(dir.Path(c.name)));
        std::istringstream got(Slurp(out + ".curves"));
        std::string word;
        // The file alternates labels and values: the first read takes the label, the second
        // overwrites it with the model.
        got >> word >> word;
        EXPECT_EQ(word, want.model);
        int value = 0;
        got >> word >> value;
        EXPECT_EQ(value, want.outputs);
        got >> word;
        for (int k = 0; k < want.inputs; ++k) {
            got >> value;
            EXPECT_EQ(value, want.grid);
        }
        for (const auto* curves : {&want.encode, &want.decode}) {
            for (const auto& curve : *curves) {
                got >> word;
                std::vector<int> line(256);
                // Numbers missing from a short file stay 0, because line starts out zeroed. The
                // curve's label in word names it in the failure message.
                for (int& v : line) got >> v;
                EXPECT_EQ(line, curve) << word;
            }
        }
        EXPECT_EQ(Slurp(out + ".clut"), want.clutHighBytes);
    }
}

}  // namespace
