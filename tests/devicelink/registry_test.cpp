// The translation driver's registry, the chunk reader and the reset.
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "devicelink/translation_support.h"
#include "support/icc_writer.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::DeviceLink;
using testsupport::IccWriter;
using testsupport::Lut16;

Bytes Link() { return DeviceLink(Lut16::Make(3, 4, 5, 2, 2)).Build(); }

TEST_F(Translation, SecondCallReturnsTheSameEntryAndLeavesTheFile) {
    RynPI_VcdHandle first = Translate("Press.ICM", Link());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, &Stuff().vcds[0]);
    EXPECT_STREQ(Stuff().vcds[0].path, (dir_.LibraryDir() + "Press.VCD").c_str());
    const auto stamp = fs::last_write_time(dir_.Path("Press.VCD"));
    const auto size = fs::file_size(dir_.Path("Press.VCD"));
    EXPECT_EQ(devicelink::TranslateDLP(state_, Profile("Press.ICM")), first);
    EXPECT_EQ(Stuff().numVcds, 1u);
    EXPECT_EQ(fs::last_write_time(dir_.Path("Press.VCD")), stamp);
    EXPECT_EQ(fs::file_size(dir_.Path("Press.VCD")), size);

    // The registry compares paths without regard to letter case.
    char* path = Stuff().vcds[0].path;
    path[std::strlen(path) - std::strlen("Press.VCD")] = 'p';  // ...\press.VCD
    EXPECT_EQ(devicelink::TranslateDLP(state_, Profile("Press.ICM")), first);
}

// The catalogue entry of a file called name, renamed in place to as; the
// patterns only ever catalogue names with a dot, so a name without one is
// reached this way.
void RenameEntry(RynPI_ProfileHandle profile, const char* as) {
    auto* entry = static_cast<profiles::PROFILEINFO*>(profile);
    std::strcpy(entry->findData->FileName, as);
}

TEST_F(Translation, VcdPaths) {
    ASSERT_NE(Translate("a.b.icc", Link()), nullptr);
    EXPECT_TRUE(fs::exists(dir_.Path("a.b.VCD"))) << "from the last dot of the name";

    // No dot in the name: the whole name and .VCD.
    dir_.Write("plainlink", Link());
    dir_.Write("plainlink.icc", Link());
    Rescan();
    RenameEntry(Profile("plainlink.icc"), "plainlink");
    ASSERT_NE(devicelink::TranslateDLP(state_, Profile("plainlink")), nullptr);
    EXPECT_TRUE(fs::exists(dir_.Path("plainlink.VCD")));

    // A dot in the directory does not count: the VCD stays in the colour directory.
    const std::string dotted = dir_.windowsDir() + "/win.dir";
    const std::string colour = dotted + "/SYSTEM32/SPOOL/DRIVERS/COLOR";
    fs::create_directories(colour);
    testsupport::WriteFile(colour + "/nodot", Link());
    testsupport::WriteFile(colour + "/nodot.icc", Link());
    setenv("WINDIR", dotted.c_str(), 1);
    Rescan();
    const std::string base = dotted + "\\SYSTEM32\\SPOOL\\DRIVERS\\COLOR\\";
    RynPI_ProfileHandle p = profiles::GetProfileHandleByName(state_, (base + "nodot.icc").c_str());
    ASSERT_NE(p, nullptr);
    RenameEntry(p, "nodot");
    ASSERT_NE(devicelink::TranslateDLP(state_, p), nullptr);
    EXPECT_TRUE(fs::exists(colour + "/nodot.VCD"));
    EXPECT_FALSE(fs::exists(dir_.windowsDir() + "/win.VCD"));
}

TEST_F(Translation, PathsOver259CharactersAreRefused) {
    const std::string deep = dir_.windowsDir() + "/" + std::string(199 - dir_.windowsDir().size(), 'd');
    const std::string colour = deep + "/SYSTEM32/SPOOL/DRIVERS/COLOR";
    fs::create_directories(colour);
    const std::string name = std::string(36, 'n') + ".icc";  // 230 + 40 characters: catalogued, too long to translate
    testsupport::WriteFile(colour + "/" + name, Link());
    setenv("WINDIR", deep.c_str(), 1);
    Rescan();
    ASSERT_EQ(Stuff().numProfiles, 1u);
    RynPI_ProfileHandle p = nullptr;
    ASSERT_EQ(profiles::GetProfileHandle(state_, 0, &p), 0);
    dir_.TakeTrace();
    EXPECT_EQ(devicelink::TranslateDLP(state_, p), nullptr);
    EXPECT_EQ(dir_.TakeTrace(), "TranslateDLP: path too long for: " + name + "\n");
    EXPECT_EQ(Stuff().numVcds, 0u);
}

