// PPD keywords for the model table's options and values, and for the device
// links of the colour directory: the driver writes them into the PPD and the
// filter maps a marked choice back to what it names, by the same rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exported_functions.h"

namespace ostrel41cups {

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
    uint32_t defaultValue;  // the value that attribute code 0 selects
    std::vector<PpdChoice> choices;
};

// The printer's options in table order, with keywords unique among themselves
// and distinct from reserved (the PPD's other main keywords). False with error
// when the library refuses a query.
bool ReadPrinterOptions(const host::ModelFunctions& table, uint32_t printer, const std::vector<std::string>& reserved,
                        std::vector<PpdOption>& options, std::string& error);

// The value an option's keyword and choice keyword name, or false.
bool FindChoice(const std::vector<PpdOption>& options, std::string_view optionKeyword,
                std::string_view choiceKeyword, const PpdOption** option, const PpdChoice** choice);

}  // namespace ostrel41cups
