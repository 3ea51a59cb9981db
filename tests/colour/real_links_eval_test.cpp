// The lut16 evaluator on real device links made by Little CMS's linkicc from
// the free profiles of Debian's packages, against Little CMS running the same
// links: 3 and 4 inputs, grids from 9 to 33, Lab on either side, curves from
// linearisation, black preservation and ink limiting.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <iostream>
#include <string>
#include <tuple>

#include "colour/lut16_eval.h"
#include "colour/reader_table.h"
#include "icc/icc_reader.h"
#include "lut16_peer.h"
#include "support/icc_writer.h"

namespace {

namespace fs = std::filesystem;

// In 0..1 units. The goal is 0.0005; a real link's smooth table keeps Little
// CMS's 16-bit rounding within a few codes, and 0.0001 still holds.
constexpr double kGoal = 0.0001;
// The tool's six decimals add up to half a millionth.
constexpr double kApplyGoal = 0.0005;

struct LinkCase {
    const char* name;
    // linkicc's flags and profiles; {icc} is Debian's ICC folder, {gs}
    // Ghostscript's, '*Lab' a built-in profile of linkicc
    // (quoted for the shell).
    const char* args;
};

const LinkCase kLinks[] = {
    {"srgb_to_cmyk_33", "-n 33 {icc}/sRGB.icc {gs}/default_cmyk.icc"},
    {"srgb_to_cmyk_9_linearised", "-l -n 9 {icc}/sRGB.icc {gs}/default_cmyk.icc"},
    {"srgb_to_cmyk_17_ink_limit", "-k 240 -n 17 {icc}/sRGB.icc {gs}/ps_cmyk.icc"},
    {"adobe_rgb_to_srgb_17", "-n 17 {icc}/compatibleWithAdobeRGB1998.icc {icc}/sRGB.icc"},
    {"srgb_to_lab_33", "-n 33 {icc}/sRGB.icc '*Lab'"},
    {"lab_to_cmyk_17", "-n 17 '*Lab' {gs}/default_cmyk.icc"},
    {"cmyk_to_cmyk_9", "-n 9 {gs}/ps_cmyk.icc {gs}/default_cmyk.icc"},
    {"cmyk_to_cmyk_17_black_ink", "-t 10 -n 17 {gs}/default_cmyk.icc {gs}/ps_cmyk.icc"},
    {"cmyk_to_cmyk_33", "-n 33 {gs}/default_cmyk.icc {gs}/ps_cmyk.icc"},
    {"cmyk_to_srgb_25", "-n 25 {gs}/default_cmyk.icc {icc}/sRGB.icc"},
};

std::string GhostscriptProfiles() {
    std::error_code error;
    for (const auto& v : fs::directory_iterator("/usr/share/ghostscript", error)) {
        if (fs::exists(v.path() / "iccprofiles/default_cmyk.icc")) return (v.path() / "iccprofiles").string();
    }
    return "";
}

// What is missing to make the links, or nothing.
std::string MissingTools(const std::string& gs) {
    if (std::system("command -v linkicc >/dev/null 2>&1") != 0) return "linkicc (install liblcms2-utils)";
    if (!fs::exists("/usr/share/color/icc/sRGB.icc")) return "Debian's ICC profiles (install icc-profiles-free)";
    if (gs.empty()) return "Ghostscript's ICC profiles (install libgs-common)";
    return "";
}

class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "lut16-links-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    std::string Path(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// The shared reader's reports, kept as the first failure.
class Events final : public icc::LinkEvents {
public:
    void SeekFailed(uint32_t position) override { Note("seek failed at " + std::to_string(position)); }
    void ReadFailed(uint32_t position, uint32_t) override { Note("read failed at " + std::to_string(position)); }
    void Lut16NotFound() override { Note("no lut16"); }
    void BadColorModel() override { Note("bad colour model"); }
    void BadLut16() override { Note("bad lut16"); }
    std::string failure;

private:
    void Note(const std::string& what) {
        if (failure.empty()) failure = what;
    }
};

// The table as the tool evaluates it: through the libraries' own reader.
colour::Lut16Table ThroughSharedReader(const testsupport::Bytes& icc) {
    icc::MemorySource source(icc.data(), icc.size());
    Events events;
    icc::LinkReader reader(source, events);
    icc::Lut16Info info{};
    const icc::HeaderSearch search = icc::FindHeader(source);
    EXPECT_TRUE(search.accepted());
    const uint32_t at = search.last().position;
    EXPECT_TRUE(reader.Locate(at) && reader.ReadInfo(&info)) << events.failure;
    const icc::Header& h = search.last().header;
    colour::Lut16Table table = colour::ReadTable(reader, info, h.colorSpace, h.connectionSpace);
    EXPECT_EQ(events.failure, "");
    return table;
}

// The host tool's answers for inputs, one line each through `apply LINK -`.
colourtest::Vectors ToolOutputs(const std::string& link, const colourtest::Vectors& inputs, const std::string& scratch) {
    const std::string in = scratch + ".in", out = scratch + ".out";
    {
        std::ofstream f(in);
        f.precision(17);
        for (const auto& v : inputs) {
            for (std::size_t k = 0; k < v.size(); ++k) f << (k ? " " : "") << v[k];
            f << "\n";
        }
    }
    const std::string command = std::string(OSTREL41_TOOL) + " apply " + link + " - < " + in + " > " + out;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    colourtest::Vectors outputs;
    std::ifstream f(out);
    for (std::string line; std::getline(f, line);) {
        std::istringstream words(line);
        outputs.emplace_back();
        for (double v; words >> v;) outputs.back().push_back(v);
    }
    return outputs;
}

class RealLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(RealLinks, AgreeWithLittleCms) {
    const LinkCase& c = GetParam();
    const std::string gs = GhostscriptProfiles();
    if (const std::string missing = MissingTools(gs); !missing.empty()) {
        if (std::getenv("CI") != nullptr) FAIL() << "CI compares real links: " << missing << " is missing";
        GTEST_SKIP() << "real links not compared: " << missing << " is missing";
    }

