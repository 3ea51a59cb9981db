// The catalogue of CLRINFO41, loaded as a host loads it, over real printer and
// monitor profiles from Debian's free ICC packages.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "clrinfo41.h"
#include "support/color_directory.h"
#include "exported_functions.h"
#include "loaded_library.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ColorDirectory;

// Copies every profile of the folders into the colour directory; returns how many.
int CopyProfiles(const ColorDirectory& dir) {
    int copied = 0;
    std::vector<fs::path> folders = {"/usr/share/color/icc"};
    if (fs::exists("/usr/share/ghostscript")) {
        for (const auto& version : fs::directory_iterator("/usr/share/ghostscript"))
            folders.push_back(version.path() / "iccprofiles");
    }
    for (const auto& folder : folders) {
        if (!fs::is_directory(folder)) continue;
        for (const auto& file : fs::directory_iterator(folder)) {
            if (!file.is_regular_file()) continue;
            fs::copy_file(file.path(), dir.Path(file.path().filename().string()), fs::copy_options::skip_existing);
            ++copied;
        }
    }
    return copied;
}

TEST(RealProfiles, PrinterProfilesAreCataloguedAndMonitorsLeftOut) {
    ColorDirectory dir;
    ASSERT_GE(CopyProfiles(dir), 10) << "Debian's ICC profile packages (icc-profiles-free, libgs-common) are missing";
    host::LoadedLibrary lib(CLRINFO41_PATH);
    const host::ColourFunctions api(lib);
    ASSERT_TRUE(api.Complete()) << lib.error();
    auto* initialize = api.RynPI_Initialize;
    auto* count = api.RynPI_GetNumProfiles;
    auto* handle = api.RynPI_GetProfileHandle;
    auto* value = api.RynPI_GetProfileValue;

    ASSERT_EQ(initialize(), 1);
    uint32_t n = 0;
    ASSERT_EQ(count(&n), 0);
    std::map<std::string, std::string> found;  // file name -> description
    for (uint32_t i = 0; i < n; ++i) {
        RynPI_ProfileHandle h = nullptr;
        ASSERT_EQ(handle(i, &h), 0);
        uint32_t cls = 0;
        char desc[260];
        char path[600];
        ASSERT_EQ(value(h, PV_DEVICE_CLASS, &cls), 0);
        ASSERT_EQ(value(h, PV_DESCRIPTION, desc), 0);
        ASSERT_EQ(value(h, PV_PATH, path), 0);
        EXPECT_EQ(cls, 0x70727472u) << path << ": only printer profiles among these";
        found[fs::path(std::string(path).substr(dir.LibraryDir().size())).string()] = desc;
    }
    // Ghostscript's CMYK output profiles; sRGB and the other monitor, colour
    // space and abstract profiles are left out.
    ASSERT_TRUE(found.count("default_cmyk.icc")) << "catalogued: " << found.size();
    EXPECT_EQ(found["default_cmyk.icc"], "Artifex CMYK SWOP Profile");
    EXPECT_FALSE(found.count("sRGB.icc"));
    EXPECT_FALSE(found.count("srgb.icc"));
    EXPECT_FALSE(found.count("lab.icc"));
    EXPECT_FALSE(found.count("CineLogCurve.icc"));
    for (const auto& [name, desc] : found) {
        EXPECT_FALSE(desc.empty()) << name;
        std::cout << "  " << name << ": " << desc << "\n";
    }
    // Version 4 profiles describe themselves in a multi-localised text, which
    // the catalogue does not read: their file name stands in.
    if (found.count("ps_cmyk.icc")) {
        EXPECT_EQ(found["ps_cmyk.icc"], "ps_cmyk.icc");
    }
    const std::string trace = dir.TakeTrace();
    EXPECT_EQ(trace.find("File"), std::string::npos) << trace;
}

}  // namespace