TEST_F(Translation, OnlyDeviceLinksTranslate) {
    RynPI_VcdHandle vcd = Translate("printer.icm", IccWriter().Desc("p").Build());
    EXPECT_EQ(vcd, nullptr);
    EXPECT_EQ(dir_.TakeTrace(), "printer.icm: Not a valid DLP file at TranslateDLP\n");
    EXPECT_EQ(devicelink::TranslateDLP(state_, nullptr), nullptr);
    EXPECT_EQ(dir_.TakeTrace(), "Bad ProfileHandle!\n");
    EXPECT_EQ(devicelink::TranslateDLP(state_, &Stuff().profiles[7]), nullptr);
    EXPECT_EQ(dir_.TakeTrace(), "Bad ProfileSignature!\n");
}

TEST_F(Translation, StaleAndVanishedFiles) {
    // A VCD without an entry is replaced by a new one.
    dir_.Write("stale.VCD", Bytes{'o', 'l', 'd'});
    RynPI_VcdHandle vcd = Translate("stale.icc", Link());
    ASSERT_NE(vcd, nullptr);
    EXPECT_GT(fs::file_size(dir_.Path("stale.VCD")), 3u);

    // A failed translation leaves no file; the next call makes the VCD.
    Lut16 bad = Lut16::Make(3, 4, 5, 2, 2);
    bad.type = "mft1";
    dir_.Write("later.icc", DeviceLink(bad).Build());
    Rescan();
    EXPECT_EQ(devicelink::TranslateDLP(state_, Profile("later.icc")), nullptr);
    EXPECT_FALSE(fs::exists(dir_.Path("later.VCD")));
    dir_.Write("later.icc", Link());
    EXPECT_NE(devicelink::TranslateDLP(state_, Profile("later.icc")), nullptr);
    EXPECT_GT(fs::file_size(dir_.Path("later.VCD")), 0u);

    // A registered file removed from disk is made again, under a second entry.
    const uint32_t before = Stuff().numVcds;
    RynPI_VcdHandle again = devicelink::TranslateDLP(state_, Profile("later.icc"));
    fs::remove(dir_.Path("later.VCD"));
    RynPI_VcdHandle remade = devicelink::TranslateDLP(state_, Profile("later.icc"));
    ASSERT_NE(remade, nullptr);
    EXPECT_NE(remade, again);
    EXPECT_EQ(Stuff().numVcds, before + 1);
    EXPECT_EQ(devicelink::TranslateDLP(state_, Profile("later.icc")), remade) << "the entry of the file on disk";
    EXPECT_EQ(Stuff().numVcds, before + 1);
}

TEST_F(Translation, ThirtyTwoFilesAtMost) {
    for (int k = 0; k < 33; ++k) dir_.Write("link" + std::to_string(k) + ".icc", Link());
    Rescan();
    for (int k = 0; k < 32; ++k) ASSERT_NE(devicelink::TranslateDLP(state_, Profile("link" + std::to_string(k) + ".icc")), nullptr);
    dir_.Write("link32.VCD", Bytes{'x'});  // a stale file of the 33rd
    dir_.TakeTrace();
    EXPECT_EQ(devicelink::TranslateDLP(state_, Profile("link32.icc")), nullptr);
    EXPECT_EQ(dir_.TakeTrace(), "No room for another VCD!\n");
    EXPECT_EQ(fs::file_size(dir_.Path("link32.VCD")), 1u) << "nothing was made, so nothing replaced the stale file";
    EXPECT_NE(devicelink::TranslateDLP(state_, Profile("link0.icc")), nullptr) << "a registered one is still found";
}

