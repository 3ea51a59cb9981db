// Profile discovery, handles and queries, on colour directories made of
// synthetic profiles. The core is linked statically so that a test can take
// the library-state record away or damage it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "clrinfo41.h"
#include "common/check_words.h"
#include "profiles/library_state.h"
#include "profiles/profile_discovery.h"
#include "support/color_directory.h"
#include "support/icc_writer.h"
#include "support/library_state_fixture.h"

namespace {

using testsupport::Bytes;
using testsupport::ColorDirectory;
using testsupport::IccWriter;

// The helpers below read the attached record through Stuff(), so they need one in place. Handle
// and Text use EXPECT rather than ASSERT, so a failed query is reported and the test body still
// goes on.
class Catalogue : public testsupport::LibraryStateTest {
protected:
    // Lists the names in catalogue order, which is the order that handles and indexes follow, so
    // comparing the vector checks both content and sorting.
    std::vector<std::string> CatalogueNames() {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < Stuff().numProfiles; ++i) names.push_back(Stuff().profiles[i].findData->FileName);
        return names;
    }

    RynPI_ProfileHandle Handle(uint32_t index) {
        RynPI_ProfileHandle h = nullptr;
        EXPECT_EQ(profiles::GetProfileHandle(state_, index, &h), 0);
        return h;
    }

    // The '#' fill shows whether the library wrote its own terminator: without one, stray '#'
    // characters would end up in the returned string and fail the comparison.
    std::string Text(RynPI_ProfileHandle h, uint32_t request) {
        char text[600];
        std::memset(text, '#', sizeof text);
        EXPECT_EQ(profiles::GetProfileValue(state_, h, request, text), 0);
        return text;
    }
};

Bytes Printer(const std::string& desc = "Test printer") { return IccWriter().Desc(desc).Build(); }

// One file and what a scan must make of it. The trace is compared for accepted and rejected files
// alike, while headerOffset and description count only when an entry was made.
struct ScanCase {
    const char* label;
    Bytes file;
    bool accepted;
    uint32_t headerOffset;
    std::string description;  // when accepted
    std::string trace;
};

