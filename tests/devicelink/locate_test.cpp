// Finding the lut16 table, and refusing the ones that cannot be used.
#include <filesystem>
#include <string>

#include "devicelink/translation_support.h"
#include "platform/platform_faults.h"
#include "support/icc_writer.h"

namespace {

using testsupport::Bytes;
using testsupport::DeviceLink;
using testsupport::IccWriter;
using testsupport::Lut16;

// Checks which placements of the A2B0 table the translation accepts, which table headers and
// colour models it refuses, and what it writes when reads fail midway. The first two tests feed
// LocateCase rows through Translate and compare the result, the whole trace and the files left
// behind. The last one catalogues a good file first and only then makes reads fail, so the fault
// strikes the translation and not the scan.
const char kNotFound[] = " A2B0/mft2 Tags not found in DLP file\n";
const char kBadTable[] = "Bad lut16 table in DLP file\n";

struct LocateCase {
    const char* label;
    Bytes file;
    bool translates;
    // The whole trace, compared for equality: an empty string means that nothing may be traced.
    std::string trace;
};

// Only the tag's data, with no profile around it: a 52-byte header, 3 * 2 * 2 = 12 bytes of input
// tables, a CLUT of 3^3 * 4 * 2 = 216 and 4 * 2 * 2 = 16 of output tables, 296 in all.
Bytes Small() { return Lut16::Make(3, 4, 3, 2, 2).Build(); }

TEST_F(Translation, WhereTheTableStands) {
    const Bytes lut = Small();
    // Only the type signature changes, so the row shows that the signature alone rules the table
    // out.
    Lut16 lut1 = Lut16::Make(3, 4, 3, 2, 2);
    lut1.type = "mft1";
    // 2000 bytes, enough to push the A2B0 data added after it past byte 1024.
    const Bytes big(2000, 7);

    // The rows at 304 and 305 mark the tolerance: with 300 recorded, a table 4 bytes further on is
    // still found and one 5 bytes on is not.
    const LocateCase cases[] = {
        {"first tag", IccWriter().Class("link").AddTag("A2B0", lut).Build(), true, ""},
        {"third tag", IccWriter().Class("link").Desc("d").AddTag("cprt", Bytes(40, 1)).AddTag("A2B0", lut).Build(),
         true, ""},
        {"recorded at 301, really at 301", IccWriter().Class("link").AddTag("A2B0", lut).PlaceAt(0, 301).Build(),
         true, ""},
        {"recorded at 300, really at 304",
         IccWriter().Class("link").AddTag("A2B0", lut).PlaceAt(0, 304).RecordOffset(0, 300).Build(), true, ""},
        {"recorded at 300, really at 305",
         IccWriter().Class("link").AddTag("A2B0", lut).PlaceAt(0, 305).RecordOffset(0, 300).Build(), false,
         kNotFound},
        {"behind other tags' data, past byte 1024",
         IccWriter().Class("link").AddTag("pseq", big).AddTag("A2B0", lut).Build(), true, ""},
        {"behind a 128-byte prefix", IccWriter().Class("link").Prefix(128).AddTag("A2B0", lut).Build(), true, ""},
        {"lut8", IccWriter().Class("link").AddTag("A2B0", lut1.Build()).Build(), false, kNotFound},
        {"no A2B0", IccWriter().Class("link").AddTag("B2A0", lut).Build(), false, kNotFound},
        {"A2B0 past the end", IccWriter().Class("link").AddTag("A2B0", lut).RecordOffset(0, 0x100000).Build(),
         false, kNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Drops messages left from the case before, since the comparison below is exact.
        dir_.TakeTrace();
        RynPI_VcdHandle vcd = Translate("where.icc", c.file);
        const std::string trace = dir_.TakeTrace();
        EXPECT_EQ(vcd != nullptr, c.translates);
        EXPECT_EQ(trace, c.trace);
        if (vcd != nullptr) {
            EXPECT_GT(ReadBack(vcd).size(), 1000u);
        } else {
            // The row at 305 follows one that translated under the same file name, so this also
            // needs that earlier VCD to be gone by now.
            EXPECT_EQ(WrittenFiles(), std::vector<std::string>{}) << "no VCD and no temporary file is left";
        }
    }
}

TEST_F(Translation, HostileCountsAreRefusedBeforeAnythingIsWritten) {
    const auto with = [](auto change) {
        Lut16 lut = Lut16::Make(3, 4, 3, 2, 2);
        change(lut);
        return DeviceLink(lut).Build();
    };
    // One byte short: the last entry of the last output table loses its second byte.
    Bytes truncated = DeviceLink(Lut16::Make(3, 4, 3, 2, 2)).Build();
    truncated.resize(truncated.size() - 1);
    // Nine grid points make the CLUT 9^3 * 4 * 2 = 5832 bytes, so a cut at 1200 falls well inside
    // it.
    Bytes cutInClut = DeviceLink(Lut16::Make(3, 4, 9, 2, 2)).Build();
    cutInClut.resize(1200);

    // Counts are tried just outside the range as well as far from it, such as 1 entry and 4097.
    // The two colour model rows carry a usable table, so only the model can cause their refusal.
    const LocateCase cases[] = {
        {"0 inputs", with([](Lut16& l) { l.inputs = 0; }), false, kBadTable},
        {"16 inputs", with([](Lut16& l) { l.inputs = 16; }), false, kBadTable},
        {"0 outputs", with([](Lut16& l) { l.outputs = 0; }), false, kBadTable},
        {"16 outputs", with([](Lut16& l) { l.outputs = 16; }), false, kBadTable},
        {"0 grid points", with([](Lut16& l) { l.grid = 0; }), false, kBadTable},
        {"1 grid point", with([](Lut16& l) { l.grid = 1; }), false, kBadTable},
        {"0 input entries", with([](Lut16& l) { l.inputEntries = 0; }), false, kBadTable},
        {"1 input entry", with([](Lut16& l) { l.inputEntries = 1; }), false, kBadTable},
        {"65535 input entries", with([](Lut16& l) { l.inputEntries = 65535; }), false, kBadTable},
        {"4097 output entries", with([](Lut16& l) { l.outputEntries = 4097; }), false, kBadTable},
        {"CLUT beyond 32 bits", with([](Lut16& l) { l.inputs = 15; l.grid = 255; }), false, kBadTable},
        {"file ends in the last table", truncated, false, kBadTable},
        {"file ends in the CLUT", cutInClut, false, kBadTable},
        {"hostile colour model", DeviceLink(Lut16::Make(3, 4, 3, 2, 2), "RGB ", "K) 0").Build(), false,
         "Bad colour model in DLP file\n"},
        {"colour model with a line feed", DeviceLink(Lut16::Make(3, 4, 3, 2, 2), "RGB ", "CM\nK").Build(), false,
         "Bad colour model in DLP file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        dir_.TakeTrace();
        EXPECT_EQ(Translate("hostile.icc", c.file), nullptr);
        EXPECT_EQ(dir_.TakeTrace(), c.trace);
        EXPECT_EQ(WrittenFiles(), std::vector<std::string>{});
    }
}

// Reads that fail inside the text are traced; the text is completed and the
// translation succeeds.
TEST_F(Translation, ReadFailureInsideTheText) {
    // With 2 entries per curve, the input tables are 4 bytes each and the CLUT is 5^3 * 4 * 2 =
    // 1000.
    const Bytes file = DeviceLink(Lut16::Make(3, 4, 5, 2, 2)).Build();
    dir_.Write("broken.icc", file);
    Rescan();
    RynPI_ProfileHandle p = Profile("broken.icc");
    ASSERT_NE(p, nullptr);
    // The header block, the tag signature, the lut16 header and its last byte
    // read well; the first input table fails, and every read after it.
    platform::faults::FailReadsAfter(3);
    dir_.TakeTrace();
    RynPI_VcdHandle vcd = devicelink::TranslateDLP(state_, p);
    // Reads must work again before the ASSERT, which leaves the test on failure and would carry
    // the fault into later tests, and before ReadBack.
    platform::faults::FailReadsAfter(-1);
    ASSERT_NE(vcd, nullptr);
    const std::string trace = dir_.TakeTrace();
    // Only the fixed start of the message is matched, so the file position after it is free to
    // change.
    EXPECT_NE(trace.find("Error 30 reading DLP file ptr: "), std::string::npos) << trace;
    const std::string text = ReadBack(vcd);
    EXPECT_NE(text.find("/e1 [\r   0   0   0"), std::string::npos) << "an unreadable table stands as zeros";
    // The expected ending is 28 characters long, counting the final carriage return. It shows that
    // the text was closed properly although its tables could not be read.
    EXPECT_EQ(text.substr(text.size() - 28), "]>> put >>setpagedevice end\r");
}

}  // namespace
