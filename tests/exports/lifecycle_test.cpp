// CLRINFO41's life in a host process: the record made at load and freed at
// unload, the VCD files staying on disk after unload, and a fresh catalogue
// after loading again.
#include <gtest/gtest.h>

#include <filesystem>

#include "clrinfo41.h"
#include "support/color_directory.h"
#include "support/dynamic_library.h"
#include "support/icc_writer.h"

namespace {

TEST(Lifecycle, VcdFilesOutliveTheLibrary) {
    testsupport::ColorDirectory dir;
    dir.Write("link.icc", testsupport::DeviceLink(testsupport::Lut16::Make(3, 4, 5, 2, 2)).Build());
    {
        testsupport::DynamicLibrary lib(CLRINFO41_PATH);
        ASSERT_EQ(lib.Get<decltype(::RynPI_Initialize)>("RynPI_Initialize")(), 1);
        auto* byName = lib.Get<decltype(::RynPI_GetProfileHandleByName)>("RynPI_GetProfileHandleByName");
        auto* translate = lib.Get<decltype(::RynPI_TranslateDLP)>("RynPI_TranslateDLP");
        ASSERT_NE(translate(byName((dir.LibraryDir() + "link.icc").c_str())), nullptr);
    }
    EXPECT_TRUE(std::filesystem::exists(dir.Path("link.VCD"))) << "unloading deletes no VCD file";

    // Loaded again: a new record, an empty catalogue until RynPI_Initialize.
    testsupport::DynamicLibrary lib(CLRINFO41_PATH);
    uint32_t count = 99;
    EXPECT_EQ(lib.Get<decltype(::RynPI_GetNumProfiles)>("RynPI_GetNumProfiles")(&count), 0);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(lib.Get<decltype(::RynPI_Initialize)>("RynPI_Initialize")(), 1);
    auto* byName = lib.Get<decltype(::RynPI_GetProfileHandleByName)>("RynPI_GetProfileHandleByName");
    // The file left by the earlier load has no entry: it is made again.
    EXPECT_NE(lib.Get<decltype(::RynPI_TranslateDLP)>("RynPI_TranslateDLP")(byName((dir.LibraryDir() + "link.icc").c_str())),
              nullptr);
}

}  // namespace
