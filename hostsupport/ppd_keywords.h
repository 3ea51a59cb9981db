// The names a PPD of the Ostrel 4100 gives: keywords for the model table's
// options and values, and the DeviceLink choices of the colour directory's
// device links. The CUPS driver writes them into the PPD, its filter maps a
// marked choice back to what it names, and the host tool takes them on its
// command line, all by these rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exported_functions.h"

namespace host {

// The PPD format's limit on the length of a keyword.
inline constexpr std::size_t kMaxKeywordLength = 40;

// The letters and digits of text, each run of them a word whose first letter
// is raised to upper case: "Coated Paper" gives "CoatedPaper", "sRGB brillanti"
// "SRGBBrillanti". Everything else separates words and is dropped.
std::string CamelCaseKeyword(std::string_view text);

// A keyword for one entry among its siblings: the table key when it has one,
// otherwise the display name, made CamelCase unless it is letters and digits
// already; fallback when nothing is left; a number appended when the keyword
// (letter case ignored, as libcups looks choices up) is taken.
std::string UniqueKeyword(std::string_view key, std::string_view name, std::string_view fallback,
                          const std::vector<std::string>& taken);

bool EqualIgnoringCase(std::string_view a, std::string_view b);

// The option of the device link, which the PPD adds to the table's options.
inline constexpr char kDeviceLinkKeyword[] = "DeviceLink";

// The main keywords the PPD writes itself, which the table's options must not
// take: the page size's and the device link's.
const std::vector<std::string>& ReservedMainKeywords();

struct PpdChoice {
    uint32_t value;
    std::string keyword;
    std::string name;
    std::string code;  // the value's PostScript fragment
};

struct PpdOption {
    uint32_t option;
    std::string keyword;
    std::string name;
    // The value that attribute code 0 selects; 0 from a library that does not
    // export PM_GetValueFromAttributes (CLRINFO41 keeps it internal).
    uint32_t defaultValue;
    std::vector<PpdChoice> choices;
};

// The printer's options in table order, with keywords unique among themselves
// and distinct from reserved. False with error when the library refuses a
// query.
bool ReadPrinterOptions(const ModelFunctions& table, uint32_t printer, const std::vector<std::string>& reserved,
                        std::vector<PpdOption>& options, std::string& error);

// The value an option's keyword and choice keyword name, or false.
bool FindChoice(const std::vector<PpdOption>& options, std::string_view optionKeyword,
                std::string_view choiceKeyword, const PpdOption** option, const PpdChoice** choice);

// The DeviceLink choice that selects no link.
inline constexpr char kNoLinkChoice[] = "None";

// The file name without its extension (everything from the last '.').
std::string_view WithoutExtension(std::string_view fileName);

// The DeviceLink choice of each device link of the catalogue, given by file
// names without directory, in the same order: the name without extension when
// no other link shares it, else the whole file name; empty for a link whose
// name cannot be a choice (a character other than a letter, a digit, '.', '_'
// or '-', too long, or the None choice). A choice only ever names a catalogued
// link, never a path.
std::vector<std::string> LinkChoices(const std::vector<std::string>& fileNames);

enum class LinkMatch { kFound, kUnknown, kAmbiguous };

// The link a choice (or a name a person types) names among the catalogue's
// link file names: the file name, letter case ignored, with or without its
// extension; a whole-name match wins over a match without extension.
LinkMatch FindLink(const std::vector<std::string>& fileNames, std::string_view choice, std::size_t* index);

// The printer record holds only the manufacturer's four-letter tag, RYNK.
inline constexpr char kManufacturer[] = "Rynalwick";

// The manufacturer and the record's printer name: the PPD's nickname, the
// make and model the driver lists and the printer application's driver.
std::string NickName(const std::string& printerName);
// The IEEE 1284 device ID the printer answers with.
std::string DeviceId(const std::string& printerName);

// The PPD format's limit on a translation string.
inline constexpr std::size_t kMaxTranslationLength = 80;

// A translation string: the text without blanks or colons at its ends and
// with each run of blanks one blank; printable ASCII as it is, every other
// byte and the characters that end or open a translation (':', '<', '>', '"')
// as <XX>, at most limit bytes (the format's 80), a <XX> never cut in two.
// The PPD's labels, and the printer application's, which show the same words.
std::string TranslationString(std::string_view text, std::size_t limit = kMaxTranslationLength);

}  // namespace host
