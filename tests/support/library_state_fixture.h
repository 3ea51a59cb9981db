// A test fixture for the statically linked core of CLRINFO41: the fixture
// keeps the library's state, whose record is made before each test (as a
// process attach would) and destroyed after it, and a throw-away colour
// directory stands ready.
#pragma once

#include <gtest/gtest.h>

#include "profiles/library_state.h"
#include "profiles/profile_discovery.h"
#include "profiles/profile_queries.h"
#include "profiles/vcd_registry.h"
#include "support/color_directory.h"

namespace testsupport {

class LibraryStateTest : public ::testing::Test {
protected:
    void SetUp() override { state_.Create(); }
    void TearDown() override { state_.Destroy(); }

    profiles::MYSTUFF& Stuff() {
        profiles::PMYSTUFF s = nullptr;
        EXPECT_EQ(state_.Get(&s), 0);
        return *s;
    }

    profiles::LibraryState state_;
    ColorDirectory dir_;
};

}  // namespace testsupport
