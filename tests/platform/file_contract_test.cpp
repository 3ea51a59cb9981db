// The platform's file contract against the POSIX stand-in.
#include <gtest/gtest.h>

#include "platform/file_contract.h"
#include "support/color_directory.h"

TEST(PlatformContract, TheStandInKeepsTheFileContract) {
    testsupport::ColorDirectory dir;
    for (const std::string& failure : platform_contract::Run(dir.LibraryDir())) ADD_FAILURE() << failure;
}
