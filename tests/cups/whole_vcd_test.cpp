// The filter's check that a VCD is read whole before any of it goes into the
// job, with a stand-in for CLRINFO41's chunk reads that can serve a VCD cut
// short, one too long, or the file as it is.
#include "filter/whole_vcd.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace ostrel41cups {
namespace {

// What the stand-in's reads deliver, whatever the file holds.
std::string g_served;

// Checks that WholeVcd accepts a VCD only when the library's chunk reads deliver the same bytes as
// the file on disk, and that it then writes them out unaltered. The fixture puts a VCD into a
// temporary directory and points the library's chunk function at ServedChunk, which reads from the
// global g_served because a plain function pointer can carry no state. A test sets g_served before
// it calls Check; Write and changed() are used after a Check that succeeded.
uint32_t ServedChunk(RynPI_VcdHandle, void* buffer, uint32_t count, uint32_t offset) {
    // Zero bytes mark the end of the VCD. Returning here also keeps the subtraction below from
    // wrapping round when the offset lies past the end.
    if (offset >= g_served.size()) return 0;
    const std::size_t n = std::min<std::size_t>(count, g_served.size() - offset);
    std::memcpy(buffer, g_served.data() + offset, n);
    return uint32_t(n);
}

class WholeVcdTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable string, and
        // it holds the real directory name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "whole-vcd-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        library_.RynPI_GetVcdChunk = ServedChunk;
        // More than one chunk, with the line ends a VCD has.
        content_.assign(150 * 1024, 'a');
        // A CR at offsets 0, 80, 160 and so on, 1920 of them in the 153600 bytes.
        for (std::size_t i = 0; i < content_.size(); i += 80) content_[i] = '\r';
        WriteFile(path(), content_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    static void WriteFile(const std::string& file, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before the caller goes on.
        std::ofstream(file, std::ios::binary) << text;
    }
    std::string path() const { return dir_ + "/PRESS.VCD"; }
    // The stop callback for runs that are to go through to the end.
    static bool Never() { return false; }

    std::string dir_;
    // Has to stay ahead of library_, which is built from it: members are initialised in the order
    // of their declaration.
    host::LoadedLibrary unloaded_{"no-such-library.so"};
    host::ColourFunctions library_{unloaded_};
    std::string content_;
    // A made-up non-null value; ServedChunk ignores its handle.
    RynPI_VcdHandle handle_ = reinterpret_cast<RynPI_VcdHandle>(uintptr_t(1));
};

TEST_F(WholeVcdTest, AVcdReadWholeIsWrittenByteForByte) {
    g_served = content_;
    WholeVcd vcd;
    std::string why;
    ASSERT_TRUE(vcd.Check(library_, handle_, path(), Never, why)) << why;
    std::FILE* out = std::tmpfile();
    // Starts as true, so the check below proves that Write itself cleared it.
    bool failed = true;
    char last = 0;
    EXPECT_EQ(vcd.Write(out, Never, failed, last), content_.size());
    EXPECT_FALSE(failed);
    EXPECT_FALSE(vcd.changed());
    std::string written(content_.size(), '\0');
    // A stream that was written to needs a flush or a reposition before it can be read; rewind
    // does both.
    std::rewind(out);
    EXPECT_EQ(std::fread(written.data(), 1, written.size(), out), content_.size());
    EXPECT_EQ(written, content_);
    std::fclose(out);
}

TEST_F(WholeVcdTest, AVcdThatCannotBeReadWholeIsRefused) {
    const struct {
        const char* name;
        std::string served;  // what the library's reads give
        std::string file;    // what the file holds (the content when empty)
        const char* why;
    } cases[] = {
        {"cut short", content_.substr(0, 70000), "", "could not be read whole (70000 of 153600 bytes)"},
        {"gone at once", "", "", "could not be read whole (0 of 153600 bytes)"},
        {"longer than the file", content_ + "0123", "", "could not be read whole"},
        {"an empty file", "", "-", "could not be read whole (0 of 0 bytes)"},
    };
    for (const auto& c : cases) {
        // An empty entry stands for the normal content and "-" for a file of no bytes, which is
        // refused even though 0 of 0 bytes agree.
        WriteFile(path(), c.file.empty() ? content_ : c.file == "-" ? std::string() : c.file);
        g_served = c.served;
        WholeVcd vcd;
        std::string why;
        EXPECT_FALSE(vcd.Check(library_, handle_, path(), Never, why)) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    }
}

TEST_F(WholeVcdTest, ASymbolicLinkIsNotFollowed) {
    const std::string target = dir_ + "/elsewhere";
    // The link's target holds the very bytes that are served, so the refusal can only come from
    // the link.
    std::filesystem::rename(path(), target);
    std::filesystem::create_symlink(target, path());
    g_served = content_;
    WholeVcd vcd;
    std::string why;
    EXPECT_FALSE(vcd.Check(library_, handle_, path(), Never, why));
    EXPECT_NE(why.find("cannot be opened"), std::string::npos) << why;
}

TEST_F(WholeVcdTest, AFileReplacedAfterTheCheckIsSeen) {
    g_served = content_;
    WholeVcd vcd;
    std::string why;
    ASSERT_TRUE(vcd.Check(library_, handle_, path(), Never, why)) << why;
    // The same bytes again: what differs is the file itself, so comparing contents would not
    // notice the swap.
    WriteFile(dir_ + "/other", content_);
    std::filesystem::rename(dir_ + "/other", path());
    EXPECT_TRUE(vcd.changed());
}

TEST_F(WholeVcdTest, AStopEndsTheWriting) {
    g_served = content_;
    WholeVcd vcd;
    std::string why;
    ASSERT_TRUE(vcd.Check(library_, handle_, path(), Never, why)) << why;
    std::FILE* out = std::tmpfile();
    bool failed = false;
    char last = 0;
    // The callback asks for a stop the first time it is called, before a byte has gone out.
    EXPECT_EQ(vcd.Write(out, [] { return true; }, failed, last), 0u);
    std::fclose(out);
}

}  // namespace
}  // namespace ostrel41cups
