// The PM_ exports of both libraries, loaded as a host loads them. Each case
// runs against MODELDB41 (English edition) and CLRINFO41 (Italian edition).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "exported_functions.h"
#include "loaded_library.h"

namespace {

// Checks the PM_ functions of each library against expected tables: names, codes, PostScript
// fragments, error results and the handling of caller buffers. The ModelExports fixture loads one
// library for each test and runs the same cases for both editions, choosing the expected text by
// the edition's flag. An attribute is a 64-bit word in which each option owns its own bits; the
// later tests build such words, describe them and take them apart again. Sizes reported by the
// libraries include the terminating zero, which most of the length checks rely on.
constexpr uint32_t kBad = 0xFFFFFFFFu;

struct EditionCase {
    const char* label;
    const char* path;
    bool english;
};

// GoogleTest finds this by argument-dependent lookup and prints the label, instead of the raw
// bytes of the struct, when a case fails.
void PrintTo(const EditionCase& c, std::ostream* os) { *os << c.label; }

// The 33 spaces bring this fragment to 89 characters, the length of kMediaOther, so both report a
// size of 90. Changing the padding breaks the literal sizes and the header lengths further down.
const std::string kMediaPaper =
    "<< /MediaClass (Paper) /ManualFeed false" + std::string(33, ' ') + ">> setpagedevice";
const std::string kMediaOther =
    "<< /MediaPosition 1 /MediaClass null /TraySwitch false /ManualFeed false >> setpagedevice";
const std::string kStandard =
    "<< /ProcessColorModel /DeviceCMYK /HWResolution [1200 600] /DeviceRenderingInfo currentpagedevice 1 index get "
    "1 dict copy dup /ValuesPerColorComponent 2 put>> setpagedevice";
// One digit shorter in the resolution and one longer in the last number than kStandard, so both
// have 172 characters and report 173.
const std::string kPhoto =
    "<< /ProcessColorModel /DeviceCMYK /HWResolution [600 600] /DeviceRenderingInfo currentpagedevice 1 index get "
    "1 dict copy dup /ValuesPerColorComponent 16 put>> setpagedevice";
const std::string kGray =
    "<< /DeviceRenderingInfo currentpagedevice 1 index get 1 dict copy dup /VirtualColorDevice << /Type 1 "
    "/ColorTransform /Gray >> put >> setpagedevice";

// The fixed parts take 106 characters, so a fragment's reported size is 107 plus the length of the
// name: 116 for Automatic, 111 for Toyo.
std::string Transform(const std::string& name) {
    return "<< /DeviceRenderingInfo << /Type 2 /VirtualColorDevice << /Type 3 /ColorTransform /" + name +
           " >> >> >> setpagedevice";
}

// One expected value: option and value are the indices passed to the exports, code is the bits the
// value sets in an attribute, and ps is its fragment without the terminator.
struct ValueRow {
    uint32_t option, value;
    const char* name;
    const char* key;
    uint64_t code;
    std::string ps;
};

// The value index is the position within the option, and for Color Correction it is also the
// number held in bits 48 to 55 of the code. The "Any" of that option has a fragment of three
// spaces, not an empty one, which shows up in the header tests.
std::vector<ValueRow> EnglishValues() {
    return {
        {0, 0, "Any", "", 0, ""},
        {0, 1, "Paper", "", 0x0000000100000002ULL, kMediaPaper},
        {0, 2, "Coated Paper", "", 0x0000000200000000ULL, kMediaOther},
        {0, 3, "Card Stock", "", 0x0000000300000002ULL, kMediaOther},
        {0, 4, "Label", "", 0x0000000400000002ULL, kMediaOther},
        {1, 0, "Any", "", 0, ""},
        {1, 1, "Standard  1200x600 dpi:", "Standard", 0x0000040000000000ULL, kStandard},
        {1, 2, "Photo  600x600 dpi:", "Photo", 0x0000050000000000ULL, kPhoto},
        {2, 0, "Any", "", 0, "   "},
        {2, 1, "Automatic", "", 0x0001000000000000ULL, Transform("Automatic")},
        {2, 2, "None", "NoAdjust", 0x0002000000000000ULL, Transform("RynCMYK")},
        {2, 3, "sRGB Display", "sRGB", 0x0003000000000000ULL, Transform("RynDisplay")},
        {2, 4, "Vivid Color", "VividColor", 0x0004000000000000ULL, Transform("RynBlue")},
        {2, 5, "Commercial Press", "CommercialPress", 0x0005000000000000ULL, Transform("Commercial-Coated")},
        {2, 6, "Euroscale Press", "EuroscalePress", 0x0006000000000000ULL, Transform("Euroscale-Coated")},
        {2, 7, "SWOP Press", "SWOPPress", 0x0007000000000000ULL, Transform("SWOP-Coated")},
        {2, 8, "SNAP Press", "SNAPPress", 0x0008000000000000ULL, Transform("SWOP-Coated")},
        {2, 9, "DIC", "DIC", 0x0009000000000000ULL, Transform("DaiNippon")},
        {2, 10, "Toyo", "Toyo", 0x000A000000000000ULL, Transform("Toyo")},
        {2, 11, "Monochrome", "", 0x000B000000000000ULL, kGray},
    };
}

// Color Correction has another order here and no SNAP entry, so one code can mean different things
// in the two editions: 0x0003000000000000 selects RynBlue here but RynDisplay in the English
// table. The "Any" fragment of that option is empty here.
std::vector<ValueRow> ItalianValues() {
    return {
        {0, 0, "Qualche", "", 0, ""},
        {0, 1, "Carta", "", 0x0000000100000002ULL, kMediaPaper},
        {0, 2, "Carta patinata", "", 0x0000000200000000ULL, kMediaOther},
        {0, 3, "Cartoncino", "", 0x0000000300000002ULL, kMediaOther},
        {0, 4, "Etichette", "", 0x0000000400000002ULL, kMediaOther},
        {1, 0, "Qualche", "", 0, ""},
        {1, 1, "Standard  1200x600 dpi:", "Standard", 0x0000040000000000ULL, kStandard},
        {1, 2, "Foto  600x600 dpi:", "Photo", 0x0000050000000000ULL, kPhoto},
        {2, 0, "Qualche", "", 0, ""},
        {2, 1, "Automatica", "", 0x0001000000000000ULL, Transform("Automatic")},
        {2, 2, "Nessuna", "NoAdjust", 0x0002000000000000ULL, Transform("RynCMYK")},
        {2, 3, "sRGB brillanti", "VividColor", 0x0003000000000000ULL, Transform("RynBlue")},
        {2, 4, "Display sRGB", "sRGB", 0x0004000000000000ULL, Transform("RynDisplay")},
        {2, 5, "Stampa SWOP", "SWOPPress", 0x0005000000000000ULL, Transform("SWOP-Coated")},
        {2, 6, "Stampa Euroscale", "EuroscalePress", 0x0006000000000000ULL, Transform("Euroscale-Coated")},
        {2, 7, "Stampa Commerciale", "CommercialPress", 0x0007000000000000ULL, Transform("Commercial-Coated")},
        {2, 8, "DIC", "DIC", 0x0008000000000000ULL, Transform("DaiNippon")},
        {2, 9, "Toyo", "Toyo", 0x0009000000000000ULL, Transform("Toyo")},
        {2, 10, "Bianco e nero", "", 0x000A000000000000ULL, kGray},
    };
}

class ModelExports : public ::testing::TestWithParam<EditionCase> {
protected:
    void SetUp() override {
        lib_ = std::make_unique<host::LoadedLibrary>(GetParam().path);
        pm_ = std::make_unique<host::ModelFunctions>(*lib_);
        // A fatal failure in SetUp skips the test body, so no test calls through a function
        // pointer that was not found.
        ASSERT_TRUE(pm_->Complete()) << lib_->error();
    }
    bool English() const { return GetParam().english; }
    const host::ModelFunctions& pm() const { return *pm_; }

