// Whole files as hosts read and write them: the caller's limit holds for a
// regular file and for one whose size is not known before reading, and a
// new file is never written through an existing name or link.
#include "whole_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace host {
namespace {

// Gives each test an empty temporary folder and removes it afterwards, so names such as "new" or
// "link" never meet a file from another test.
class WholeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "whole-files-XXXXXX").string();
        // A fatal failure here keeps the test body from running, and dir_ is set only once the
        // folder exists.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const char* name) const { return dir_ + "/" + name; }
    void Write(const std::string& path, std::size_t size) const {
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    }
    std::string dir_;
};

TEST_F(WholeFiles, ReadsUpToTheLimitAndRefusesPastIt) {
    // The limit is inclusive: 100 bytes pass a limit of 100 and 101 do not, and an empty file
    // passes a limit of 0. The last case is one byte over 1 MiB.
    const struct {
        std::size_t size, limit;
        bool read;
    } cases[] = {{0, 0, true}, {100, 100, true}, {101, 100, false}, {200000, 1 << 20, true}, {(1 << 20) + 1, 1 << 20, false}};
    for (const auto& c : cases) {
        // All cases share one name; opening it for writing truncates it, so the file has exactly
        // the size of its case.
        const std::string path = Path("f");
        Write(path, c.size);
        // Starts with three bytes so that a read which appends, or leaves the vector alone for an
        // empty file, gives the wrong size.
        std::vector<unsigned char> bytes{1, 2, 3};
        std::string why;
        EXPECT_EQ(ReadWholeFile(path, c.limit, &bytes, &why), c.read) << c.size << " of " << c.limit;
        if (c.read) EXPECT_EQ(bytes.size(), c.size);
        else EXPECT_NE(why.find("larger than"), std::string::npos) << why;
    }
}

TEST_F(WholeFiles, AFileOfNoKnownSizeStopsAtTheLimit) {
    // /dev/zero never ends: only the limit stops the read.
    std::vector<unsigned char> bytes;
    std::string why;
    EXPECT_FALSE(ReadWholeFile("/dev/zero", 1 << 20, &bytes, &why));
    EXPECT_NE(why.find("larger than the 1 MB"), std::string::npos) << why;
    // Even a refused read must not have gathered more than the limit in memory.
    EXPECT_LE(bytes.size(), std::size_t(1 << 20));
}

TEST_F(WholeFiles, AMissingFileSaysWhy) {
    std::vector<unsigned char> bytes;
    std::string why;
    EXPECT_FALSE(ReadWholeFile(Path("missing"), 100, &bytes, &why));
    EXPECT_EQ(why, "No such file or directory");
}

TEST_F(WholeFiles, ANewFileIsOwnersAloneAndNeverWrittenThroughANameOrLink) {
    const std::vector<unsigned char> bytes = {'a', 'b', 'c'};
    std::string why;
    ASSERT_TRUE(WriteNewFile(Path("new"), bytes, &why)) << why;
    struct stat info;
    ASSERT_EQ(stat(Path("new").c_str(), &info), 0);
    // The mask leaves the permission bits without the file type; 0600 is reading and writing for
    // the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 3);

    Write(Path("taken"), 5);
    EXPECT_FALSE(WriteNewFile(Path("taken"), bytes, &why));
    // Still the 5 bytes written above; an overwritten file would have 3.
    EXPECT_EQ(std::filesystem::file_size(Path("taken")), 5u);

    // The link dangles, since target was never made. An open that followed it would create target,
    // which is what the last check looks for.
    ASSERT_EQ(symlink(Path("target").c_str(), Path("link").c_str()), 0);
    EXPECT_FALSE(WriteNewFile(Path("link"), bytes, &why));
    EXPECT_FALSE(std::filesystem::exists(Path("target")));
}

}  // namespace
}  // namespace host
