// The POSIX stand-in's conventions that the library and hosts rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "profiles/platform/platform.h"
#include "support/color_directory.h"

namespace {

using testsupport::ColorDirectory;

// The buffer is deliberately small: 15 characters and a terminator. Returning it as std::string
// copies the text before the array goes out of scope.
std::string Format(const char* format, ...) {
    char buffer[16];
    va_list args;
    va_start(args, format);
    platform::FormatText(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

TEST(PlatformPosix, PathsMapBackslashesAndLetterCase) {
    ColorDirectory dir;
    dir.Write("Mixed.Icm", {1, 2, 3});
    // Mixes forward slashes from the temporary root with backslashes, and differs in letter case
    // from both the folders and the file on disk.
    const std::string spelled = dir.windowsDir() + "\\system32\\Spool\\drivers\\color\\MIXED.ICM";
    platform::FileHandle f = platform::OpenFileForRead(spelled.c_str());
    ASSERT_NE(f, platform::kInvalidFile);
    uint8_t bytes[8] = {};
    uint32_t got = 0;
    // Asking for 8 bytes of a 3-byte file succeeds with a count of 3, so callers must look at the
    // count to notice the end of the file.
    EXPECT_TRUE(platform::ReadFromFile(f, bytes, sizeof bytes, &got));
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(platform::SeekFile(f, 2), 2u);
    // As a signed 32-bit number 0x80000000 is negative, so the seek fails; offsets taken from a
    // damaged file can be this large.
    EXPECT_EQ(platform::SeekFile(f, 0x80000000u), platform::kInvalidFilePosition);
    EXPECT_EQ(platform::LastError(), platform::kErrorNegativeSeek);
    platform::CloseFile(f);

    EXPECT_EQ(platform::OpenFileForRead((dir.LibraryDir() + "absent.icm").c_str()), platform::kInvalidFile);
    EXPECT_EQ(platform::LastError(), platform::kErrorFileNotFound);
    // A folder opens, but reading it fails with "access denied".
    platform::FileHandle folder = platform::OpenFileForRead(dir.LibraryDir().c_str());
    ASSERT_NE(folder, platform::kInvalidFile);
    EXPECT_FALSE(platform::ReadFromFile(folder, bytes, sizeof bytes, &got));
    EXPECT_EQ(platform::LastError(), platform::kErrorAccessDenied);
    platform::CloseFile(folder);
}

TEST(PlatformPosix, SmallReadsAtAnyPositionSeeTheFile) {
    ColorDirectory dir;
    testsupport::Bytes bytes(10000);
    // The i / 251 term keeps blocks 256 bytes apart from looking alike: byte 0 is 0, but byte 256
    // is 1, since 256 * 7 wraps to 0 and 256 / 251 adds 1. A read from the wrong place therefore
    // shows.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 251);
    dir.Write("data.bin", bytes);
    platform::FileHandle f = platform::OpenFileForRead((dir.LibraryDir() + "data.bin").c_str());
    ASSERT_NE(f, platform::kInvalidFile);
    // 3990 and 4090 make the 160-byte read cross 4096, 100 goes backwards, and 9950 and 9999 are
    // cut short to 50 bytes and 1 byte. At 10000 and beyond, both the seek and the read succeed,
    // with 0 bytes.
    for (uint32_t pos : {0u, 160u, 3990u, 4090u, 9950u, 100u, 9999u, 10000u, 12000u}) {
        uint8_t chunk[160];
        uint32_t got = 0;
        ASSERT_EQ(platform::SeekFile(f, pos), pos);
        ASSERT_TRUE(platform::ReadFromFile(f, chunk, sizeof chunk, &got));
        const uint32_t want = pos >= bytes.size() ? 0 : std::min<uint32_t>(160, uint32_t(bytes.size() - pos));
        ASSERT_EQ(got, want) << pos;
        // Clamping the position keeps the iterator inside the vector when pos is 12000; the
        // compared range is empty then.
        EXPECT_TRUE(std::equal(chunk, chunk + got, bytes.begin() + std::min<std::size_t>(pos, bytes.size()))) << pos;
    }
    platform::CloseFile(f);
}

// Creating never replaces an existing file, and until the writer closes it the file cannot be
// opened for reading either. Both limits matter to code that writes an output file under a name it
// has just chosen.
TEST(PlatformPosix, NewFilesAreExclusiveUntilClosed) {
    ColorDirectory dir;
    const std::string path = dir.LibraryDir() + "out.VCD";
    platform::FileHandle w = platform::CreateNewFile(path.c_str());
    ASSERT_NE(w, platform::kInvalidFile);
    EXPECT_EQ(platform::CreateNewFile(path.c_str()), platform::kInvalidFile);
    EXPECT_EQ(platform::LastError(), platform::kErrorFileExists);
    EXPECT_EQ(platform::OpenFileForRead(path.c_str()), platform::kInvalidFile) << "no sharing while written";
    EXPECT_TRUE(platform::WriteToFile(w, "abc", 3, nullptr));
    platform::CloseFile(w);
    platform::FileHandle r = platform::OpenFileForRead(path.c_str());
    ASSERT_NE(r, platform::kInvalidFile);
    platform::CloseFile(r);
    platform::RemoveFile(path.c_str());
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out.VCD")));
}

// The pattern must match the whole name, so a.icm.old is not found.
TEST(PlatformPosix, DirectorySearchIgnoresCaseInNameOrder) {
    ColorDirectory dir;
    for (const char* name : {"b.icm", "A.ICM", "c.icc", "a.icm.old", "d.Icm"}) dir.Write(name, {0});
    std::vector<std::string> found;
    platform::FindData data{};
    platform::FindHandle h = platform::FindFirst((dir.LibraryDir() + "*.icm").c_str(), &data);
    ASSERT_NE(h, platform::kInvalidFind);
    // FindFirst already delivers the first match, hence the loop that tests at its end. A search
    // without a match returns no handle, so there is nothing to close.
    do {
        found.emplace_back(data.FileName);
    } while (platform::FindNext(h, &data));
    platform::FindEnd(h);
    EXPECT_EQ(found, (std::vector<std::string>{"A.ICM", "b.icm", "d.Icm"}));
    EXPECT_EQ(platform::FindFirst((dir.LibraryDir() + "*.xyz").c_str(), &data), platform::kInvalidFind);
}

TEST(PlatformPosix, WindowsDirectoryAndVersion) {
    ColorDirectory dir;
    char buffer[292];
    // Success returns the length without the terminator; a buffer that is too small returns the
    // room needed with it, one more. A caller can tell the two apart by comparing the result with
    // its buffer size.
    EXPECT_EQ(platform::WindowsDirectory(buffer, sizeof buffer), dir.windowsDir().size());
    EXPECT_EQ(buffer, dir.windowsDir());
    EXPECT_EQ(platform::WindowsDirectory(buffer, 4), dir.windowsDir().size() + 1) << "too small: the room needed";
    // Without WINDIR a fixed path is used. The ColorDirectory removes its folder by its own saved
    // path, so taking the variable away does not disturb the clean-up.
    unsetenv("WINDIR");
    EXPECT_EQ(platform::WindowsDirectory(buffer, sizeof buffer), std::strlen("/var/lib/clrinfo41"));
    platform::VersionInfo v{};
    ASSERT_TRUE(platform::OsVersion(platform::kVersionInfoExSize, &v));
    EXPECT_EQ(v.PlatformId, 2u);
    EXPECT_GE(v.MajorVersion, 6u);
}

TEST(PlatformPosix, FormattingIsBounded) {
    EXPECT_EQ(Format("%d|%X|%s", -5, 0xABCu, "x"), "-5|ABC|x");
    // Sixteen bytes hold the first 15 characters and the terminator; the rest is dropped.
    EXPECT_EQ(Format("%s", "a text much longer than sixteen"), "a text much lon");
}

}  // namespace
