// A test fixture for the statically linked core of CLRINFO41: the library-
// state record is made before each test (as a process attach would) and
// destroyed after it, and a throw-away colour directory stands ready.
#pragma once

#include <gtest/gtest.h>

#include "profiles/library_state.h"
#include "support/color_directory.h"

namespace testsupport {

class LibraryStateTest : public ::testing::Test {
protected:
    void SetUp() override { profiles::CreateMyStuff(); }
    void TearDown() override { profiles::DestroyMyStuff(); }

    profiles::MYSTUFF& Stuff() {
        profiles::PMYSTUFF s = nullptr;
        EXPECT_EQ(profiles::GetMyStuff(&s), 0);
        return *s;
    }

    ColorDirectory dir_;
};

}  // namespace testsupport
