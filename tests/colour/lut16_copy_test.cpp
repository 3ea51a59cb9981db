// The lut16 copy of version 4 device links made by Little CMS's linkicc with
// its default options ('mAB ' A2B0 tables): the copy is a lut16 link that
// the libraries' own reader takes, on the link's own grid, and its answers
// through Little CMS lie within the stated accuracy of Little CMS on the
// original.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "colour/link_model.h"
#include "whole_files.h"
#include "colour/lut16_copy.h"
#include "icc/icc_reader.h"

namespace {

namespace fs = std::filesystem;

// The stated accuracy of the copy, in 0..1 units of each output channel:
// its largest and mean difference from the original over cell centres and
// random points. The copy takes over the link's first and last curves (at
// 4096 entries) and samples the stages between them on the link's own grid,
// so that both interpolate between the same points: within 0.0001 (measured
// on linkicc's links: 3.1e-5, two 16-bit codes). A Lab input, whose version 4
// numbers the copy's curves carry into version 2 Lab, stays within 0.001
// (measured: 0.00084, mean 3.2e-5, on a Lab to CMYK link with curves).
constexpr double kLargest = 0.0001, kMean = 0.00001;
constexpr double kLabLargest = 0.001, kLabMean = 0.0001;

struct LinkCase {
    const char* name;
    const char* args;  // {icc} Debian's ICC folder, {gs} Ghostscript's
    double largest = kLargest, mean = kMean;
};

const LinkCase kLinks[] = {
    {"srgb_to_cmyk", "{icc}/sRGB.icc {gs}/default_cmyk.icc"},
    {"srgb_to_cmyk_9", "-n 9 {icc}/sRGB.icc {gs}/ps_cmyk.icc"},
    {"srgb_to_lab", "{icc}/sRGB.icc '*Lab'"},
    {"lab_to_cmyk", "'*Lab' {gs}/default_cmyk.icc", kLabLargest, kLabMean},
    {"cmyk_to_cmyk", "-n 17 {gs}/default_cmyk.icc {gs}/ps_cmyk.icc"},
    {"cmyk_to_srgb", "{gs}/default_cmyk.icc {icc}/sRGB.icc"},
};

std::string GhostscriptProfiles() {
    std::error_code error;
    for (const auto& v : fs::directory_iterator("/usr/share/ghostscript", error)) {
        if (fs::exists(v.path() / "iccprofiles/default_cmyk.icc")) return (v.path() / "iccprofiles").string();
    }
    return "";
}

class NullEvents final : public icc::LinkEvents {
public:
    void SeekFailed(uint32_t) override { failed = true; }
    void ReadFailed(uint32_t, uint32_t) override { failed = true; }
    void Lut16NotFound() override { failed = true; }
    void BadColorModel() override { failed = true; }
    void BadLut16() override { failed = true; }
    bool failed = false;
};

// The header's dateTimeNumber, bytes 24 to 35.
std::vector<unsigned char> HeaderDate(const std::vector<unsigned char>& icc) {
    return {icc.begin() + 24, icc.begin() + 36};
}

class Version4Links : public ::testing::TestWithParam<LinkCase> {};

// The bytes of a link linkicc makes with args, or empty after a skip or a
// failure (the test then returns).
std::vector<unsigned char> LinkiccLink(std::string args) {
    const std::string gs = GhostscriptProfiles();
    if (std::system("command -v linkicc >/dev/null 2>&1") != 0 || gs.empty() ||
        !fs::exists("/usr/share/color/icc/sRGB.icc")) {
        if (std::getenv("CI") != nullptr) {
            ADD_FAILURE() << "linkicc and the free profiles are needed";
        } else {
            std::cout << "skipped: linkicc (liblcms2-utils) or the profiles (icc-profiles-free, libgs-common) missing\n";
        }
        return {};
    }
    std::string folder = (fs::temp_directory_path() / "v4-links-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary folder";
        return {};
    }
    for (std::size_t at; (at = args.find("{gs}")) != std::string::npos;) args.replace(at, 4, gs);
    for (std::size_t at; (at = args.find("{icc}")) != std::string::npos;) args.replace(at, 5, "/usr/share/color/icc");
    const std::string path = folder + "/link.icc";
    const std::string command = "linkicc -o " + path + " " + args + " >/dev/null 2>&1";
    std::vector<unsigned char> bytes;
    std::string why;
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
    else if (!host::ReadWholeFile(path, uint64_t(1) << 30, &bytes, &why)) ADD_FAILURE() << why;
    fs::remove_all(folder);
    return bytes;
}

TEST_P(Version4Links, CopyWithinTheStatedAccuracy) {
    std::vector<unsigned char> bytes = LinkiccLink(GetParam().args);
    if (bytes.empty()) return;
    std::string why;
    // A creation date long past, which a copy stamped with the time it is
    // made cannot carry.
    const unsigned char kPast[12] = {0x07, 0xD1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6};  // 2001-02-03 04:05:06
    std::copy(std::begin(kPast), std::end(kPast), bytes.begin() + 24);

    ASSERT_TRUE(colour::NeedsLut16Copy(bytes));
    const auto original = colour::LinkModel::FromIcc(bytes, &why);
    ASSERT_NE(original, nullptr) << why;
    EXPECT_FALSE(original->IsLut16());
    EXPECT_GE(original->Version(), 4.0);
    colour::Lut16Copy copy;
    ASSERT_TRUE(colour::MakeLut16Copy(*original, 0, "copy", &copy, &why)) << why;
    EXPECT_EQ(copy.gridPoints, original->GridPoints()) << "the link's own grid";
    EXPECT_FALSE(colour::NeedsLut16Copy(copy.icc));

    // The libraries' reader takes the copy as a lut16 of that grid.
    icc::MemorySource source(copy.icc.data(), copy.icc.size());
    NullEvents events;
    icc::LinkReader reader(source, events);
    icc::Lut16Info info{};
    ASSERT_TRUE(reader.Locate(0) && reader.ReadInfo(&info));
    EXPECT_EQ(info.gridPoints, copy.gridPoints);
    EXPECT_EQ(info.inputChannels, original->Inputs());
    EXPECT_EQ(info.outputChannels, original->Outputs());
    char description[260] = {};
    ASSERT_TRUE(icc::ReadDescription(source, 0, description, sizeof description)) << "a 'desc' text the catalogue reads";
    EXPECT_STREQ(description, "copy");
    // The copy carries the original's creation date, not the time it was
    // made: the same link makes the same bytes for the tool and a job.
    EXPECT_EQ(HeaderDate(copy.icc), HeaderDate(bytes));

    const auto sampled = colour::LinkModel::FromIcc(copy.icc, &why);
    ASSERT_NE(sampled, nullptr) << why;
    EXPECT_TRUE(sampled->IsLut16());
    const colour::CopyAccuracy a = colour::MeasureCopy(*original, *sampled, copy.gridPoints);
    std::cout << GetParam().name << ": copy on " << copy.gridPoints << " points, largest " << a.largest << ", mean "
              << a.mean << " over " << a.points << " points\n";
    RecordProperty("largest_difference", std::to_string(a.largest));
    EXPECT_LE(a.largest, GetParam().largest);
    EXPECT_LE(a.mean, GetParam().mean);
    // The corners too.
    std::vector<double> corner(std::size_t(original->Inputs()), 1.0);
    const auto x = original->Evaluate(corner), y = sampled->Evaluate(corner);
    for (std::size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(x[k], y[k], GetParam().largest);
}

INSTANTIATE_TEST_SUITE_P(Lut16Copy, Version4Links, ::testing::ValuesIn(kLinks),
                         [](const auto& test) { return std::string(test.param.name); });

// A grid whose table the copy would sample for seconds, and hold in
// hundreds of MB, is refused at once with the reason; the largest grids of
// real links are copied.
TEST(Lut16Copy, GridsPastTheCapAreRefusedWithTheReason) {
    struct GridCase {
        const char* args;
        int gridPoints;
        bool copied;
    };
    const GridCase kGrids[] = {
        {"{icc}/sRGB.icc {gs}/default_cmyk.icc", 255, false},         // 16.6 million points, 133 MB
        {"{gs}/default_cmyk.icc {gs}/ps_cmyk.icc", 65, false},       // 17.9 million points, 143 MB
        {"{gs}/default_cmyk.icc {gs}/ps_cmyk.icc", 33, true},        // 1.2 million points, 9.5 MB
        {"{icc}/sRGB.icc {gs}/default_cmyk.icc", 129, true},          // 2.1 million points, 17 MB
    };
    for (const GridCase& grid : kGrids) {
        const std::vector<unsigned char> bytes = LinkiccLink(grid.args);
        if (bytes.empty()) return;
        std::string why;
        const auto link = colour::LinkModel::FromIcc(bytes, &why);
        ASSERT_NE(link, nullptr) << why;
        colour::Lut16Copy copy;
        const auto started = std::chrono::steady_clock::now();
        const bool made = colour::MakeLut16Copy(*link, grid.gridPoints, "copy", &copy, &why);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::cout << grid.args << " on " << grid.gridPoints << " points: " << (made ? "copied" : why) << " ("
                  << seconds << " s)\n";
        EXPECT_EQ(made, grid.copied) << grid.args << " on " << grid.gridPoints << " points: " << why;
        if (!grid.copied) {
            EXPECT_NE(why.find("points"), std::string::npos) << why;
        }
    }
}

TEST(Lut16Copy, OnlyLinksWhoseTableIsNoLut16NeedOne) {
    EXPECT_FALSE(colour::NeedsLut16Copy({}));
    std::vector<unsigned char> notIcc(200, 0);
    EXPECT_FALSE(colour::NeedsLut16Copy(notIcc));
}

}  // namespace