TEST_F(Translation, VcdFileThatCannotBeCreated) {
    // A folder stands where the VCD file would go: it cannot be replaced.
    dir_.Write("blocked.icc", Link());
    fs::create_directories(dir_.Path("blocked.VCD"));
    Rescan();
    dir_.TakeTrace();
    EXPECT_EQ(devicelink::TranslateDLP(state_, Profile("blocked.icc")), nullptr);
    EXPECT_EQ(dir_.TakeTrace(), "TranslateDLP: Error 5 creating " + dir_.LibraryDir() + "blocked.VCD\n");
    EXPECT_EQ(Stuff().numVcds, 0u);
    EXPECT_EQ(WrittenFiles(), std::vector<std::string>{"blocked.VCD"}) << "the folder, and no temporary file";
}

TEST_F(Translation, ChunkReader) {
    RynPI_VcdHandle vcd = Translate("chunks.icc", Link());
    ASSERT_NE(vcd, nullptr);
    const std::string whole = ReadBack(vcd, 1 << 20);
    const uint32_t size = uint32_t(whole.size());
    for (uint32_t chunk : {1u, 7u, 160u, 161u, 4095u}) EXPECT_EQ(ReadBack(vcd, chunk), whole) << chunk;

    char buffer[64];
    EXPECT_EQ(profiles::ReadVcdChunk(state_, vcd, buffer, sizeof buffer, size - 10), 10u) << "the rest near the end";
    EXPECT_EQ(std::string(buffer, 10), whole.substr(size - 10));
    dir_.TakeTrace();
    EXPECT_EQ(profiles::ReadVcdChunk(state_, vcd, buffer, sizeof buffer, size), 0u);
    EXPECT_EQ(profiles::ReadVcdChunk(state_, vcd, buffer, sizeof buffer, size + 1000), 0u);
    EXPECT_EQ(profiles::ReadVcdChunk(state_, vcd, nullptr, sizeof buffer, 0), 0u);
    EXPECT_EQ(profiles::ReadVcdChunk(state_, vcd, buffer, 0, 0), 0u);
    EXPECT_EQ(dir_.TakeTrace(), "");
    EXPECT_EQ(profiles::ReadVcdChunk(state_, vcd, buffer, sizeof buffer, 0x80000000u), 0u);
    EXPECT_EQ(dir_.TakeTrace(), "Error 131 setting VCD file ptr: 80000000\n");
    EXPECT_EQ(profiles::ReadVcdChunk(state_, &Stuff().vcds[5], buffer, sizeof buffer, 0), 0u);
    EXPECT_EQ(dir_.TakeTrace(), "Bad VcdSignature!\n");
    EXPECT_EQ(profiles::ReadVcdChunk(state_, &Stuff().vcds[32], buffer, sizeof buffer, 0), 0u);
    EXPECT_EQ(dir_.TakeTrace(), "Bad VcdHandle!\n");

    // A file deleted behind the library's back is still read whole: the
    // entry holds the file its translation made.
    fs::remove(dir_.Path("chunks.VCD"));
    EXPECT_EQ(ReadBack(vcd, 1000), whole);
    EXPECT_EQ(dir_.TakeTrace(), "");
}