    // Asks for the size, then passes a buffer of exactly that size. The '#' filling proves that
    // the terminator was written, and the strlen check that it stands in the last byte and nowhere
    // earlier. The returned string leaves the terminator out.
    std::string Desc(uint64_t attribute) const {
        uint32_t size = 0;
        EXPECT_EQ(pm().PM_GetAttrDescSize(0, attribute, &size), 0);
        std::string text(size, '#');
        EXPECT_EQ(pm().PM_GetAttrDesc(0, attribute, text.data(), size), 0);
        EXPECT_EQ(text.back(), '\0');
        EXPECT_EQ(std::strlen(text.c_str()), size - 1u);
        return text.c_str();
    }

    // The same two-step call for the PostScript header: the reported size must be the text's
    // length plus one.
    std::string Header(uint64_t attribute) const {
        uint32_t size = 0;
        EXPECT_EQ(pm().PM_GetHeaderSize(0, attribute, &size), 0);
        std::string text(size, '#');
        EXPECT_EQ(pm().PM_GetHeader(0, attribute, text.data(), size), 0);
        EXPECT_EQ(std::strlen(text.c_str()), size - 1u);
        return text.c_str();
    }

private:
    // Declared before pm_ so that it is destroyed after it: the function table goes before the
    // library it was filled from.
    std::unique_ptr<host::LoadedLibrary> lib_;
    std::unique_ptr<host::ModelFunctions> pm_;
};

TEST_P(ModelExports, PrinterOptionsAndCounts) {
    uint32_t n = 0;
    ASSERT_EQ(pm().PM_GetPrinterCount(&n), 0);
    EXPECT_EQ(n, 1u);
    char name[256] = {};
    ASSERT_EQ(pm().PM_GetPrinterName(0, name), 0);
    EXPECT_STREQ(name, "Ostrel 4100");
    ASSERT_EQ(pm().PM_GetOptionCount(0, &n), 0);
    EXPECT_EQ(n, 3u);

    const uint32_t expectedCounts[] = {5, 3, English() ? 12u : 11u};
    const char* names[] = {English() ? "Media Class" : "Supporti di stampa", English() ? "Output Mode" : "Uscita",
                           English() ? "Color Correction" : "Correzione del colore"};
    const char* keys[] = {"", "OutputMode", "RyColor"};
    // The masks do not overlap, so codes of different options can be combined with OR. Media Class
    // owns two separate ranges, bits 0 to 3 and 32 to 39.
    const uint64_t masks[] = {0x000000FF0000000FULL, 0x00000F0000000000ULL, 0x00FF000000000000ULL};
    for (uint32_t o = 0; o < 3; ++o) {
        ASSERT_EQ(pm().PM_GetValueCount(0, o, &n), 0);
        EXPECT_EQ(n, expectedCounts[o]);
        PM_OptionInfo info;
        // Filled with a pattern so that a field the call leaves alone can be told from one set to
        // zero.
        std::memset(&info, 0x5A, sizeof info);
        ASSERT_EQ(pm().PM_GetOptionInfo(0, o, &info), 0);
        EXPECT_STREQ(info.Name, names[o]);
        EXPECT_STREQ(info.Key, keys[o]);
        EXPECT_EQ(info.Flag, 1);
        EXPECT_EQ(info.Mask, masks[o]);
        EXPECT_EQ(info.ValueCount, 0x5A5A5A5Au) << "ValueCount stays as the caller had it";
    }
}

TEST_P(ModelExports, EveryValueMatchesTheEdition) {
    const auto rows = English() ? EnglishValues() : ItalianValues();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PM_ValueInfo info;
        std::memset(&info, 0x5A, sizeof info);
        ASSERT_EQ(pm().PM_GetValueInfo(0, row.option, row.value, &info), 0);
        EXPECT_STREQ(info.Name, row.name);
        EXPECT_STREQ(info.Key, row.key);
        EXPECT_EQ(info.Code, row.code);
        EXPECT_EQ(info.Flag, 0);
        EXPECT_EQ(info.PSLength, 0x5A5A5A5Au) << "PSLength stays as the caller had it";

        uint32_t size = 0;
        ASSERT_EQ(pm().PM_GetValuePSSize(0, row.option, row.value, &size), 0);
        EXPECT_EQ(size, row.ps.size() + 1);
        // Exactly the reported size, so a size that is too small makes the next call fail.
        std::string ps(size, '#');
        ASSERT_EQ(pm().PM_GetValuePS(0, row.option, row.value, ps.data(), size), 0);
        EXPECT_EQ(std::string(ps.c_str()), row.ps);
        EXPECT_EQ(ps.back(), '\0');
    }
}

