// Hostile files dropped into the colour directory: what the catalogue makes
// of each, and what a translation of it gives. None may crash, read or write
// past a buffer, or leave the catalogue or the registry inconsistent (the
// sanitizer build runs this table too). The environment's own hostilities
// (a colour directory near the path limit, one where the VCD cannot be
// created, a full disk, a VCD deleted before read-back, 600 profiles, 33
// translations) are in the catalogue, locate and registry tests.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "devicelink/translation_support.h"
#include "support/icc_writer.h"

namespace {

using testsupport::Bytes;
using testsupport::DeviceLink;
using testsupport::IccWriter;
using testsupport::Lut16;

// Puts a table of malformed profiles through the library one at a time and checks how far each one
// gets. Table() builds the rows, with LinkWith and Truncated damaging a usable device link. The
// test then writes a row's file, rescans, looks up the handle and, if the class is link,
// translates it. Messages from the scan and the translation are joined before the row's expected
// text is searched for.
enum class Outcome { kLeftOut, kCatalogued, kTranslated, kRefused };

struct Hostile {
    const char* label;
    std::string name;
    Bytes file;
    // kLeftOut stands for no profile handle, kCatalogued for a handle whose class is not link,
    // kRefused for a link on which TranslateDLP returns null, and kTranslated for a link that
    // yields a VCD.
    Outcome outcome;
    std::string trace;  // a text the trace must hold ("" for none expected)
};

// The change is made between Make and Build, to a small table that translates when left alone, so
// a row departs from a usable lut16 only in the fields it sets.
Bytes LinkWith(void (*change)(Lut16&)) {
    Lut16 lut = Lut16::Make(3, 4, 3, 2, 2);
    change(lut);
    return DeviceLink(lut).Build();
}

// Takes the bytes by value, so the link shared by the rows of Table() stays whole. A size above
// the file's own would pad it with zeros instead of cutting it.
Bytes Truncated(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

std::vector<Hostile> Table() {
    // At 2 bytes an entry the input tables take 3 * 256 * 2 = 1536 bytes, the CLUT 3^3 * 4 * 2 =
    // 216 and the output tables 4 * 256 * 2 = 2048. The cuts at 600 and 2000 rely on these sizes,
    // so other Make arguments would move them into different parts.
    const Bytes link = DeviceLink(Lut16::Make(3, 4, 3, 256, 256)).Build();
    // The length field says 5000 and 5000 'x' follow with no zero byte, so a reader looking for a
    // terminator would run past the tag.
    Bytes unterminated;
    testsupport::PutSig(unterminated, "desc");
    testsupport::PutU32(unterminated, 0);
    testsupport::PutU32(unterminated, 5000);
    unterminated.insert(unterminated.end(), 5000, 'x');
    // With 15 inputs and 255 grid points the CLUT would need 255^15 points. The offset 0xFFFFFFFC
    // plus 4 wraps to 0 in 32 bits, so a bounds check that adds first would accept it.
    return {
        {"lut16 with 0 inputs", "in0.icc", LinkWith([](Lut16& l) { l.inputs = 0; }), Outcome::kRefused, "Bad lut16 table"},
        {"lut16 with 16 inputs", "in16.icc", LinkWith([](Lut16& l) { l.inputs = 16; }), Outcome::kRefused, "Bad lut16 table"},
        {"lut16 with 16 outputs", "out16.icc", LinkWith([](Lut16& l) { l.outputs = 16; }), Outcome::kRefused, "Bad lut16 table"},
        {"0 grid points", "grid0.icc", LinkWith([](Lut16& l) { l.grid = 0; }), Outcome::kRefused, "Bad lut16 table"},
        {"1 grid point", "grid1.icc", LinkWith([](Lut16& l) { l.grid = 1; }), Outcome::kRefused, "Bad lut16 table"},
        {"0 table entries", "n0.icc", LinkWith([](Lut16& l) { l.inputEntries = 0; }), Outcome::kRefused, "Bad lut16 table"},
        {"1 table entry", "m1.icc", LinkWith([](Lut16& l) { l.outputEntries = 1; }), Outcome::kRefused, "Bad lut16 table"},
        {"65535 table entries", "n65535.icc", LinkWith([](Lut16& l) { l.inputEntries = 65535; }), Outcome::kRefused,
         "Bad lut16 table"},
        {"CLUT size beyond 32 bits", "huge.icc", LinkWith([](Lut16& l) { l.inputs = 15; l.grid = 255; }),
         Outcome::kRefused, "Bad lut16 table"},
        {"file ends inside the input tables", "cut1.icc", Truncated(link, 600), Outcome::kRefused, "Bad lut16 table"},
        {"file ends inside the CLUT", "cut2.icc", Truncated(link, 2000), Outcome::kRefused, "Bad lut16 table"},
        {"file ends inside the output tables", "cut3.icc", Truncated(link, link.size() - 100), Outcome::kRefused,
         "Bad lut16 table"},
        {"file ends inside the lut16 header", "cut4.icc", Truncated(link, 400), Outcome::kRefused, ""},
        {"file ends inside the ICC header", "cut5.icc", Truncated(link, 100), Outcome::kLeftOut, "File too short: cut5.icc!"},
        {"tag table claims 1,000,000 tags", "many.icc",
         DeviceLink(Lut16::Make(3, 4, 3, 2, 2)).ClaimTagCount(1000000).Build(), Outcome::kTranslated, ""},
        {"printer claims 1,000,000 tags", "manyp.icm", IccWriter().Desc("d").ClaimTagCount(1000000).Build(),
         Outcome::kCatalogued, ""},
        {"A2B0 offset past the end", "far.icc",
         IccWriter().Class("link").AddTag("A2B0", Lut16::Make(3, 4, 3, 2, 2).Build()).RecordOffset(0, 0x7FFFFFF0u).Build(),
         Outcome::kRefused, "A2B0/mft2 Tags not found"},
        {"A2B0 offset at 2^32 - 4", "wrap.icc",
         IccWriter().Class("link").AddTag("A2B0", Lut16::Make(3, 4, 3, 2, 2).Build()).RecordOffset(0, 0xFFFFFFFCu).Build(),
         Outcome::kRefused, "A2B0/mft2 Tags not found"},
        {"'desc' of 5,000 bytes", "longdesc.icm", IccWriter().Desc(std::string(5000, 'L')).Build(), Outcome::kCatalogued, ""},
        {"'desc' without terminator", "noterm.icm", IccWriter().AddTag("desc", unterminated).Build(), Outcome::kCatalogued, ""},
        {"'desc' offset past the end", "fardesc.icm", IccWriter().Desc("x").RecordOffset(0, 0xFFFFFFF0u).Build(),
         Outcome::kCatalogued, "No 'desc' for: fardesc.icm!"},
        {"file name of 250 characters", std::string(246, 'n') + ".icc", link, Outcome::kLeftOut, "Path too long: "},
        {"empty file", "empty.icm", Bytes(), Outcome::kLeftOut, "File too short: empty.icm!"},
    };
}

TEST_F(Translation, HostileFiles) {
    for (const Hostile& h : Table()) {
        SCOPED_TRACE(h.label);
        dir_.Write(h.name, h.file);
        Rescan();
        const std::string scanTrace = dir_.TakeTrace();
        RynPI_ProfileHandle p = Profile(h.name);
        EXPECT_EQ(p == nullptr, h.outcome == Outcome::kLeftOut);
        // Rows such as cut5.icc expect a message from the scan, the lut16 rows one from the
        // translation, so both go into one string.
        std::string trace = scanTrace;
        if (p != nullptr) {
            // Room for 259 characters and the terminator: the 5,000-byte descriptions must come
            // back cut to fit.
            char description[260];
            ASSERT_EQ(profiles::GetProfileValue(state_, p, PV_DESCRIPTION, description), 0);
            EXPECT_LT(std::strlen(description), 260u);
            uint32_t cls = 0;
            profiles::GetProfileValue(state_, p, PV_DEVICE_CLASS, &cls);
            // The ASCII codes of 'link', the ICC class of a device link.
            if (cls == 0x6C696E6B) {
                const uint32_t before = Stuff().numVcds;
                RynPI_VcdHandle vcd = devicelink::TranslateDLP(state_, p);
                trace += dir_.TakeTrace();
                EXPECT_EQ(vcd != nullptr, h.outcome == Outcome::kTranslated);
                EXPECT_EQ(Stuff().numVcds, before + (vcd != nullptr ? 1 : 0)) << "the registry stays consistent";
                if (vcd != nullptr) {
                    EXPECT_GT(ReadBack(vcd).size(), 1000u);
                }
            } else {
                // Other classes are not translated here, so a row expecting a VCD must not end up
                // in this branch.
                EXPECT_NE(h.outcome, Outcome::kTranslated);
            }
        }
        // An empty text skips the check, so such a row accepts whatever was traced.
        if (!h.trace.empty()) {
            EXPECT_NE(trace.find(h.trace), std::string::npos) << trace;
        }
        // Otherwise the next Rescan would catalogue this file again and mix its messages into the
        // next row's trace.
        std::filesystem::remove(dir_.Path(h.name));
    }
}

}  // namespace
