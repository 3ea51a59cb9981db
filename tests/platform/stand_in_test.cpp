// The POSIX stand-in's conventions that the library and hosts rely on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_faults.h"
#include "support/color_directory.h"

namespace {

using testsupport::ColorDirectory;

// Hands its arguments to FormatText as a va_list. The buffer is kept at 16 bytes so that a modest
// text is enough to reach the limit.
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
    // The separators and the letter case both differ from what is on disk, in the folders as well
    // as in the file name.
    const std::string spelled = dir.windowsDir() + "\\system32\\Spool\\drivers\\color\\MIXED.ICM";
    platform::FileHandle f = platform::OpenFileForRead(spelled.c_str());
    ASSERT_NE(f, platform::kInvalidFile);
    uint8_t bytes[8] = {};
    uint32_t got = 0;
    EXPECT_TRUE(platform::ReadFromFile(f, bytes, sizeof bytes, &got));
    // Eight bytes were asked for and the file has three, so the short count still comes with
    // success.
    EXPECT_EQ(got, 3u);
    EXPECT_TRUE(platform::SeekFile(f, 2));
    // As signed 32-bit offsets these are -2^31, -2 and -1, which would all lie before the start of
    // the file.
    for (uint32_t negative : {0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        EXPECT_FALSE(platform::SeekFile(f, negative)) << negative;
        EXPECT_EQ(platform::LastError(), platform::kErrorNegativeSeek);
    }
    platform::CloseFile(f);

    EXPECT_EQ(platform::OpenFileForRead((dir.LibraryDir() + "absent.icm").c_str()), platform::kInvalidFile);
    EXPECT_EQ(platform::LastError(), platform::kErrorFileNotFound);
    // A folder opens, but reading it fails with "access denied".
    platform::FileHandle folder = platform::OpenFileForRead(dir.LibraryDir().c_str());
    // The open has to succeed here, because the refusal is expected from the read.
    ASSERT_NE(folder, platform::kInvalidFile);
    EXPECT_FALSE(platform::ReadFromFile(folder, bytes, sizeof bytes, &got));
    EXPECT_EQ(platform::LastError(), platform::kErrorAccessDenied);
    platform::CloseFile(folder);
}

TEST(PlatformPosix, SmallReadsAtAnyPositionSeeTheFile) {
    ColorDirectory dir;
    testsupport::Bytes bytes(10000);
    // Without the i / 251 term the pattern would repeat every 256 bytes, and a read from a
    // position wrong by 256 would go unnoticed. With it, byte 0 is 0 and byte 256 is 1.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 251);
    dir.Write("data.bin", bytes);
    platform::FileHandle f = platform::OpenFileForRead((dir.LibraryDir() + "data.bin").c_str());
    ASSERT_NE(f, platform::kInvalidFile);
    // The positions go back as well as forward, so data kept from an earlier read must not be
    // handed out for a new position. The reads at 3990 and 4090 both cross offset 4096. Those at
    // 9950 and 9999 get 50 bytes and 1 byte, and the last two get none.
    for (uint32_t pos : {0u, 160u, 3990u, 4090u, 9950u, 100u, 9999u, 10000u, 12000u}) {
        uint8_t chunk[160];
        uint32_t got = 0;
        ASSERT_TRUE(platform::SeekFile(f, pos));
        ASSERT_TRUE(platform::ReadFromFile(f, chunk, sizeof chunk, &got));
        // The end is tested first because the subtraction is unsigned: for 12000 it would wrap
        // round to a huge number instead of going below zero.
        const uint32_t want = pos >= bytes.size() ? 0 : std::min<uint32_t>(160, uint32_t(bytes.size() - pos));
        ASSERT_EQ(got, want) << pos;
        // The offset is held at the file's size, as an iterator may not be moved past the end even
        // to compare no bytes.
        EXPECT_TRUE(std::equal(chunk, chunk + got, bytes.begin() + std::min<std::size_t>(pos, bytes.size()))) << pos;
    }
    platform::CloseFile(f);
}

TEST(PlatformPosix, NewFilesAreExclusiveUntilClosed) {
    ColorDirectory dir;
    const std::string path = dir.LibraryDir() + "out.VCD";
    platform::FileHandle w = platform::CreateNewFile(path.c_str());
    ASSERT_NE(w, platform::kInvalidFile);
    // The first handle is still open here, and the name counts as taken already.
    EXPECT_EQ(platform::CreateNewFile(path.c_str()), platform::kInvalidFile);
    EXPECT_EQ(platform::LastError(), platform::kErrorFileExists);
    EXPECT_EQ(platform::OpenFileForRead(path.c_str()), platform::kInvalidFile) << "no sharing while written";
    // A caller that does not need the count may pass null for it.
    EXPECT_TRUE(platform::WriteToFile(w, "abc", 3, nullptr));
    platform::CloseFile(w);
    platform::FileHandle r = platform::OpenFileForRead(path.c_str());
    ASSERT_NE(r, platform::kInvalidFile);
    platform::CloseFile(r);
    platform::RemoveFile(path.c_str());
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out.VCD")));
}

TEST(PlatformPosix, DirectorySearchIgnoresCaseInNameOrder) {
    ColorDirectory dir;
    // The names are written out of order and in mixed case; a.icm.old holds the extension without
    // ending in it.
    for (const char* name : {"b.icm", "A.ICM", "c.icc", "a.icm.old", "d.Icm"}) dir.Write(name, {0});
    std::vector<std::string> found;
    platform::FindData data{};
    platform::FindHandle h = platform::FindFirst((dir.LibraryDir() + "*.icm").c_str(), &data);
    ASSERT_NE(h, platform::kInvalidFind);
    // FindFirst has already filled data with the first match, so the name is taken before FindNext
    // is called.
    do {
        found.emplace_back(data.FileName);
    } while (platform::FindNext(h, &data));
    platform::FindEnd(h);
    EXPECT_EQ(found, (std::vector<std::string>{"A.ICM", "b.icm", "d.Icm"}));
    // No match gives the invalid handle, not a search with no results, so there is nothing to end.
    EXPECT_EQ(platform::FindFirst((dir.LibraryDir() + "*.xyz").c_str(), &data), platform::kInvalidFind);
}

// Files a Windows folder cannot hold: FIFOs, sockets and devices, and names
// with control characters or < > : " \\ | ? *. The search passes them over,
// and an open refuses them at once instead of waiting on a FIFO.
TEST(PlatformPosix, OnlyWhatAWindowsFolderCanHoldIsSeenAndNothingBlocks) {
    ColorDirectory dir;
    // If the alarm goes off, its signal ends the whole test program, since no handler is set.
    alarm(20);  // a blocking open would otherwise hang the test
    for (const char* name : {"ok.icm", "a<b.icm", "colon:.icm", "quote\".icm", "bar|.icm", "ask?.icm", "star*.icm",
                             "back\\slash.icm", "tab\t.icm", "cr\r.icm", "del\x7f.icm"})
        dir.Write(name, {0});
    ASSERT_EQ(mkfifo(dir.Path("pipe.icm").c_str(), 0644), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir.Path("sock.icm");
    // The socket address holds its path in a small fixed array. The size must be strictly less,
    // because the copy below takes the terminator too.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::filesystem::create_directory(dir.Path("folder.icm"));
    // Links are judged by what they lead to: this one is listed like the file itself, while the
    // links to the FIFO and the device are passed over.
    std::filesystem::create_symlink(dir.Path("ok.icm"), dir.Path("linked.icm"));
    std::filesystem::create_symlink(dir.Path("pipe.icm"), dir.Path("linkedpipe.icm"));
    std::filesystem::create_symlink("/dev/zero", dir.Path("zero.icm"));

    std::vector<std::string> found;
    platform::FindData data{};
    platform::FindHandle h = platform::FindFirst((dir.LibraryDir() + "*.icm").c_str(), &data);
    ASSERT_NE(h, platform::kInvalidFind);
    do {
        found.emplace_back(data.FileName);
    } while (platform::FindNext(h, &data));
    platform::FindEnd(h);
    // A folder whose name fits the pattern is reported too, so a caller cannot take every match
    // for a file.
    EXPECT_EQ(found, (std::vector<std::string>{"folder.icm", "linked.icm", "ok.icm"}));

    for (const char* name : {"pipe.icm", "linkedpipe.icm", "zero.icm", "sock.icm"}) {
        EXPECT_EQ(platform::OpenFileForRead((dir.LibraryDir() + name).c_str()), platform::kInvalidFile) << name;
        EXPECT_EQ(platform::LastError(), platform::kErrorAccessDenied) << name;
    }
    close(sock);
    // Cancels the alarm, which would otherwise go off during a later test.
    alarm(0);
}

// The printers file and the debug log are read and written only when they
// are regular files: a FIFO would block or swallow traces, a device would
// never end.
TEST(PlatformPosix, PrintersFileAndDebugLogMustBeRegularFiles) {
    ColorDirectory dir;
    alarm(20);
    const std::string fifo = dir.windowsDir() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // The two paths fail in different ways if opened and read: the FIFO would wait for a writer,
    // and the device would supply bytes without end.
    for (const std::string& printers : {fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(printers);
        setenv("CLRINFO41_PRINTERS", printers.c_str(), 1);
        // Drops what was traced before, so that the comparison below sees the message of this call
        // alone.
        dir.TakeTrace();
        EXPECT_EQ(platform::CreateDeviceContext("Ostrel 4100 PS"), platform::kNoDeviceContext);
        EXPECT_EQ(dir.TakeTrace(), "CLRINFO41_PRINTERS is not a regular file: " + printers + "\n");
    }
    unsetenv("CLRINFO41_PRINTERS");

    // A debug log that is a FIFO, with a reader waiting on it, gets nothing.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // The reader has to be open by now. Without one, a non-blocking open for writing would fail by
    // itself, and the test would pass without showing that FIFOs are refused.
    for (const std::string& log : {fifo, std::string("/dev/zero")}) {
        setenv("CLRINFO41_DEBUG_LOG", log.c_str(), 1);
        platform::DebugOutput("a trace\n");
    }
    char byte;
    // A non-blocking read gives 0 when no writer has the FIFO open and -1 when one has but sent
    // nothing; either means that no trace arrived.
    EXPECT_LE(read(reader, &byte, 1), 0) << "nothing reached the FIFO";
    close(reader);
    alarm(0);

    // A debug log that is a symbolic link is not followed: its target, a
    // file someone else chose, gets nothing.
    const std::string target = dir.windowsDir() + "/target.txt";
    const std::string link = dir.windowsDir() + "/log.lnk";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the log is written.
    std::ofstream(target) << "kept\n";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    setenv("CLRINFO41_DEBUG_LOG", link.c_str(), 1);
    platform::DebugOutput("a trace\n");
    unsetenv("CLRINFO41_DEBUG_LOG");
    std::ifstream in(target);
    // The extra parentheses round the first argument keep this from being parsed as a function
    // declaration.
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "kept\n");
}

// A write that the system answers with no byte and no error fails as a full
// disk would, at once, instead of being asked again forever.
TEST(PlatformPosix, AWriteThatTakesNothingFails) {
    ColorDirectory dir;
    alarm(20);  // the write would otherwise never return
    const platform::FileHandle file = platform::CreateNewFile((dir.LibraryDir() + "out.bin").c_str());
    ASSERT_NE(file, platform::kInvalidFile);
    uint32_t written = 99;
    // This write succeeds before the fault is set, which shows that the later failure comes from
    // the fault and not from the file. It also leaves written at 4.
    ASSERT_TRUE(platform::WriteToFile(file, "abcd", 4, &written));
    platform::faults::WriteNothingAfter(0);
    EXPECT_FALSE(platform::WriteToFile(file, "efgh", 4, &written));
    EXPECT_EQ(platform::LastError(), platform::kErrorDiskFull);
    // The count is set on failure too, and does not keep the 4 of the write before.
    EXPECT_EQ(written, 0u);
    // The fault is not tied to this handle, so it is lifted here before other writes can meet it.
    platform::faults::WriteNothingAfter(-1);
    EXPECT_TRUE(platform::CloseFile(file));
    alarm(0);
}

// A printers-file line longer than the stand-in's line buffer is ignored
// whole: its tail does not become a printer of its own.
TEST(PlatformPosix, AnOverlongPrintersLineIsIgnoredWhole) {
    ColorDirectory dir;
    const std::string printers = dir.windowsDir() + "/printers.txt";
    // A reader that took 1023 characters at a time would find "Phantom" at the start of its second
    // piece and could mistake it for a line. The 5000 characters on the next line span several
    // such pieces, and the last line shows that reading goes on properly after both.
    std::ofstream(printers) << std::string(1023, 'x') << "Phantom\tphantom.icm\n"
                            << std::string(5000, 'y') << "\n"
                            << "Real\treal.icm\n";
    setenv("CLRINFO41_PRINTERS", printers.c_str(), 1);
    EXPECT_EQ(platform::CreateDeviceContext("Phantom"), platform::kNoDeviceContext);
    const platform::DeviceContext real = platform::CreateDeviceContext("Real");
    ASSERT_NE(real, platform::kNoDeviceContext);
    char name[32];
    // Passes in the room in the buffer, which the call needs before it writes the name.
    uint32_t size = sizeof name;
    EXPECT_TRUE(platform::GetIcmProfile(real, &size, name));
    EXPECT_STREQ(name, "real.icm");
    platform::DeleteDeviceContext(real);
    unsetenv("CLRINFO41_PRINTERS");
}

TEST(PlatformPosix, WindowsDirectoryAndVersion) {
    ColorDirectory dir;
    char buffer[292];
    // When the path fits, the result is its length without the terminator; when it does not, as
    // with 4 bytes below, the result counts the terminator as well. A caller can therefore compare
    // the result with its buffer size to tell the two apart.
    EXPECT_EQ(platform::WindowsDirectory(buffer, sizeof buffer), dir.windowsDir().size());
    EXPECT_EQ(buffer, dir.windowsDir());
    EXPECT_EQ(platform::WindowsDirectory(buffer, 4), dir.windowsDir().size() + 1) << "too small: the room needed";
    // Without the variable a fixed default folder is used; only its length is compared here.
    unsetenv("WINDIR");
    EXPECT_EQ(platform::WindowsDirectory(buffer, sizeof buffer), std::strlen("/var/lib/clrinfo41"));
    platform::VersionInfo v{};
    ASSERT_TRUE(platform::OsVersion(platform::kVersionInfoExSize, &v));
    EXPECT_EQ(v.PlatformId, 2u);
    EXPECT_GE(v.MajorVersion, 6u);
}

TEST(PlatformPosix, FormattingIsBounded) {
    EXPECT_EQ(Format("%d|%X|%s", -5, 0xABCu, "x"), "-5|ABC|x");
    // Sixteen bytes hold 15 characters and the terminator, so the text is cut after "lon" and
    // still ends properly.
    EXPECT_EQ(Format("%s", "a text much longer than sixteen"), "a text much lon");
}

}  // namespace