TEST_P(ModelExports, FragmentLengthsAreThoseOfTheTable) {
    // Spot checks of the lengths that hosts size their buffers by.
    struct Row { uint32_t option, value, size; };
    // Literal numbers, not computed from the strings above, so a slip made in both the tables and
    // the libraries' text still shows. The 4 for English 2/0 is three spaces and a terminator; the
    // Italian 1 is the terminator alone.
    const std::vector<Row> rows = English()
        ? std::vector<Row>{{0, 0, 1}, {0, 1, 90}, {0, 4, 90}, {1, 1, 173}, {2, 0, 4}, {2, 1, 116},
                           {2, 5, 124}, {2, 10, 111}, {2, 11, 147}}
        : std::vector<Row>{{0, 0, 1}, {0, 1, 90}, {1, 2, 173}, {2, 0, 1}, {2, 3, 114}, {2, 7, 124}, {2, 10, 147}};
    for (const auto& r : rows) {
        uint32_t size = 0;
        ASSERT_EQ(pm().PM_GetValuePSSize(0, r.option, r.value, &size), 0);
        EXPECT_EQ(size, r.size) << r.option << "/" << r.value;
    }
}

TEST_P(ModelExports, TagsAndFamilies) {
    uint32_t tag = 0;
    ASSERT_EQ(pm().PM_GetManufacturerTag(0, &tag), 0);
    // The first character sits in the lowest byte, so the tag's bytes spell the text in memory on
    // a little-endian machine.
    EXPECT_EQ(tag, uint32_t('R') | uint32_t('Y') << 8 | uint32_t('N') << 16 | uint32_t('K') << 24);
    ASSERT_EQ(pm().PM_GetModelTag(0, &tag), 0);
    EXPECT_EQ(tag, uint32_t('0') | uint32_t('0') << 8 | uint32_t('4') << 16 | uint32_t('1') << 24);
    uint32_t n = 99;
    ASSERT_EQ(pm().PM_GetTagFamiltyCount(0, &n), 0);
    EXPECT_EQ(n, 0u);
    // There are no families, so index 0 is already out of range, and the failed call must leave
    // the 7 in place.
    tag = 7;
    EXPECT_EQ(pm().PM_GetTagFamiltyTag(0, 0, &tag), PM_ERR_RANGE);
    EXPECT_EQ(tag, 7u);
    uint32_t index = 0;
    // The argument comes back unchanged, even though the printer has only options 0 to 2.
    EXPECT_EQ(pm().PM_GetOptionIndex(7, &index), 0);
    EXPECT_EQ(index, 7u);
}

