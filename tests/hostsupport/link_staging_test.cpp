// The one staging routine of the tool and the filter: what it refuses, and
// how it places a file (a hard link to the file opened, else a copy).
#include "link_staging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Every test works in a temporary folder of its own, and TearDown removes it with whatever the
// test left there.
class LinkStaging : public ::testing::Test {
protected:
    void SetUp() override { dir_ = MakeDir(fs::temp_directory_path()); }
    void TearDown() override { fs::remove_all(dir_); }

    // mkdtemp writes the final name over the XXXXXX in the string's own buffer, so the pattern
    // must be a mutable local. An empty result means that no folder was made.
    static std::string MakeDir(const fs::path& in) {
        std::string pattern = (in / "staging-XXXXXX").string();
        return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string dir_;
};

TEST_F(LinkStaging, RefusesAnythingButARegularFileNamedItself) {
    Write("link.icc", "bytes");
    fs::create_symlink(Path("link.icc"), Path("symlink.icc"));
    ASSERT_EQ(mkfifo(Path("fifo.icc").c_str(), 0600), 0);  // opened without waiting for a writer
    fs::create_directory(Path("folder.icc"));
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"symlink.icc", "a symbolic link, not followed"},
        {"fifo.icc", "not a regular file"},
        {"folder.icc", "not a regular file"},
        {"missing.icc", "no such file or directory"},
    };
    // A new source and an empty reason for each case, so that no refusal can be mistaken for the
    // one before it.
    for (const auto& c : cases) {
        host::StagingSource source;
        std::string reason;
        EXPECT_FALSE(source.Open(Path(c.name), reason)) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
    }
    // Tested apart from the table, whose names are all taken relative to the test's folder.
    host::StagingSource device;
    std::string reason;
    EXPECT_FALSE(device.Open("/dev/null", reason));
    EXPECT_EQ(reason, "not a regular file");
}

TEST_F(LinkStaging, PlacesTheFileOpenedEvenWhenItsNameIsTakenSince) {
    Write("link.icc", "the checked file");
    host::StagingSource source;
    std::string reason;
    ASSERT_TRUE(source.Open(Path("link.icc"), reason)) << reason;
    EXPECT_EQ(source.size(), 16u);
    // Another file takes the name between the check and the placing.
    Write("other", "another file");
    // The rename takes away the checked file's only name, so from here it can be reached only
    // through what the source holds open. Placing by name would stage "another file" instead.
    fs::rename(Path("other"), Path("link.icc"));
    ASSERT_TRUE(source.PlaceAt(Path("staged.icc"), reason)) << reason;
    EXPECT_EQ(Read(Path("staged.icc")), "the checked file");
    struct stat staged;
    // lstat does not follow links, so a symbolic link placed as staged.icc would fail the S_ISREG
    // check, where stat would let it pass.
    ASSERT_EQ(lstat(Path("staged.icc").c_str(), &staged), 0);
    EXPECT_TRUE(S_ISREG(staged.st_mode));
    // A name that exists is never written through.
    EXPECT_FALSE(source.PlaceAt(Path("link.icc"), reason));
    EXPECT_EQ(Read(Path("link.icc")), "another file");
}

TEST_F(LinkStaging, CopiesAcrossFileSystemsKeepingHoles) {
    const fs::path shm = "/dev/shm";
    struct stat a, b;
    // A hard link cannot cross file systems, so two different devices force the copy. With equal
    // st_dev values the link could succeed and the copy would go untested.
    if (stat(shm.c_str(), &a) != 0 || stat(dir_.c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    const std::string other = MakeDir(shm);
    ASSERT_FALSE(other.empty());
    {
        std::ofstream out(Path("sparse.icc"), std::ios::binary);
        out << "head";
        // Seeking past the end before writing leaves a hole: the file is 8 MiB + 4 bytes long, but
        // only its two ends hold data.
        out.seekp(8 << 20);
        out << "tail";
    }
    host::StagingSource source;
    std::string reason;
    ASSERT_TRUE(source.Open(Path("sparse.icc"), reason)) << reason;
    const std::string target = other + "/sparse.icc";
    EXPECT_TRUE(source.PlaceAt(target, reason)) << reason;
    EXPECT_EQ(Read(target), Read(Path("sparse.icc")));
    struct stat copied;
    ASSERT_EQ(stat(target.c_str(), &copied), 0);
    // st_blocks counts units of 512 bytes. A copy with the hole written out would take about 16384
    // of them, 8 MiB; the limit of 1 MiB leaves room for the file system's own rounding.
    EXPECT_LT(copied.st_blocks * 512, 1 << 20) << "the copy is not sparse";
    // TearDown removes only dir_, so the folder on the second file system has to go here.
    fs::remove_all(other);
}

}  // namespace