// The reset deletes only the files this library made: another host's file
// moved onto a VCD's name since is that host's, and stays; so does a link
// put there, and the link's target.
TEST_F(Translation, ResetLeavesAFileThatTookTheVcdsName) {
    const Bytes theirs(3000, 'T');
    struct Case {
        const char* what;
        std::function<void()> takeTheName;
    };
    const Case cases[] = {
        {"another host's file moved onto the name",
         [&] {
             dir_.Write("theirs.tmp", theirs);
             fs::rename(dir_.Path("theirs.tmp"), dir_.Path("mine.VCD"));
         }},
        {"a link to another file moved onto the name",
         [&] {
             dir_.Write("target.txt", theirs);
             fs::create_symlink(dir_.Path("target.txt"), dir_.Path("swap"));
             fs::rename(dir_.Path("swap"), dir_.Path("mine.VCD"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RynPI_VcdHandle vcd = Translate("mine.icc", Link());
        ASSERT_NE(vcd, nullptr);
        c.takeTheName();
        profiles::Reset(state_);
        EXPECT_EQ(testsupport::ReadFile(dir_.Path("mine.VCD")), theirs) << "the other file is still there";
        EXPECT_EQ(Stuff().numVcds, 0u);
        fs::remove(dir_.Path("mine.VCD"));
        fs::remove(dir_.Path("target.txt"));
    }
    // And the files that are still its own go.
    ASSERT_NE(Translate("mine.icc", Link()), nullptr);
    profiles::Reset(state_);
    EXPECT_FALSE(fs::exists(dir_.Path("mine.VCD")));
}

TEST_F(Translation, ResetDeletesTheFilesAndRebuildsTheCatalogue) {
    RynPI_VcdHandle vcd = Translate("one.icc", Link());
    ASSERT_NE(vcd, nullptr);
    dir_.Write("two.icc", Link());
    fs::remove(dir_.Path("one.icc"));
    ASSERT_NE(devicelink::TranslateDLP(state_, Profile("one.icc")), nullptr);
    profiles::Reset(state_);
    EXPECT_FALSE(fs::exists(dir_.Path("one.VCD")));
    EXPECT_EQ(Stuff().numVcds, 0u);
    EXPECT_EQ(Profile("one.icc"), nullptr);
    EXPECT_NE(Profile("two.icc"), nullptr) << "the catalogue shows the directory as it is now";
    dir_.TakeTrace();
    char buffer[8];
    EXPECT_EQ(profiles::ReadVcdChunk(state_, vcd, buffer, sizeof buffer, 0), 0u);
    EXPECT_EQ(dir_.TakeTrace(), "Bad VcdSignature!\n");
    // A new translation takes the first entry again; the old handle names it.
    RynPI_VcdHandle next = devicelink::TranslateDLP(state_, Profile("two.icc"));
    EXPECT_EQ(next, vcd);
}

// Temporary files left by translators that were stopped before their move:
// the catalogue's build removes those written more than an hour ago, and
// nothing else.
TEST_F(Translation, InitializeRemovesTemporaryFilesOlderThanAnHour) {
    const auto backdate = [this](const std::string& name, time_t seconds) {
        const time_t then = time(nullptr) - seconds;
        const utimbuf times{then, then};
        ASSERT_EQ(utime(dir_.Path(name).c_str(), &times), 0) << name;
    };
    struct Row {
        const char* name;
        time_t age;
        bool stays;
    };
    const Row rows[] = {
        {"~VCD0000ABCD.TMP", 2 * 3600, false},
        {"~vcd1234abcd.tmp", 2 * 3600, false},  // letter case does not matter, as on Windows
        {"~VCD0000ABCE.TMP", 0, true},          // perhaps another process's translation in progress
        {"~VCD0000ABCF.TMP", 50 * 60, true},
        {"~VCD-notes.TMP", 2 * 3600, true},     // not a name the library gives
        {"~VCD0000ABCDE.TMP", 2 * 3600, true},
    };
    for (const Row& row : rows) {
        dir_.Write(row.name, Bytes{'x'});
        backdate(row.name, row.age);
    }
    fs::create_directories(dir_.Path("~VCD00000000.TMP"));
    backdate("~VCD00000000.TMP", 2 * 3600);
    Rescan();
    for (const Row& row : rows) EXPECT_EQ(fs::exists(dir_.Path(row.name)), row.stays) << row.name;
    EXPECT_TRUE(fs::is_directory(dir_.Path("~VCD00000000.TMP"))) << "a folder is left alone";
    EXPECT_EQ(dir_.TakeTrace(), "");
}

TEST_F(Translation, ResetBeforeInitializeDoesNothing) {
    dir_.Write("x.icc", Link());
    profiles::Reset(state_);
    EXPECT_EQ(Stuff().initialized, 0u);
    EXPECT_EQ(Stuff().numProfiles, 0u);
}

// Two translations in one process give what each gives in a fresh one.
TEST_F(Translation, TranslationsDoNotLeakIntoEachOther) {
    Lut16 small = Lut16::Make(1, 1, 2, 2, 2);
    const Bytes smallFile = IccWriter().Class("link").ColorSpace("GRAY").Pcs("GRAY").AddTag("A2B0", small.Build()).Build();
    RynPI_VcdHandle alone = Translate("small.icc", smallFile);
    ASSERT_NE(alone, nullptr);
    const std::string expected = ReadBack(alone);
    profiles::Reset(state_);
    ASSERT_NE(Translate("big.icc", DeviceLink(Lut16::Make(4, 4, 9, 4096, 4096)).Build()), nullptr);
    RynPI_VcdHandle after = devicelink::TranslateDLP(state_, Profile("small.icc"));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(ReadBack(after), expected);
}

}  // namespace