TEST_F(Catalogue, AcceptAndRejectRules) {
    Bytes tiny(100, 0);
    // Cut to a bare header: version 1.0 is refused at offset 0, and the second try at 128 finds
    // the file already at its end. That is why the expected trace speaks of a short file and not
    // of a wrong version.
    Bytes oldVersionOnly = IccWriter().VersionBytes(1, 0, 0, 0).Build();
    oldVersionOnly.resize(128);
    // A readable monitor header at 0 with a complete printer profile at 128. The expected
    // rejection shows that a known but unwanted class settles the matter at the first header; the
    // second offset is not a way round it.
    Bytes monitorThenPrinter = IccWriter().Class("mntr").Build();
    monitorThenPrinter.resize(128);
    const Bytes printerAt128 = IccWriter().Desc("after prefix").Build();
    monitorThenPrinter.insert(monitorThenPrinter.end(), printerAt128.begin(), printerAt128.end());

    // In the cases built with Prefix(128), offset 0 holds filler and the header under test lies at
    // 128. One trace line is expected there, so the failure of the first attempt stays silent and
    // only the second is reported. A missing or unusable 'desc' does not reject a file: the entry
    // takes the file name as its description.
    const ScanCase cases[] = {
        {"printer", Printer("Laser CMYK"), true, 0, "Laser CMYK", ""},
        {"link", IccWriter().Class("link").Desc("A link").Build(), true, 0, "A link", ""},
        {"prefixed", IccWriter().Prefix(128).Desc("Prefixed").Build(), true, 128, "Prefixed", ""},
        {"version 01 20", IccWriter().VersionBytes(1, 0x20, 0, 0).Desc("v1.2").Build(), true, 0, "v1.2", ""},
        {"monitor", IccWriter().Class("mntr").Build(), false, 0, "", ""},
        {"monitor is not tried at 128", monitorThenPrinter, false, 0, "", ""},
        {"abstract", IccWriter().Class("abst").Build(), false, 0, "", ""},
        {"named colour", IccWriter().Class("nmcl").Build(), false, 0, "", ""},
        {"scanner", IccWriter().Class("scnr").Build(), false, 0, "", ""},
        {"colour space", IccWriter().Class("spac").Build(), false, 0, "", ""},
        {"unknown class twice", IccWriter().Class("cenc").Prefix(128).Build(), false, 0, "", ""},
        {"too short", tiny, false, 0, "", "File too short: f.icm!\n"},
        {"old version, nothing at 128", oldVersionOnly, false, 0, "", "File too short: f.icm!\n"},
        {"old version twice", IccWriter().VersionBytes(1, 0, 0, 0).Prefix(128).Build(), false, 0, "",
         "File wrong version: f.icm!\n"},
        {"version zero twice", IccWriter().VersionBytes(0, 0, 0, 0).Prefix(128).Build(), false, 0, "",
         "File wrong version: f.icm!\n"},
        {"bad magic twice", IccWriter().Magic("ascp").Prefix(128).Build(), false, 0, "",
         "File has bad signature: f.icm!\n"},
        {"no desc tag", IccWriter().AddTag("wtpt", Bytes(20, 1)).Build(), true, 0, "f.icm", "No 'desc' for: f.icm!\n"},
        {"no tags", IccWriter().Build(), true, 0, "f.icm", "No 'desc' for: f.icm!\n"},
        {"mluc desc", IccWriter().AddTag("desc", testsupport::MultiLocalized("v4 text")).Build(), true, 0, "f.icm",
         "No 'desc' for: f.icm!\n"},
        {"empty desc tag", IccWriter().AddTag("desc", Bytes()).Build(), true, 0, "f.icm", "No 'desc' for: f.icm!\n"},
        {"later desc wins", IccWriter().Desc("first").AddTag("pseq", Bytes(8, 0)).Desc("second").Build(), true, 0,
         "second", ""},
        {"desc offset past the end", IccWriter().Desc("x").RecordOffset(0, 0x10000).Build(), true, 0, "f.icm",
         "No 'desc' for: f.icm!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        dir_.Write("f.icm", c.file);
        // A catalogue is built once per record, so without a fresh record the second case would
        // still see the entry of the first.
        state_.Destroy();
        state_.Create();
        // Drops what was traced so far, so that the comparison after Initialize covers this case
        // alone.
        dir_.TakeTrace();
        ASSERT_EQ(profiles::Initialize(state_), 1);
        EXPECT_EQ(dir_.TakeTrace(), c.trace);
        ASSERT_EQ(Stuff().numProfiles, c.accepted ? 1u : 0u);
        // A rejected file leaves the catalogue empty, so there is no entry to look at.
        if (!c.accepted) continue;
        const profiles::PROFILEINFO& e = Stuff().profiles[0];
        EXPECT_EQ(e.headerOffset, c.headerOffset);
        EXPECT_STREQ(e.description, c.description.c_str());
        EXPECT_EQ(e.signature, ostrel::kSigProfile);
    }
}

// The field holds 259 characters and a terminator. The limit must apply both to a well-formed text
// of 5000 characters and to one that claims 300 bytes, has no terminator and runs up to the end of
// the file.
TEST_F(Catalogue, DescriptionsAreCutToTheirField) {
    std::string unterminated(300, 'u');
    Bytes raw;
    testsupport::PutSig(raw, "desc");
    testsupport::PutU32(raw, 0);
    testsupport::PutU32(raw, 300);
    raw.insert(raw.end(), unterminated.begin(), unterminated.end());  // no zero, and the file ends here

    dir_.Write("a.icm", IccWriter().Desc(std::string(5000, 'L')).Build());
    dir_.Write("b.icm", IccWriter().AddTag("desc", raw).Build());
    // Eight bytes are enough for the type signature but not for the length or the text. The tag
    // still counts as a 'desc', so the result is an empty description and not the file name used
    // when the tag is missing.
    dir_.Write("c.icm", IccWriter().AddTag("desc", Bytes{'d', 'e', 's', 'c', 0, 0, 0, 0}).Build());
    ASSERT_EQ(profiles::Initialize(state_), 1);
    ASSERT_EQ(Stuff().numProfiles, 3u);
    EXPECT_EQ(std::string(Stuff().profiles[0].description), std::string(259, 'L'));
    EXPECT_EQ(std::string(Stuff().profiles[1].description), std::string(259, 'u'));
    EXPECT_STREQ(Stuff().profiles[2].description, "") << "a 'desc' that ends before its text";
}

// The 128-byte prefix makes this also a test of headerOffset: fields read from the start of the
// file would come out as filler bytes.
TEST_F(Catalogue, HeaderFieldsAreRead) {
    dir_.Write("p.icm", IccWriter().Prefix(128).Model(0x41424344).Attributes(0x0102030405060708ULL).Desc("d").Build());
    ASSERT_EQ(profiles::Initialize(state_), 1);
    RynPI_ProfileHandle h = Handle(0);
    uint32_t u = 0;
    ASSERT_EQ(profiles::GetProfileValue(state_, h, PV_DEVICE_CLASS, &u), 0);
    EXPECT_EQ(u, 0x70727472u);
    // The writer stores the model most significant byte first, as 41 42 43 44, and the query must
    // return it as the host number 0x41424344.
    ASSERT_EQ(profiles::GetProfileValue(state_, h, PV_MODEL, &u), 0);
    EXPECT_EQ(u, 0x41424344u);
    // Twelve bytes for an eight-byte value: the 0xEE fill beyond it reveals a query that writes
    // too much. The value goes through memcpy because a char array need not be aligned for a
    // uint64_t.
    unsigned char eight[12];
    std::memset(eight, 0xEE, sizeof eight);
    ASSERT_EQ(profiles::GetProfileValue(state_, h, PV_ATTRIBUTES, eight), 0);
    uint64_t attributes = 0;
    std::memcpy(&attributes, eight, 8);
    EXPECT_EQ(attributes, 0x0102030405060708ULL);
    EXPECT_EQ(eight[8], 0xEE) << "exactly 8 bytes";
    unsigned char four[8];
    std::memset(four, 0xEE, sizeof four);
    ASSERT_EQ(profiles::GetProfileValue(state_, h, PV_MODEL, four), 0);
    EXPECT_EQ(four[4], 0xEE) << "exactly 4 bytes";
    EXPECT_EQ(Text(h, PV_EXTRA_TEXT1), "");
    EXPECT_EQ(Text(h, PV_EXTRA_TEXT2), "");
    EXPECT_EQ(Text(h, PV_DESCRIPTION), "d");
}

// The patterns are taken in the order .icm, .icc, .dlp, and names are sorted within a pattern.
// Patterns ignore letter case but sorting does not: 'Z' (0x5A) comes before 'a' (0x61). A name
// must end in the extension, so x.icm.bak is left out.
TEST_F(Catalogue, PatternsInOrderAndNamesInOrder) {
    for (const char* name : {"b.icc", "a.icm", "c.dlp", "Z.ICM", "m.ICC", "notes.txt", "x.icm.bak"})
        dir_.Write(name, Printer());
    dir_.Write("link.dlp", IccWriter().Class("link").Build());
    ASSERT_EQ(profiles::Initialize(state_), 1);
    EXPECT_EQ(CatalogueNames(), (std::vector<std::string>{"Z.ICM", "a.icm", "b.icc", "m.ICC", "c.dlp", "link.dlp"}));
}

// The 510 .icm files take indexes 0 to 509, which leaves two places for the first .icc files, and
// z.dlp is never reached. Numbering from 1000 and from 10 keeps the digits equally long, so name
// order is also number order.
TEST_F(Catalogue, CatalogueHoldsAtMost512) {
    const Bytes file = Printer();
    for (int i = 0; i < 510; ++i) dir_.Write("p" + std::to_string(1000 + i) + ".icm", file);
    for (int i = 0; i < 89; ++i) dir_.Write("q" + std::to_string(10 + i) + ".icc", file);  // 600 files in all
    dir_.Write("z.dlp", file);
    ASSERT_EQ(profiles::Initialize(state_), 1);
    const auto names = CatalogueNames();
    ASSERT_EQ(names.size(), 512u);
    EXPECT_EQ(names[510], "q10.icc");
    EXPECT_EQ(names[511], "q11.icc");
}

// The second Initialize reports success without scanning again, so b.icm, written in between, must
// not appear. Existing handles point into the array, and a rescan could change what they refer to.
TEST_F(Catalogue, BuiltOnce) {
    dir_.Write("a.icm", Printer());
    ASSERT_EQ(profiles::Initialize(state_), 1);
    dir_.Write("b.icm", Printer());
    EXPECT_EQ(profiles::Initialize(state_), 1);
    uint32_t n = 0;
    ASSERT_EQ(profiles::GetNumProfiles(state_, &n), 0);
    EXPECT_EQ(n, 1u);
}

TEST_F(Catalogue, CountAndHandlesBeforeAndAfterInitialize) {
    dir_.Write("a.icm", Printer());
    uint32_t n = 99;
    // A recognisable value that no call could produce as a handle; it proves further down that
    // failed calls do not touch the output.
    RynPI_ProfileHandle h = reinterpret_cast<RynPI_ProfileHandle>(0x1234);
    // The count starts at 99 to show that the zero is written by the call. Before Initialize the
    // catalogue is simply empty: counting succeeds, and even index 0 is out of range.
    EXPECT_EQ(profiles::GetNumProfiles(state_, &n), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(profiles::GetProfileHandle(state_, 0, &h), 2);
    ASSERT_EQ(profiles::Initialize(state_), 1);
    EXPECT_EQ(profiles::GetNumProfiles(state_, nullptr), 4);
    EXPECT_EQ(profiles::GetProfileHandle(state_, 1, &h), 2);
    EXPECT_EQ(profiles::GetProfileHandle(state_, 0, nullptr), 4);
    // Both arguments are wrong here. The answer is 2 and not 4, so the index is checked before the
    // output pointer.
    EXPECT_EQ(profiles::GetProfileHandle(state_, 1, nullptr), 2);
    EXPECT_EQ(h, reinterpret_cast<RynPI_ProfileHandle>(0x1234)) << "a failed call leaves the output";
    EXPECT_EQ(profiles::GetProfileHandle(state_, 0, &h), 0);
    EXPECT_EQ(h, &Stuff().profiles[0]);
}

// Two checks in a row: the address must be that of an entry in the 512-entry array (otherwise 4),
// and that entry must carry its check word (otherwise 8). Only an address that passes the first is
// read, so null and stray pointers are refused without being followed.
TEST_F(Catalogue, ProfileHandleValidation) {
    dir_.Write("a.icm", Printer());
    ASSERT_EQ(profiles::Initialize(state_), 1);
    dir_.TakeTrace();
    profiles::PROFILEINFO* entries = Stuff().profiles;
    char* bytes = reinterpret_cast<char*>(entries);
    struct Case { const char* label; void* handle; int32_t result; const char* trace; };
    const Case cases[] = {
        {"first entry", &entries[0], 0, ""},
        {"free entry", &entries[1], 8, "Bad ProfileSignature!\n"},
        {"512th entry", &entries[511], 8, "Bad ProfileSignature!\n"},
        {"one past the array", &entries[511] + 1, 4, "Bad ProfileHandle!\n"},
        {"before the array", bytes - sizeof(profiles::PROFILEINFO), 4, "Bad ProfileHandle!\n"},
        {"off an entry boundary", bytes + 4, 4, "Bad ProfileHandle!\n"},
        {"null", nullptr, 4, "Bad ProfileHandle!\n"},
    };
    for (const auto& c : cases) {
        uint32_t cls = 0;
        EXPECT_EQ(profiles::GetProfileValue(state_, c.handle, PV_DEVICE_CLASS, &cls), c.result) << c.label;
        EXPECT_EQ(dir_.TakeTrace(), c.trace) << c.label;
    }
    // Starts out non-null so that clearing is visible: a failed validation with an output pointer
    // must set it to null. With no output pointer, even a good handle gives 8.
    profiles::PROFILEINFO* out = &entries[0];
    EXPECT_EQ(profiles::ValidateProfileHandle(state_, &entries[0], nullptr), 8);
    EXPECT_EQ(profiles::ValidateProfileHandle(state_, &entries[3], &out), 8);
    EXPECT_EQ(out, nullptr);
}

// Same rules as for profile handles, on the array of 32 entries. A valid profile entry is refused
// by its address, so the two kinds of handle cannot be mixed up.
TEST_F(Catalogue, VcdHandleValidation) {
    profiles::VCDINFO* vcds = Stuff().vcds;
    // Setting the check word by hand is enough for validation to take entry 0 as registered; no
    // file has to be opened for that.
    vcds[0].signature = ostrel::kSigVcd;
    char* bytes = reinterpret_cast<char*>(vcds);
    struct Case { const char* label; void* handle; int32_t result; const char* trace; };
    const Case cases[] = {
        {"registered entry", &vcds[0], 0, ""},
        {"free entry", &vcds[31], 8, "Bad VcdSignature!\n"},
        {"one past the array", &vcds[31] + 1, 4, "Bad VcdHandle!\n"},
        {"off an entry boundary", bytes + 1, 4, "Bad VcdHandle!\n"},
        {"a profile entry", &Stuff().profiles[0], 4, "Bad VcdHandle!\n"},
    };
    dir_.TakeTrace();
    for (const auto& c : cases) {
        profiles::VCDINFO* out = nullptr;
        EXPECT_EQ(profiles::ValidateVcdHandle(state_, c.handle, &out), c.result) << c.label;
        EXPECT_EQ(out, c.result == 0 ? c.handle : nullptr) << c.label;
        EXPECT_EQ(dir_.TakeTrace(), c.trace) << c.label;
    }
    // Without the record the answer is 1, and this call traces it, unlike the catalogue queries in
    // WithoutTheRecord.
    state_.Destroy();
    profiles::VCDINFO* out = nullptr;
    EXPECT_EQ(profiles::ValidateVcdHandle(state_, nullptr, &out), 1);
    EXPECT_EQ(dir_.TakeTrace(), "PMYSTUFF not valid at ValidateVcdHandle!\n");
}

// The checks run in the order handle, request code, output pointer. PV_DEVICE_CLASS and PV_PATH
// are the ends of the accepted range, so one below and one above must give 2. The last call has
// all three arguments wrong and still answers 8, the result for the handle.
TEST_F(Catalogue, RequestCodesAndOrderOfChecks) {
    dir_.Write("a.icm", Printer());
    ASSERT_EQ(profiles::Initialize(state_), 1);
    RynPI_ProfileHandle h = Handle(0);
    char out[300];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(profiles::GetProfileValue(state_, h, PV_DEVICE_CLASS - 1, out), 2);
    EXPECT_EQ(profiles::GetProfileValue(state_, h, PV_PATH + 1, out), 2);
    // A refused request must leave the caller's buffer alone.
    EXPECT_EQ(out[0], '#');
    EXPECT_EQ(profiles::GetProfileValue(state_, h, PV_PATH + 1, nullptr), 2);
    EXPECT_EQ(profiles::GetProfileValue(state_, h, PV_PATH, nullptr), 4);
    EXPECT_EQ(profiles::GetProfileValue(state_, &Stuff().profiles[2], PV_PATH + 1, nullptr), 8) << "the handle comes first";
}

// Lookup compares the full path in the library's spelling, ignoring letter case. A bare file name,
// forward slashes or one extra character at the end must all miss.
TEST_F(Catalogue, PathsAndLookupByName) {
    dir_.Write("Press.ICM", Printer());
    dir_.Write("b.icc", Printer());
    ASSERT_EQ(profiles::Initialize(state_), 1);
    RynPI_ProfileHandle h = Handle(0);
    const std::string path = Text(h, PV_PATH);
    EXPECT_EQ(path, dir_.LibraryDir() + "Press.ICM");
    EXPECT_EQ(profiles::GetProfileHandleByName(state_, path.c_str()), h);

    std::string upper = path;
    // The cast matters because toupper is undefined for negative values, which a plain char can
    // hold.
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(profiles::GetProfileHandleByName(state_, upper.c_str()), h);
    EXPECT_EQ(profiles::GetProfileHandleByName(state_, (dir_.LibraryDir() + "b.icc").c_str()), Handle(1));
    EXPECT_EQ(profiles::GetProfileHandleByName(state_, "Press.ICM"), nullptr);
    EXPECT_EQ(profiles::GetProfileHandleByName(state_, dir_.Path("Press.ICM").c_str()), nullptr) << "forward slashes";
    EXPECT_EQ(profiles::GetProfileHandleByName(state_, (path + "x").c_str()), nullptr);
    EXPECT_EQ(profiles::GetProfileHandleByName(state_, nullptr), nullptr);
}

// No profiles is a success, not an error. The directory's own path must not match an entry,
// although it is the common start of all catalogue paths.
TEST_F(Catalogue, EmptyCatalogueFindsNothing) {
    ASSERT_EQ(profiles::Initialize(state_), 1);
    EXPECT_EQ(profiles::GetProfileHandleByName(state_, dir_.LibraryDir().c_str()), nullptr);
    EXPECT_STREQ(Stuff().colorDir, dir_.LibraryDir().c_str());
}

// Initialize answers 0 for failure and 1 for success, while the other calls here use 0 for
// success. GetNumProfiles zeroes the count even when it fails, and it checks its pointer before
// the record: null gives 4, not 1.
TEST_F(Catalogue, WithoutTheRecord) {
    state_.Destroy();
    state_.Destroy();  // a detach without a record does nothing
    uint32_t n = 99;
    RynPI_ProfileHandle h = nullptr;
    EXPECT_EQ(profiles::GetNumProfiles(state_, &n), 1);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(profiles::GetNumProfiles(state_, nullptr), 4);
    EXPECT_EQ(profiles::Initialize(state_), 0);
    EXPECT_EQ(profiles::GetProfileHandle(state_, 0, &h), 1);
    EXPECT_EQ(profiles::GetProfileHandleByName(state_, "x"), nullptr);
    EXPECT_EQ(profiles::GetProfileValue(state_, nullptr, PV_MODEL, &n), 1);
    EXPECT_EQ(dir_.TakeTrace(), "") << "without a record nothing is traced before the handle check";
}

TEST_F(Catalogue, DamagedCheckWord) {
    profiles::PMYSTUFF stuff = &Stuff();
    // Creating over an existing record must return the same one; a new record would invalidate the
    // handles and the pointer held here.
    state_.Create();  // a second attach keeps the record
    EXPECT_EQ(&Stuff(), stuff);
    stuff->signature = 0;
    dir_.TakeTrace();
    uint32_t n = 0;
    EXPECT_EQ(profiles::GetNumProfiles(state_, &n), 8);
    EXPECT_EQ(profiles::Initialize(state_), 0);
    // One line for each of the two calls above, so both notice the damage on their own.
    EXPECT_EQ(dir_.TakeTrace(), "MYSTUFF pointer corrupted!\nMYSTUFF pointer corrupted!\n");
    // Puts the check word back so that what runs after the test body meets an intact record.
    stuff->signature = ostrel::kSigMyStuff;
}

// The directory is never created: its length alone must stop Initialize before any scan. The
// record has to stay marked as not initialized.
TEST_F(Catalogue, ColourDirectoryTooLong) {
    const std::string longRoot = dir_.windowsDir() + "/" + std::string(240, 'w');
    setenv("WINDIR", longRoot.c_str(), 1);
    EXPECT_EQ(profiles::Initialize(state_), 0);
    EXPECT_EQ(Stuff().initialized, 0u);
    EXPECT_EQ(dir_.TakeTrace(), "Sys path too long in RynPI_Initialize!\n");
}

TEST_F(Catalogue, FileWhosePathDoesNotFitIsLeftOut) {
    // A colour directory of about 250 characters and a 70-character file name.
    const std::string deep = dir_.windowsDir() + "/" + std::string(200 - dir_.windowsDir().size(), 'd');
    const std::string colour = deep + "/SYSTEM32/SPOOL/DRIVERS/COLOR";
    std::filesystem::create_directories(colour);
    const std::string longName = std::string(66, 'n') + ".icm";
    testsupport::WriteFile(colour + "/" + longName, Printer());
    testsupport::WriteFile(colour + "/short.icm", Printer("fits"));
    // The longest path that is catalogued: PV_PATH_SIZE with its terminator.
    const std::string libraryDir = deep + "\\SYSTEM32\\SPOOL\\DRIVERS\\COLOR\\";
    // The 'm' run fills whatever the directory and the 4-character extension leave, so the whole
    // path is exactly PV_PATH_SIZE - 1 characters long.
    const std::string longest = std::string(PV_PATH_SIZE - 1 - libraryDir.size() - 4, 'm') + ".icm";
    testsupport::WriteFile(colour + "/" + longest, Printer("longest"));
    setenv("WINDIR", deep.c_str(), 1);
    ASSERT_EQ(profiles::Initialize(state_), 1);
    // By name the order is m, n, s. The file that does not fit sits in the middle, so short.icm
    // being found proves that the scan goes on after skipping it.
    EXPECT_EQ(CatalogueNames(), (std::vector<std::string>{longest, "short.icm"}));
    EXPECT_EQ(dir_.TakeTrace(), "Path too long: " + longName + "!\n");
    // One byte more than the documented size; the '#' in it must survive a path of the greatest
    // length.
    char path[PV_PATH_SIZE + 1];
    path[PV_PATH_SIZE] = '#';
    ASSERT_EQ(profiles::GetProfileValue(state_, profiles::GetProfileHandleByName(state_, (libraryDir + longest).c_str()), PV_PATH, path), 0);
    EXPECT_EQ(std::strlen(path), PV_PATH_SIZE - 1u);
    EXPECT_EQ(path[PV_PATH_SIZE], '#');
}

// Platform 1 gives 0 up to version 4.0 and 1 from 4.10; platform 2 gives 2 below version 5 and 3
// from there; other platforms give 0. The major number decides before the minor: 3.95 on platform
// 1 is still 0, although 95 is greater than 10.
TEST(OsVersionCode, FamiliesAndVersions) {
    struct Case { uint32_t platform, major, minor; int32_t code; };
    const Case cases[] = {
        {1, 4, 0, 0}, {1, 4, 10, 1}, {1, 5, 0, 1}, {1, 3, 95, 0},
        {2, 3, 51, 2}, {2, 4, 0, 2}, {2, 5, 1, 3}, {2, 6, 1, 3}, {2, 10, 0, 3},
        {0, 10, 0, 0}, {3, 5, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(profiles::OsVersionCodeFor({c.platform, c.major, c.minor}), c.code)
            << c.platform << " " << c.major << "." << c.minor;
    EXPECT_EQ(profiles::GetOsVersionCode(), 3);
}

}  // namespace
