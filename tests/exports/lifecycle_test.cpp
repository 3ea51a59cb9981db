// CLRINFO41's life in a host process: the record made at load and freed at
// unload, the VCD files staying on disk after unload, and a fresh catalogue
// after loading again.
#include <gtest/gtest.h>

#include <filesystem>

#include "clrinfo41.h"
#include "support/color_directory.h"
#include "exported_functions.h"
#include "loaded_library.h"
#include "support/icc_writer.h"

namespace {

TEST(Lifecycle, VcdFilesOutliveTheLibrary) {
    testsupport::ColorDirectory dir;
    dir.Write("link.icc", testsupport::DeviceLink(testsupport::Lut16::Make(3, 4, 5, 2, 2)).Build());
    {
        host::LoadedLibrary lib(CLRINFO41_PATH);
        const host::ColourFunctions api(lib);
        ASSERT_TRUE(api.Complete()) << lib.error();
        ASSERT_EQ(api.RynPI_Initialize(), 1);
        auto* byName = api.RynPI_GetProfileHandleByName;
        auto* translate = api.RynPI_TranslateDLP;
        ASSERT_NE(translate(byName((dir.LibraryDir() + "link.icc").c_str())), nullptr);
    }
    EXPECT_TRUE(std::filesystem::exists(dir.Path("link.VCD"))) << "unloading deletes no VCD file";

    // Loaded again: a new record, an empty catalogue until RynPI_Initialize.
    host::LoadedLibrary lib(CLRINFO41_PATH);
    const host::ColourFunctions api(lib);
    ASSERT_TRUE(api.Complete()) << lib.error();
    uint32_t count = 99;
    EXPECT_EQ(api.RynPI_GetNumProfiles(&count), 0);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(api.RynPI_Initialize(), 1);
    auto* byName = api.RynPI_GetProfileHandleByName;
    // The file left by the earlier load has no entry: it is made again.
    EXPECT_NE(api.RynPI_TranslateDLP(byName((dir.LibraryDir() + "link.icc").c_str())),
              nullptr);
}

}  // namespace
