// The lut16 evaluator on real device links made by Little CMS's linkicc from
// the free profiles of Debian's packages, against Little CMS running the same
// links: 3 and 4 inputs, grids from 9 to 33, Lab on either side, curves from
// linearisation, black preservation and ink limiting.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "colour/lut16_eval.h"
#include "lut16_peer.h"
#include "support/icc_writer.h"

namespace {

namespace fs = std::filesystem;

// In 0..1 units. The goal is 0.0005; a real link's smooth table keeps Little
// CMS's 16-bit rounding within a few codes, and 0.0001 still holds.
constexpr double kGoal = 0.0001;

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
    const colour::Lut16Evaluator ours(table);
    const auto inputs = colourtest::ReproducibleInputs(table.inputs, table.grid, 1000);
    const auto theirs = colourtest::LittleCmsOutputs(icc, inputs);
    const auto d = colourtest::LargestDifference(ours, inputs, theirs);

    std::cout << "largest difference from Little CMS, " << c.name << " (" << table.inputs << " to "
              << table.outputs << ", " << table.grid << " points): " << d.largest << "\n";
    RecordProperty("largest_difference", std::to_string(d.largest));
    EXPECT_LE(d.largest, kGoal) << "input " << d.at << ", output channel " << d.channel;
}

INSTANTIATE_TEST_SUITE_P(Lut16Eval, RealLinks, ::testing::ValuesIn(kLinks),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