    TemporaryFolder folder;
    std::string args = c.args;
    for (std::size_t at; (at = args.find("{gs}")) != std::string::npos;) args.replace(at, 4, gs);
    for (std::size_t at; (at = args.find("{icc}")) != std::string::npos;) args.replace(at, 5, "/usr/share/color/icc");
    // Version 2.3 writes the A2B0 tag as a lut16 table.
    const std::string link = folder.Path(std::string(c.name) + ".icc");
    const std::string command = "linkicc -r 2.3 -o " + link + " " + args + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const testsupport::Bytes icc = testsupport::ReadFile(link);
    const colour::Lut16Table table = colourtest::ReadLinkTable(icc);
    // The test's own parser and the shared reader read the same numbers.
    const colour::Lut16Table shared = ThroughSharedReader(icc);
    EXPECT_EQ(shared.matrix, table.matrix);
    EXPECT_EQ(shared.inputCurves, table.inputCurves);
    EXPECT_EQ(shared.clut, table.clut);
    EXPECT_EQ(shared.outputCurves, table.outputCurves);
    EXPECT_EQ(std::tie(shared.inputs, shared.outputs, shared.grid, shared.inputSpace, shared.outputSpace),
              std::tie(table.inputs, table.outputs, table.grid, table.inputSpace, table.outputSpace));
    const colour::Lut16Evaluator ours(table);
    const auto inputs = colourtest::ReproducibleInputs(table.inputs, table.grid, 1000);
    const auto theirs = colourtest::LittleCmsOutputs(icc, inputs);
    const auto d = colourtest::LargestDifference(ours, inputs, theirs);

    std::cout << "largest difference from Little CMS, " << c.name << " (" << table.inputs << " to "
              << table.outputs << ", " << table.grid << " points): " << d.largest << "\n";
    RecordProperty("largest_difference", std::to_string(d.largest));
    EXPECT_LE(d.largest, kGoal) << "input " << d.at << ", output channel " << d.channel;

    // The same inputs through the host tool's command, which reads the link
    // with the shared reader and prints six decimals.
    const auto tool = ToolOutputs(link, inputs, folder.Path("apply"));
    ASSERT_EQ(tool.size(), theirs.size());
    double largest = 0.0;
    for (std::size_t i = 0; i < tool.size(); ++i) {
        ASSERT_EQ(tool[i].size(), theirs[i].size()) << "line " << i + 1;
        for (std::size_t o = 0; o < tool[i].size(); ++o) largest = std::max(largest, std::fabs(tool[i][o] - theirs[i][o]));
    }
    std::cout << "largest difference from Little CMS, ostrel41 apply, " << c.name << ": " << largest << "\n";
    RecordProperty("largest_apply_difference", std::to_string(largest));
    EXPECT_LE(largest, kApplyGoal);
}

INSTANTIATE_TEST_SUITE_P(Lut16Eval, RealLinks, ::testing::ValuesIn(kLinks),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