// Arguments are tested in order: printer, option, value or family, then the
// output pointer, then the buffer size; the first failure wins.
TEST_P(ModelExports, ArgumentTestOrder) {
    // Doubles as the first value index past the end of Color Correction, since indices start at 0.
    const uint32_t colors = English() ? 12 : 11;
    uint32_t u = 0;
    char text[1024];
    PM_OptionInfo oi;
    PM_ValueInfo vi;
    struct Case { const char* what; int32_t got; int32_t want; };
    // The calls run while this array is being filled; the loop below then compares the results. 2
    // is the range error, 4 the null pointer and 5 the short buffer. Rows with two faults fix the
    // order: a bad printer with a null pointer gives 2, and a null pointer with size 0 gives 4.
    // kBad stands for an index of -1, which must fail as too large.
    const Case cases[] = {
        {"count null", pm().PM_GetPrinterCount(nullptr), 4},
        {"name printer 1", pm().PM_GetPrinterName(1, text), 2},
        {"name printer -1 null", pm().PM_GetPrinterName(kBad, nullptr), 2},
        {"name null", pm().PM_GetPrinterName(0, nullptr), 4},
        {"option index null", pm().PM_GetOptionIndex(0, nullptr), 4},
        {"option count printer", pm().PM_GetOptionCount(1, &u), 2},
        {"option count null", pm().PM_GetOptionCount(0, nullptr), 4},
        {"option info option 3", pm().PM_GetOptionInfo(0, 3, &oi), 2},
        {"option info bad printer, null", pm().PM_GetOptionInfo(kBad, 0, nullptr), 2},
        {"option info null", pm().PM_GetOptionInfo(0, 0, nullptr), 4},
        {"value count option 3", pm().PM_GetValueCount(0, 3, &u), 2},
        {"value count option -1", pm().PM_GetValueCount(0, kBad, nullptr), 2},
        {"value count null", pm().PM_GetValueCount(0, 2, nullptr), 4},
        {"value info past count", pm().PM_GetValueInfo(0, 2, colors, &vi), 2},
        {"value info -1", pm().PM_GetValueInfo(0, 1, kBad, &vi), 2},
        {"value info null", pm().PM_GetValueInfo(0, 1, 0, nullptr), 4},
        {"manufacturer printer", pm().PM_GetManufacturerTag(1, &u), 2},
        {"manufacturer null", pm().PM_GetManufacturerTag(0, nullptr), 4},
        {"model null", pm().PM_GetModelTag(0, nullptr), 4},
        {"family count null", pm().PM_GetTagFamiltyCount(0, nullptr), 4},
        {"family tag index first", pm().PM_GetTagFamiltyTag(0, 0, nullptr), 2},
        {"family tag printer", pm().PM_GetTagFamiltyTag(kBad, 0, &u), 2},
        {"ps size option", pm().PM_GetValuePSSize(0, 3, 0, &u), 2},
        {"ps size null", pm().PM_GetValuePSSize(0, 0, 0, nullptr), 4},
        {"ps value", pm().PM_GetValuePS(0, 0, 5, text, sizeof text), 2},
        {"ps null before size", pm().PM_GetValuePS(0, 0, 1, nullptr, 0), 4},
        {"ps one short", pm().PM_GetValuePS(0, 0, 1, text, 89), 5},
        {"ps empty needs 1", pm().PM_GetValuePS(0, 0, 0, text, 0), 5},
        {"ps empty with 1", pm().PM_GetValuePS(0, 0, 0, text, 1), 0},
        {"add null", pm().PM_AddOptionValueToAttribute(nullptr, 0, 0, 0), 4},
        {"add value index", pm().PM_AddOptionValueToAttribute(nullptr, 0, 0, 5), 2},
        {"composite option", pm().PM_ExtractValueFromComposite(0, 3, nullptr, nullptr, nullptr), 2},
        {"next printer", pm().PM_ExtractNextAttribute(nullptr, 1, nullptr, nullptr, nullptr), 2},
        {"next null", pm().PM_ExtractNextAttribute(nullptr, 0, &u, &u, nullptr), 4},
        {"desc size printer", pm().PM_GetAttrDescSize(1, 0, &u), 2},
        {"desc size null", pm().PM_GetAttrDescSize(0, 0, nullptr), 4},
        {"desc null", pm().PM_GetAttrDesc(0, 0, nullptr, 100), 4},
        {"header size null", pm().PM_GetHeaderSize(0, 0, nullptr), 4},
        {"header printer", pm().PM_GetHeader(kBad, 0, text, sizeof text), 2},
        {"header null", pm().PM_GetHeader(0, 0, nullptr, 100), 4},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_P(ModelExports, FailedCallsWriteNothing) {
    char buffer[100];
    std::memset(buffer, '#', sizeof buffer);
    // The fragment has 89 characters, so 89 bytes leave no room for the terminator. The call must
    // refuse outright and not cut the text.
    EXPECT_EQ(pm().PM_GetValuePS(0, 0, 1, buffer, 89), PM_ERR_BUFFER);
    EXPECT_EQ(buffer[0], '#');
    std::string ps(90, '#');
    EXPECT_EQ(pm().PM_GetValuePS(0, 0, 1, ps.data(), 90), 0);
    EXPECT_EQ(ps.c_str(), kMediaPaper);

    PM_ValueInfo vi;
    std::memset(&vi, 0x11, sizeof vi);
    EXPECT_EQ(pm().PM_GetValueInfo(0, 0, 9, &vi), PM_ERR_RANGE);
    EXPECT_EQ(vi.Name[0], 0x11);
    uint32_t u = 42;
    EXPECT_EQ(pm().PM_GetOptionCount(3, &u), PM_ERR_RANGE);
    EXPECT_EQ(u, 42u);
}

TEST_P(ModelExports, DescriptionsAndHeaders) {
    // Paper, Standard and Automatic combined with OR: 0x0000000100000002, 0x0000040000000000 and
    // 0x0001000000000000.
    const uint64_t paperStandardAuto = 0x0001040100000002ULL;
    if (English()) {
        EXPECT_EQ(Desc(0), "Media Class: Any, Output Mode: Any, Color Correction: Any");
        EXPECT_EQ(Header(0), "   ");
        EXPECT_EQ(Desc(paperStandardAuto),
                  "Media Class: Paper, Output Mode: Standard  1200x600 dpi:, Color Correction: Automatic");
        // The low four bits are all set, which fits no media class, so that option is left out
        // along with its separator. Bits 4 to 6 lie outside the three masks and change nothing.
        // The other two options read zero, which is "Any".
        EXPECT_EQ(Desc(0x000000000000007FULL), "Output Mode: Any, Color Correction: Any");
        // A space goes before an entry once the header holds some text, even when the entry is
        // empty. After the media fragment come a space and the empty Output Mode, then a space and
        // the three spaces of "Any". For attribute 0 nothing precedes those three spaces, so no
        // separator is added.
        EXPECT_EQ(Header(0x0000000200000000ULL), kMediaOther + "  " + "   ");
    } else {
        EXPECT_EQ(Desc(0), "Supporti di stampa: Qualche, Uscita: Qualche, Correzione del colore: Qualche");
        EXPECT_EQ(Header(0), "");
        EXPECT_EQ(Desc(paperStandardAuto),
                  "Supporti di stampa: Carta, Uscita: Standard  1200x600 dpi:, Correzione del colore: Automatica");
        EXPECT_EQ(Header(0x0000000200000000ULL), kMediaOther + "  ");
    }
    EXPECT_EQ(Header(paperStandardAuto), kMediaPaper + " " + kStandard + " " + Transform("Automatic"));
    // 89 + 1 + 172 + 1 + 115 characters, without the terminator.
    EXPECT_EQ(Header(paperStandardAuto).size(), 378u);

    // Nothing matches in any option.
    EXPECT_EQ(Desc(0x00FF0F000000000FULL), "");
    EXPECT_EQ(Header(0x00FF0F000000000FULL), "");
}

TEST_P(ModelExports, DescriptionSizeTable) {
    struct Row { uint64_t attribute; uint32_t english, italian; };
    // Sizes with the terminator. For 0 in English the entries take 16, 16 and 21 characters and
    // two separators take 4, which makes 57 and a size of 58. When no option matches, only the
    // terminator is left.
    const Row rows[] = {
        {0, 58, 77},
        {0x0001040100000002ULL, 86, 94},
        {0x000000000000007FULL, 40, 48},
        {0x00FF0F000000000FULL, 1, 1},
    };
    for (const auto& r : rows) {
        uint32_t size = 0;
        ASSERT_EQ(pm().PM_GetAttrDescSize(0, r.attribute, &size), 0);
        EXPECT_EQ(size, English() ? r.english : r.italian) << std::hex << r.attribute;
    }
}

TEST_P(ModelExports, ShortBuffersKeepWholeEntries) {
    const uint64_t attribute = 0x0001040100000002ULL;
    std::string desc(200, '#');
    const uint32_t descSize = English() ? 85 : 93;  // one short of the whole text
    // The entry that does not fit is dropped whole, together with its ", ", and what was written
    // before it stays terminated. A caller that gets this error still has a readable text.
    EXPECT_EQ(pm().PM_GetAttrDesc(0, attribute, desc.data(), descSize), PM_ERR_BUFFER);
    EXPECT_STREQ(desc.c_str(), English() ? "Media Class: Paper, Output Mode: Standard  1200x600 dpi:"
                                         : "Supporti di stampa: Carta, Uscita: Standard  1200x600 dpi:");

    std::string header(500, '#');
    // 378 is the length of the text without its terminator, so the last fragment no longer fits
    // and the first two remain: 89 + 1 + 172 = 262.
    EXPECT_EQ(pm().PM_GetHeader(0, attribute, header.data(), 378), PM_ERR_BUFFER);
    EXPECT_EQ(std::string(header.c_str()), kMediaPaper + " " + kStandard);
    EXPECT_EQ(std::strlen(header.c_str()), 262u);

    // Not even the first entry fits: the description is empty, the header untouched.
    std::memset(desc.data(), '#', desc.size());
    EXPECT_EQ(pm().PM_GetAttrDesc(0, attribute, desc.data(), 5), PM_ERR_BUFFER);
    EXPECT_EQ(desc[0], '\0');
    std::memset(header.data(), '#', header.size());
    // The first fragment needs 90 bytes. Unlike the description, the header gets no terminator
    // here, so the buffer must not be read as a string after this error.
    EXPECT_EQ(pm().PM_GetHeader(0, attribute, header.data(), 89), PM_ERR_BUFFER);
    EXPECT_EQ(header[0], '#');
}

// A zero-size buffer can hold no text: nothing is written and the result says so.
TEST_P(ModelExports, ZeroSizedBuffersAreRefused) {
    char c = '#';
    EXPECT_EQ(pm().PM_GetAttrDesc(0, 0, &c, 0), PM_ERR_BUFFER);
    EXPECT_EQ(c, '#');
    // The header for this attribute is empty, but its terminator still needs a byte, so size 0 is
    // an error here too.
    EXPECT_EQ(pm().PM_GetHeader(0, 0x00FF0F000000000FULL, &c, 0), PM_ERR_BUFFER);
    EXPECT_EQ(c, '#');
    // With room for the terminator, an empty header is a terminated empty text.
    EXPECT_EQ(pm().PM_GetHeader(0, 0x00FF0F000000000FULL, &c, 1), 0);
    EXPECT_EQ(c, '\0');
}

TEST_P(ModelExports, BuildingAttributes) {
    PM_Attribute a = 0x1234;
    pm().PM_ClearAttribute(&a);
    EXPECT_EQ(a, 0u);
    // A null pointer is accepted and does nothing.
    pm().PM_ClearAttribute(nullptr);

    ASSERT_EQ(pm().PM_AddOptionValueToAttribute(&a, 0, 0, 1), 0);
    // Adding a value ORs its code in and does not clear the option's earlier value:
    // 0x0000000100000002 with 0x0000000200000000 gives the code of Card Stock. To replace a value,
    // the caller has to clear its bits first.
    ASSERT_EQ(pm().PM_AddOptionValueToAttribute(&a, 0, 0, 2), 0);
    EXPECT_EQ(a, 0x0000000300000002ULL) << "Paper OR Coated Paper reads as Card Stock";
    pm().PM_ClearAttribute(&a);
    ASSERT_EQ(pm().PM_AddOptionValueToAttribute(&a, 0, 1, 1), 0);
    ASSERT_EQ(pm().PM_AddOptionValueToAttribute(&a, 0, 1, 2), 0);
    // Photo's bits already contain Standard's, 5 | 4 = 5, so the pair reads as Photo alone.
    EXPECT_EQ(a, 0x0000050000000000ULL);
}

TEST_P(ModelExports, ExtractNextWalksOptionByOption) {
    PM_Attribute a = 0x0001040100000002ULL;
    struct Step { uint32_t option, value; uint64_t left; };
    // Each call takes the lowest option whose bits are not zero, reports its value and clears
    // those bits, so a caller can loop until done is set. An option left at "Any" has no bits and
    // is never reported.
    const Step steps[] = {{0, 1, 0x0001040000000000ULL}, {1, 1, 0x0001000000000000ULL}, {2, 1, 0}};
    for (const auto& s : steps) {
        uint32_t option = 99, value = 99;
        uint8_t done = 7;
        ASSERT_EQ(pm().PM_ExtractNextAttribute(&a, 0, &option, &value, &done), 0);
        EXPECT_EQ(option, s.option);
        EXPECT_EQ(value, s.value);
        EXPECT_EQ(done, 0);
        EXPECT_EQ(a, s.left);
    }
    uint32_t option = 99, value = 99;
    uint8_t done = 7;
    // The attribute is now zero: done becomes 1, and option keeps the caller's 99.
    ASSERT_EQ(pm().PM_ExtractNextAttribute(&a, 0, &option, &value, &done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(option, 99u);

    a = 0x000000000000007FULL;
    // The Media Class bits are set but match no value. The attribute stays as it was, so repeating
    // the call would fail the same way and a loop must stop on the error. done still held 1 from
    // the call before, so the 0 shows that it is written on this path too.
    EXPECT_EQ(pm().PM_ExtractNextAttribute(&a, 0, &option, &value, &done), PM_ERR_NOMATCH);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(a, 0x000000000000007FULL);
}

TEST_P(ModelExports, ExtractValueFromCompositeBySharedBits) {
    int spare = 0;
    PM_Attribute a = 0x0000050000000000ULL;
    uint32_t value = 99;
    // The first value that shares any bit wins, not the one whose code is equal: 5 & 4 is not
    // zero, so Standard is found before Photo. Only that value's bits are cleared, which leaves 5
    // - 4 = 1 in the field.
    ASSERT_EQ(pm().PM_ExtractValueFromComposite(0, 1, &a, &value, &spare), 0);
    EXPECT_EQ(value, 1u) << "Standard shares bit 42 with Photo";
    EXPECT_EQ(a, 0x0000010000000000ULL);

    a = 0x0000000400000002ULL;
    ASSERT_EQ(pm().PM_ExtractValueFromComposite(0, 0, &a, &value, &spare), 0);
    EXPECT_EQ(value, 1u) << "Label shares the low bits with Paper";

    a = 0x0000F00000000000ULL;  // no value shares a bit: success, nothing written
    value = 99;
    // Unlike PM_ExtractNextAttribute, finding nothing is reported as success here, so a caller has
    // to preset value to notice it.
    ASSERT_EQ(pm().PM_ExtractValueFromComposite(0, 1, &a, &value, &spare), 0);
    EXPECT_EQ(value, 99u);
    EXPECT_EQ(a, 0x0000F00000000000ULL);
    // The last pointer is required, even though the attribute and value pointers are valid.
    EXPECT_EQ(pm().PM_ExtractValueFromComposite(0, 1, &a, &value, nullptr), PM_ERR_POINTER);
}

// The labels become part of the test names, so they must be unique and hold only characters that
// GoogleTest accepts there.
const EditionCase kEditions[] = {
    {"MODELDB41", MODELDB41_PATH, true},
    {"CLRINFO41", CLRINFO41_PATH, false},
};

INSTANTIATE_TEST_SUITE_P(BothLibraries, ModelExports, ::testing::ValuesIn(kEditions),
                         [](const auto& p) { return std::string(p.param.label); });

// PM_GetValueFromAttributes is exported by MODELDB41 only.
TEST(ValueFromAttributes, EnglishLibrary) {
    host::LoadedLibrary lib(MODELDB41_PATH);
    const host::ModelFunctions pm(lib);
    // Needs the wider check, because the ordinary Complete also has to pass for CLRINFO41, which
    // lacks this function.
    ASSERT_TRUE(pm.CompleteAsModelDb41()) << lib.error();
    auto* fn = pm.PM_GetValueFromAttributes;
    uint32_t value = 99;
    EXPECT_EQ(fn(0, 0, 2, &value), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(fn(0x000B000000000000ULL, 0, 2, &value), 0);
    EXPECT_EQ(value, 11u);
    value = 99;
    // The field holds 3, which shares bit 40 with Photo's 5 but equals no code. This lookup
    // compares the whole field, so it reports no match where PM_ExtractValueFromComposite would
    // accept the shared bit.
    EXPECT_EQ(fn(0x0000030000000000ULL, 0, 1, &value), PM_ERR_NOMATCH);
    EXPECT_EQ(value, 99u);
    EXPECT_EQ(fn(0, 0, 3, &value), PM_ERR_RANGE);
    EXPECT_EQ(fn(0, 0, 2, nullptr), PM_ERR_POINTER);

    host::LoadedLibrary italian(CLRINFO41_PATH);
    // Pins the difference between the two export lists, which is also why this test stands outside
    // the parameterised suite.
    EXPECT_EQ(italian.Find("PM_GetValueFromAttributes"), nullptr);
}

}  // namespace
