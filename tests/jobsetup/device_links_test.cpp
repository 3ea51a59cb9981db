// Which device links the driver offers: those CLRINFO41 really translates,
// and those Little CMS reads, which print through a lut16 copy. Each case is a
// link in one colour directory; the driver's answer must be the library's own,
// found by translating the link (or its copy).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#if defined(OSTREL41_LITTLE_CMS)
#include "colour/link_model.h"
#include "link_limits.h"
#include "whole_files.h"
#include "colour/lut16_copy.h"
#endif
#include "device_links.h"
#include "ppd_keywords.h"
#include "exported_functions.h"
#include "job_colour_directory.h"
#include "loaded_library.h"
#include "support/color_directory.h"
#include "support/icc_writer.h"

namespace ostrel41jobs {
namespace {

using host::TranslationString;
using testsupport::Bytes;
using testsupport::ColorDirectory;
using testsupport::DeviceLink;
using testsupport::Lut16;

TEST(DeviceLinks, OfferedOnlyWhenTheyPrint) {
    ColorDirectory dir;
    Lut16 mab = Lut16::Make(3, 4, 2);
    mab.type = "mAB ";
    Lut16 mft1 = Lut16::Make(3, 4, 2);
    mft1.type = "mft1";
    Lut16 oneGridPoint = Lut16::Make(3, 4, 2);
    oneGridPoint.grid = 1;
    Bytes cut = DeviceLink(Lut16::Make(3, 4, 9)).Build();
    cut.resize(cut.size() - 100);
    // A lut8 table, which Little CMS reads, prints through a lut16 copy.
#if defined(OSTREL41_LITTLE_CMS)
    constexpr bool kThroughCopy = true;
#else
    constexpr bool kThroughCopy = false;
#endif
    struct Case {
        const char* file;
        Bytes bytes;
        bool translatable;  // by the library, as it is
        bool offered;
    } cases[] = {
        {"V2.ICC", DeviceLink(Lut16::Make(3, 4, 9)).Build(), true, true},
        {"PREFIXED.DLP", DeviceLink(Lut16::Make(4, 4, 5)).Prefix(128).Build(), true, true},
        {"V4.ICC", DeviceLink(mab).VersionBytes(4, 0x30, 0, 0).Build(), false, false},
        {"LUT8.ICC", DeviceLink(mft1).Build(), false, kThroughCopy},
        {"GRID1.ICC", DeviceLink(oneGridPoint).Build(), false, false},
        {"CUT.ICC", cut, false, false},
        {"MODEL.ICC", DeviceLink(Lut16::Make(3, 4, 2), "RGB ", "C\x01YK").Build(), false, false},
        {"NOA2B0.ICC", testsupport::IccWriter().Class("link").Desc("no table").Build(), false, false},
    };
    for (const Case& c : cases) dir.Write(c.file, c.bytes);

    const host::LoadedLibrary loaded(CLRINFO41_PATH);
    const host::ColourFunctions library(loaded);
    ASSERT_TRUE(library.Complete()) << loaded.error();
    std::vector<CataloguedLink> links;
    std::string error;
    ASSERT_TRUE(ReadDeviceLinks(library, links, error)) << error;
    for (const Case& c : cases) {
        std::size_t index = 0;
        ASSERT_EQ(FindLink(links, c.file, &index), LinkMatch::kFound) << c.file << " is not catalogued";
        std::string why;
        EXPECT_EQ(IsTranslatable(links[index], why), c.offered) << c.file << ": " << why;
        EXPECT_EQ(library.RynPI_TranslateDLP(links[index].handle) != nullptr, c.translatable)
            << c.file << ": the library disagrees";
        EXPECT_EQ(why.empty(), c.offered) << c.file;
        EXPECT_EQ(links[index].copyNote.empty(), c.translatable || !c.offered) << c.file;
    }
    // An 'mAB ' tag that holds no 'mAB ' table: no copy can stand for it,
    // and the job is not staged with it either.
    std::size_t v4 = 0;
    FindLink(links, "V4.ICC", &v4);
    std::string why;
    IsTranslatable(links[v4], why);
    EXPECT_NE(why.find("version 4"), std::string::npos) << why;
    EXPECT_TRUE(links[v4].copyNote.empty());
#if defined(OSTREL41_LITTLE_CMS)
    EXPECT_NE(why.find(", and Little CMS cannot read"), std::string::npos) << why;
    JobColourDirectory job;
    ASSERT_TRUE(job.Create(error)) << error;
    EXPECT_FALSE(job.Stage(dir.Path("V4.ICC"), "V4.ICC", error));
    EXPECT_NE(error.find("Little CMS cannot read"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(job.colourDirectory() + "/V4.ICC"));
#endif
}

#if defined(OSTREL41_LITTLE_CMS)
std::vector<unsigned char> FileBytes(const std::string& path) {
    std::vector<unsigned char> bytes;
    std::string why;
    EXPECT_TRUE(host::ReadWholeFile(path, host::kMaxLinkBytes, &bytes, &why)) << why;
    return bytes;
}

// A version 4 link made by linkicc with its default options: offered, its
// label saying how it prints, and staged for a job as the lut16 copy the host
// tool makes of it, which the library translates where it refuses the link.
TEST(DeviceLinks, VersionFourLinkPrintsThroughItsLut16Copy) {
    std::string profiles;
    std::error_code ec;
    for (const auto& v : std::filesystem::directory_iterator("/usr/share/ghostscript", ec))
        if (std::filesystem::exists(v.path() / "iccprofiles/default_cmyk.icc")) profiles = (v.path() / "iccprofiles").string();
    if (std::system("command -v linkicc >/dev/null 2>&1") != 0 || profiles.empty()) {
        if (std::getenv("CI") != nullptr) FAIL() << "linkicc and Ghostscript's profiles are needed";
        GTEST_SKIP() << "linkicc (liblcms2-utils) or Ghostscript's profiles (libgs-common) missing";
    }
    ColorDirectory dir;
    const std::string command = "linkicc -n 9 -D 'Press v4' -o '" + dir.Path("V4LINK.ICC") +
                                "' " + profiles + "/ps_cmyk.icc " +
                                profiles + "/default_cmyk.icc >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const host::LoadedLibrary loaded(CLRINFO41_PATH);
    const host::ColourFunctions library(loaded);
    ASSERT_TRUE(library.Complete()) << loaded.error();
    std::vector<CataloguedLink> links;
    std::string error;
    ASSERT_TRUE(ReadDeviceLinks(library, links, error)) << error;
    std::size_t index = 0;
    ASSERT_EQ(FindLink(links, "V4LINK.ICC", &index), LinkMatch::kFound);
    EXPECT_EQ(library.RynPI_TranslateDLP(links[index].handle), nullptr) << "the library took the link itself";
    std::string why;
    ASSERT_TRUE(IsTranslatable(links[index], why)) << why;
    const std::string note = "version 4: translated through a lut16 copy sampled at 9 points";
    EXPECT_EQ(links[index].copyNote, note);
    // Its 'mluc' description, which the catalogue does not read (it names
    // the link by its file), as Little CMS reads it.
    EXPECT_EQ(links[index].description, "Press v4");

    // The PPD's label: the note whole, after as much of the description as
    // fits in a translation string; a long description is cut, not the note.
    const std::string encodedNote = "version 4<3A> translated through a lut16 copy sampled at 9 points";
    const std::string label = LinkLabel(links[index]);
    EXPECT_LE(label.size(), 80u);
    EXPECT_EQ(label, TranslationString(links[index].description) + " (" + encodedNote + ")");
    CataloguedLink longName = links[index];
    longName.description = std::string(70, 'd');
    EXPECT_EQ(LinkLabel(longName), std::string(80 - encodedNote.size() - 3, 'd') + " (" + encodedNote + ")");

    // Staged for a job: the copy, under the link's name, byte for byte the
    // one the host tool stages (the link's description, its own grid).
    JobColourDirectory job;
    ASSERT_TRUE(job.Create(error)) << error;
    ASSERT_TRUE(job.Stage(dir.Path("V4LINK.ICC"), "V4LINK.ICC", error)) << error;
    EXPECT_EQ(job.copyNote(), note);
    const auto original = colour::LinkModel::FromIcc(FileBytes(dir.Path("V4LINK.ICC")), &why);
    ASSERT_NE(original, nullptr) << why;
    ASSERT_FALSE(original->Description().empty());
    colour::Lut16Copy copy;
    ASSERT_TRUE(colour::MakeLut16Copy(*original, 0, original->Description(), &copy, &why)) << why;
    EXPECT_EQ(FileBytes(job.colourDirectory() + "/V4LINK.ICC"), copy.icc);

    setenv("WINDIR", job.windowsDirectory().c_str(), 1);
    library.RynPI_Reset();
    ASSERT_TRUE(ReadDeviceLinks(library, links, error)) << error;
    ASSERT_EQ(FindLink(links, "V4LINK.ICC", &index), LinkMatch::kFound);
    EXPECT_NE(library.RynPI_TranslateDLP(links[index].handle), nullptr) << "the library refused the copy";
    setenv("WINDIR", dir.windowsDir().c_str(), 1);
    library.RynPI_Reset();
}
#endif

}  // namespace
}  // namespace ostrel41jobs
