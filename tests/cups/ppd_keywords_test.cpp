// The keyword rule on chosen names and on every option and value of both
// editions of the table, and the DeviceLink choices of file names.
#include <gtest/gtest.h>

#include <set>

#include "device_links.h"
#include "ppd_keywords.h"
#include "driver/ppd_writer.h"

namespace ostrel41cups {
using namespace ostrel41jobs;
namespace {

using host::CamelCaseKeyword;
using host::kMaxKeywordLength;
using host::ReadPrinterOptions;
using host::UniqueKeyword;

// Compares ASCII ranges directly, so neither the locale nor bytes above 0x7F can count as letters.
// An empty string fails, since a keyword needs at least one character.
bool IsLettersAndDigits(const std::string& s) {
    for (const char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return !s.empty();
}

// Folds ASCII letters only, so that the sets below find keywords that differ just in letter case.
std::string Lower(std::string s) {
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return s;
}

// Each row gives a key, a display name, the keywords already taken and the result. A usable key
// wins over the name, and the fallback is used when the name leaves no letters or digits.
TEST(PpdKeywords, RuleOnNames) {
    struct Case {
        const char* key;
        const char* name;
        std::vector<std::string> taken;
        const char* expected;
    } cases[] = {
        {"RyColor", "Color Correction", {}, "RyColor"},               // a key is kept
        {"", "Media Class", {}, "MediaClass"},                        // words joined
        {"", "Coated Paper", {}, "CoatedPaper"},
        {"", "sRGB brillanti", {}, "SRGBBrillanti"},                  // each word raised, the rest kept
        {"", "Standard  1200x600 dpi:", {}, "Standard1200x600Dpi"},   // runs of separators, digits
        {"", "Bianco e nero", {}, "BiancoENero"},
        {"", "Qualche", {}, "Qualche"},
        {"", "Card-Stock (heavy)", {}, "CardStockHeavy"},
        {"", "Caf\xE9 cr\xE8me", {}, "CafCrMe"},                      // bytes beyond ASCII separate words
        {"", ":  ", {}, "Value3"},                                    // nothing left: the fallback
        {"Any", "Any", {"any"}, "Any2"},                              // taken, letter case ignored
        {"", "Paper", {"Paper", "Paper2"}, "Paper3"},
        {"Two Words", "x", {}, "TwoWords"},                           // a key that is no keyword is made one
        {"", "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", {}, "abcdefghijklmnopqrstuvwxyzabcdefghijklmn"},
    };
    // The 52-letter row is cut to 40 characters: the whole alphabet, then a to n.
    for (const Case& c : cases) {
        EXPECT_EQ(UniqueKeyword(c.key, c.name, "Value3", c.taken), c.expected) << c.name;
    }
    // At most 40 characters, the number included.
    EXPECT_EQ(UniqueKeyword("", std::string(40, 'a'), "V", {std::string(40, 'a')}), std::string(39, 'a') + "2");
}

class TableKeywords : public ::testing::TestWithParam<const char*> {};

// Runs once for each library path. It reads the options through ReadPrinterOptions and then asks
// the table again for each option and value, to compare the keywords with the table's own keys and
// names.
TEST_P(TableKeywords, EveryOptionAndValueOfTheTable) {
    const host::LoadedLibrary lib(GetParam());
    ASSERT_TRUE(lib.loaded()) << lib.error();
    host::ModelFunctions table(lib);
    // CLRINFO41 keeps PM_GetValueFromAttributes to itself; the rest is the same.
    if (table.PM_GetValueFromAttributes == nullptr) {
        // A lambda without captures converts to a plain function pointer, so it can fill the empty
        // slot before the completeness check. It reports value 0 for every attribute.
        table.PM_GetValueFromAttributes = [](PM_Attribute, uint32_t, uint32_t, uint32_t* value) -> int32_t {
            *value = 0;
            return PM_OK;
        };
    }
    ASSERT_TRUE(table.CompleteAsModelDb41());
    std::vector<PpdOption> options;
    std::string error;
    ASSERT_TRUE(ReadPrinterOptions(table, 0, ReservedMainKeywords(), options, error)) << error;
    ASSERT_EQ(options.size(), 3u);
    // Starts with the reserved keywords, so the insert below fails for an option that clashes with
    // one of them as well as with an earlier option.
    std::set<std::string> mainKeywords;
    for (const std::string& r : ReservedMainKeywords()) mainKeywords.insert(Lower(r));
    for (const PpdOption& option : options) {
        PM_OptionInfo info{};
        ASSERT_EQ(table.PM_GetOptionInfo(0, option.option, &info), PM_OK);
        EXPECT_TRUE(IsLettersAndDigits(option.keyword)) << option.keyword;
        EXPECT_TRUE(mainKeywords.insert(Lower(option.keyword)).second) << option.keyword;
        if (info.Key[0] != '\0') {
            EXPECT_EQ(option.keyword, info.Key);
        }
        EXPECT_EQ(option.defaultValue, 0u) << option.keyword;
        // A new set for each option: choices must differ within their option, but two options may
        // share a choice keyword.
        std::set<std::string> choices;
        for (const PpdChoice& choice : option.choices) {
            PM_ValueInfo value{};
            ASSERT_EQ(table.PM_GetValueInfo(0, option.option, choice.value, &value), PM_OK);
            EXPECT_TRUE(IsLettersAndDigits(choice.keyword)) << choice.keyword;
            EXPECT_LE(choice.keyword.size(), kMaxKeywordLength);
            EXPECT_TRUE(choices.insert(Lower(choice.keyword)).second) << option.keyword << " " << choice.keyword;
            if (value.Key[0] != '\0') {
                EXPECT_EQ(choice.keyword, value.Key);
            } else {
                // Compared with the plain rule, with no number added and no fallback, so this also
                // shows that the table's names need neither.
                EXPECT_EQ(choice.keyword, CamelCaseKeyword(value.Name));
            }
            EXPECT_EQ(choice.name, value.Name);
        }
    }
    // The keys the English table leaves empty, as the PPD names them.
    if (std::string(GetParam()) == MODELDB41_PATH) {
        EXPECT_EQ(options[0].keyword, "MediaClass");
        EXPECT_EQ(options[0].choices[2].keyword, "CoatedPaper");
        EXPECT_EQ(options[2].choices[11].keyword, "Monochrome");
    }
}

// Both libraries go through the same checks; the fixed names above are expected of the first only.
INSTANTIATE_TEST_SUITE_P(BothEditions, TableKeywords, ::testing::Values(MODELDB41_PATH, CLRINFO41_PATH));

// Makes catalogue entries without a library: a null handle, and the file name in both name fields.
// They suit only code that works from names.
std::vector<CataloguedLink> Links(std::initializer_list<const char*> names) {
    std::vector<CataloguedLink> links;
    for (const char* n : names) links.push_back({nullptr, n, "", n});
    return links;
}

TEST(DeviceLinkChoices, FromFileNames) {
    const auto links = Links({"PRESS.DLP", "X.ICC", "x.dlp", "my link.icc", "none.icc", "a.b.icc", "NOEXT",
                              "seltsam\xE4.icm"});
    // PRESS is the only link of that name and loses its extension. X.ICC and x.dlp would both
    // become X, letter case ignored, so they keep theirs. none.icc keeps its own, so that no
    // choice reads just none. Only the last extension goes from a.b.icc. A blank or a byte beyond
    // ASCII leaves an empty choice.
    const std::vector<std::string> expected = {"PRESS", "X.ICC", "x.dlp", "", "none.icc", "a.b", "NOEXT", ""};
    EXPECT_EQ(LinkChoices(links), expected);
}

// A choice may be the whole file name or the name without its extension, in any letter case. An
// extension that is given must match, so PRESS.ICC does not find PRESS.DLP, and a path before the
// name is not stripped.
TEST(DeviceLinkChoices, SelectACataloguedLinkByName) {
    const auto links = Links({"PRESS.DLP", "RGB2OSTREL.ICC", "X.ICC", "X.DLP", "X"});
    struct Case {
        const char* choice;
        LinkMatch match;
        std::size_t index;
    } cases[] = {
        {"PRESS", LinkMatch::kFound, 0},          {"press.dlp", LinkMatch::kFound, 0},
        {"rgb2ostrel", LinkMatch::kFound, 1},     {"X.icc", LinkMatch::kFound, 2},
        {"x", LinkMatch::kFound, 4},              // the whole name wins
        {"PRESS.ICC", LinkMatch::kUnknown, 0},    {"../PRESS.DLP", LinkMatch::kUnknown, 0},
        {"", LinkMatch::kUnknown, 0},
    };
    for (const Case& c : cases) {
        // No link has index 99, so a match that forgets to set the index shows below.
        std::size_t index = 99;
        EXPECT_EQ(FindLink(links, c.choice, &index), c.match) << c.choice;
        if (c.match == LinkMatch::kFound) {
            EXPECT_EQ(index, c.index) << c.choice;
        }
    }
    std::size_t index = 0;
    // Without a link named just X, both files fit equally well and neither is chosen.
    EXPECT_EQ(FindLink(Links({"X.ICC", "X.DLP"}), "x", &index), LinkMatch::kAmbiguous);
}

TEST(PpdWriter, TranslationStrings) {
    EXPECT_EQ(TranslationString("Standard  1200x600 dpi:"), "Standard 1200x600 dpi");  // tidied as a label
    // The colon at the end and the outer blanks are dropped. An inner colon is written as its
    // hexadecimal code, because a bare one would end the translation string.
    EXPECT_EQ(TranslationString("  Time: 12:00 : "), "Time<3A> 12<3A>00");
    EXPECT_EQ(TranslationString("a<b>\"c\"\n\xE9"), "a<3C>b<3E><22>c<22><0A><E9>");
    EXPECT_EQ(TranslationString(std::string(100, 'x')).size(), 80u);
    // The escape takes 4 characters, and 78 + 4 is over the limit of 80, so it is left out whole.
    EXPECT_EQ(TranslationString(std::string(78, 'x') + "<").size(), 78u);  // a <XX> is never cut in two
}

// The smallest description with a code to test: Any has none, and Big carries the given one.
PrinterDescription OneOption(std::string code) {
    PrinterDescription p{"Ostrel 4100", {}, {}, "/var/lib/clrinfo41"};
    p.options.push_back({0, "Long", "Long", 0, {{0, "Any", "Any", ""}, {1, "Big", "Big", std::move(code)}}});
    return p;
}

TEST(PpdWriter, CodeTooLongForALineGoesOnLinesOfItsOwn) {
    // 60 keys and the operator come to 723 characters, far more than one line holds, with blanks
    // to break at.
    std::string code;
    for (int i = 0; i < 60; ++i) code += "/Key" + std::to_string(i) + " true ";
    code += "setpagedevice";
    std::string ppd, error;
    ASSERT_TRUE(WritePpd(OneOption(code), ppd, error)) << error;
    // Long code starts on the line after the opening quote, and *End closes the entry.
    const std::string open = "*Long Big/Big: \"\n";
    const std::size_t head = ppd.find(open);
    ASSERT_NE(head, std::string::npos);
    const std::size_t end = ppd.find("\"\n*End\n", head);
    ASSERT_NE(end, std::string::npos);
    std::string body = ppd.substr(head + open.size(), end - head - open.size());
    std::size_t lineStart = 0;
    for (std::size_t nl; (nl = body.find('\n', lineStart)) != std::string::npos; lineStart = nl + 1)
        EXPECT_LT(nl - lineStart, 255u);
    // Turning line ends back into blanks must give the code exactly, so lines may break only at a
    // blank and no word may be lost or split.
    for (char& c : body) c = c == '\n' ? ' ' : c;
    EXPECT_EQ(body, code);  // the same words, a line end for a blank
}

TEST(PpdWriter, RefusesCodeAPpdCannotHold) {
    std::string ppd, error;
    // A double quote would end the quoted value early.
    EXPECT_FALSE(WritePpd(OneOption("(a \"quoted\" string) show"), ppd, error));
    EXPECT_NE(error.find("double quote"), std::string::npos);
    // 300 characters without a blank leave nowhere to break the line.
    EXPECT_FALSE(WritePpd(OneOption(std::string(300, 'x')), ppd, error));
    EXPECT_NE(error.find("longer than a PPD line"), std::string::npos);
}

TEST(PpdWriter, OffersOnlyTheLinksTheLibraryTranslates) {
    PrinterDescription p = OneOption("");
    p.links = Links({"PRESS.DLP", "V4.ICC"});
    // Only this flag keeps the link out; its name would make a good choice. The search below is
    // for V4 anywhere in the PPD, not just in a choice.
    p.links[1].offered = false;
    std::string ppd, error;
    ASSERT_TRUE(WritePpd(p, ppd, error)) << error;
    EXPECT_NE(ppd.find("\n*DeviceLink PRESS/PRESS.DLP: \"\"\n"), std::string::npos);
    EXPECT_EQ(ppd.find("V4"), std::string::npos);
}

TEST(PpdWriter, RefusesALineLongerThanAPpdLine) {
    // "*OstrelWindowsDirectory: \"" and the closing quote: 27 characters around the directory.
    PrinterDescription p = OneOption("");
    std::string ppd, error;
    // 228 characters of directory and the 27 around them make exactly 255, the longest line
    // accepted.
    p.windowsDirectory = "/" + std::string(227, 'w');
    ASSERT_TRUE(WritePpd(p, ppd, error)) << error;
    EXPECT_NE(ppd.find("\n*OstrelWindowsDirectory: \"" + p.windowsDirectory + "\"\n"), std::string::npos);
    // One more character makes 256. The error must give that length, the limit and the name
    // WINDIR.
    p.windowsDirectory += "w";
    ppd.clear();
    EXPECT_FALSE(WritePpd(p, ppd, error));
    EXPECT_NE(error.find("*OstrelWindowsDirectory line would be 256 characters long, more than the 255"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("WINDIR"), std::string::npos) << error;
}

}  // namespace
}  // namespace ostrel41cups
