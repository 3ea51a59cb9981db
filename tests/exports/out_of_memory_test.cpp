// An allocation that fails inside an export is an ordinary failure: the
// export returns its failure value and traces "out of memory", no exception
// leaves it, and the library works on as before. This program replaces the
// global operator new, which the library's allocations reach, with one that
// can be told to fail after a number of allocations.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "clrinfo41.h"
#include "exported_functions.h"
#include "loaded_library.h"
#include "support/color_directory.h"
#include "support/icc_writer.h"

namespace {

// Allocations that still succeed; -1: all of them.
std::atomic<long> g_allocationsLeft{-1};

void* Allocate(std::size_t size) {
    for (long left = g_allocationsLeft.load(); left >= 0;) {
        if (left == 0) throw std::bad_alloc();
        if (g_allocationsLeft.compare_exchange_weak(left, left - 1)) break;
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using testsupport::DeviceLink;
using testsupport::Lut16;

struct Outcome {
    bool threw = false;
};

// Calls call with the allocations after the first `allowed` failing, and
// tells whether an exception came out of it.
template <typename Call>
bool Throws(long allowed, Call call) {
    g_allocationsLeft = allowed;
    bool threw = false;
    try {
        call();
    } catch (...) {
        threw = true;
    }
    g_allocationsLeft = -1;
    return threw;
}

bool TemporaryFilesLeft(const testsupport::ColorDirectory& dir) {
    for (const auto& e : std::filesystem::directory_iterator(dir.Path(""))) {
        if (e.path().extension() == ".TMP") return true;
    }
    return false;
}

TEST(OutOfMemory, EachExportFailsWithItsValueAndATrace) {
    testsupport::ColorDirectory dir;
    dir.Write("link.icc", DeviceLink(Lut16::Make(3, 4, 9, 256, 256)).Build());
    const host::LoadedLibrary libLibrary(CLRINFO41_PATH);
    ASSERT_TRUE(libLibrary.loaded());
    const host::ColourFunctions libColour(libLibrary);
    auto* initialize = libColour.RynPI_Initialize;
    auto* byName = libColour.RynPI_GetProfileHandleByName;
    auto* translate = libColour.RynPI_TranslateDLP;
    auto* chunk = libColour.RynPI_GetVcdChunk;
    auto* reset = libColour.RynPI_Reset;
    ASSERT_EQ(initialize(), 1);
    const std::string link = dir.LibraryDir() + "link.icc";
    RynPI_VcdHandle made = translate(byName(link.c_str()));
    ASSERT_NE(made, nullptr);
    std::string whole;
    char buffer[1000];
    for (uint32_t got; (got = chunk(made, buffer, sizeof buffer, uint32_t(whole.size()))) != 0;) whole.append(buffer, got);
    dir.TakeTrace();

    // A translation whose k-th allocation fails, for each k until one passes.
    int failures = 0;
    for (long allowed = 0;; ++allowed) {
        SCOPED_TRACE(allowed);
        reset();
        RynPI_ProfileHandle profile = byName(link.c_str());
        ASSERT_NE(profile, nullptr);
        dir.TakeTrace();
        RynPI_VcdHandle vcd = reinterpret_cast<RynPI_VcdHandle>(1);
        ASSERT_FALSE(Throws(allowed, [&] { vcd = translate(profile); })) << "an exception left RynPI_TranslateDLP";
        if (vcd != nullptr) break;
        ++failures;
        EXPECT_EQ(dir.TakeTrace(), "RynPI_TranslateDLP: out of memory\n");
        EXPECT_FALSE(TemporaryFilesLeft(dir)) << "nothing is left behind";
        ASSERT_LT(allowed, 1000);
    }
    EXPECT_GT(failures, 0) << "a translation allocates";

    // A chunk read whose read-ahead window cannot be had.
    reset();
    RynPI_VcdHandle vcd = translate(byName(link.c_str()));
    ASSERT_NE(vcd, nullptr);
    dir.TakeTrace();
    uint32_t got = 1;
    ASSERT_FALSE(Throws(0, [&] { got = chunk(vcd, buffer, 100, 0); })) << "an exception left RynPI_GetVcdChunk";
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(dir.TakeTrace(), "RynPI_GetVcdChunk: out of memory\n");

    // The library works on as before.
    std::string again;
    for (uint32_t n; (n = chunk(vcd, buffer, sizeof buffer, uint32_t(again.size()))) != 0;) again.append(buffer, n);
    EXPECT_EQ(again, whole);
    reset();
}

}  // namespace
