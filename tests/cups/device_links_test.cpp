// Which device links the driver offers: those CLRINFO41 really translates. Each
// case is a link in one colour directory; the driver's answer must be the
// library's own, found by translating the link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_links/device_links.h"
#include "exported_functions.h"
#include "loaded_library.h"
#include "support/color_directory.h"
#include "support/icc_writer.h"

namespace ostrel41cups {
namespace {

using testsupport::Bytes;
using testsupport::ColorDirectory;
using testsupport::DeviceLink;
using testsupport::Lut16;

// Builds one link for each reason to accept or refuse, catalogues them together, and checks
// IsTranslatable against both the expected answer and the library's own translation of the same
// handle.
TEST(DeviceLinks, OfferedOnlyWhenTheLibraryTranslatesThem) {
    ColorDirectory dir;
    Lut16 mab = Lut16::Make(3, 4, 2);
    mab.type = "mAB ";
    Lut16 mft1 = Lut16::Make(3, 4, 2);
    mft1.type = "mft1";
    // Make fills the tables for two grid points; only the grid count is then changed to 1.
    Lut16 oneGridPoint = Lut16::Make(3, 4, 2);
    oneGridPoint.grid = 1;
    Bytes cut = DeviceLink(Lut16::Make(3, 4, 9)).Build();
    // Only the end of the file goes, so the start of the profile is still that of a good link.
    cut.resize(cut.size() - 100);
    struct Case {
        const char* file;
        Bytes bytes;
        bool translatable;
    } cases[] = {
        {"V2.ICC", DeviceLink(Lut16::Make(3, 4, 9)).Build(), true},
        {"PREFIXED.DLP", DeviceLink(Lut16::Make(4, 4, 5)).Prefix(128).Build(), true},
        {"V4.ICC", DeviceLink(mab).VersionBytes(4, 0x30, 0, 0).Build(), false},
        {"LUT8.ICC", DeviceLink(mft1).Build(), false},
        {"GRID1.ICC", DeviceLink(oneGridPoint).Build(), false},
        {"CUT.ICC", cut, false},
        {"MODEL.ICC", DeviceLink(Lut16::Make(3, 4, 2), "RGB ", "C\x01YK").Build(), false},
        {"NOA2B0.ICC", testsupport::IccWriter().Class("link").Desc("no table").Build(), false},
    };
    // The files must be in the directory before ReadDeviceLinks lists it.
    for (const Case& c : cases) dir.Write(c.file, c.bytes);

    // Declared before the function table and the links, so it is destroyed after them.
    const host::LoadedLibrary loaded(CLRINFO41_PATH);
    const host::ColourFunctions library(loaded);
    ASSERT_TRUE(library.Complete()) << loaded.error();
    std::vector<CataloguedLink> links;
    std::string error;
    ASSERT_TRUE(ReadDeviceLinks(library, links, error)) << error;
    for (const Case& c : cases) {
        std::size_t index = 0;
        // Refused links must be catalogued too; stopping here keeps a failed search from testing
        // link 0 instead.
        ASSERT_EQ(FindLink(links, c.file, &index), LinkMatch::kFound) << c.file << " is not catalogued";
        std::string why;
        EXPECT_EQ(IsTranslatable(links[index], why), c.translatable) << c.file << ": " << why;
        EXPECT_EQ(library.RynPI_TranslateDLP(links[index].handle) != nullptr, c.translatable)
            << c.file << ": the library disagrees";
        // A refusal must come with a reason.
        if (!c.translatable) {
            EXPECT_FALSE(why.empty()) << c.file;
        }
    }
    // The loop has already shown that V4.ICC is found. Its reason must name the version, not just
    // any fault.
    std::size_t v4 = 0;
    FindLink(links, "V4.ICC", &v4);
    std::string why;
    IsTranslatable(links[v4], why);
    EXPECT_NE(why.find("version 4"), std::string::npos) << why;
}

}  // namespace
}  // namespace ostrel41cups
