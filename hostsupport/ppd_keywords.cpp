/*
 * Turns a printer's options from the model table, and the file names of device links, into
 * keywords and text for a PPD. ReadPrinterOptions walks options and their values, giving each a
 * keyword through UniqueKeyword, and FindChoice later looks up a pair of keywords in the result.
 * LinkChoices and FindLink do the same for links: one makes a choice for each file, the other
 * leads from a choice back to a file index. Keywords are compared without regard to case
 * throughout.
 */
#include "ppd_keywords.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/ascii.h"

namespace host {
namespace {

// Plain range tests, unlike isalpha and its kin, do not depend on the locale and reject each byte
// above 0x7F.
bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(unsigned char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }

bool IsChoiceCharacter(char c) {
    return IsAsciiAlnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

// The name kept for "no link" is refused in any case, so that a file of that name cannot be
// confused with it.
bool IsValidChoice(std::string_view name) {
    return !name.empty() && name.size() <= kMaxKeywordLength && std::all_of(name.begin(), name.end(), IsChoiceCharacter) &&
           !EqualIgnoringCase(name, kNoLinkChoice);
}

bool IsTaken(std::string_view keyword, const std::vector<std::string>& taken) {
    return std::any_of(taken.begin(), taken.end(), [&](const std::string& t) { return EqualIgnoringCase(t, keyword); });
}

}  // namespace

bool EqualIgnoringCase(std::string_view a, std::string_view b) { return ostrel::EqualIgnoringCase(a, b); }

// Each run of other characters ends a word and is dropped; later letters of a word keep their
// case. "paper size-2" becomes "PaperSize2", and text without ASCII letters or digits gives an
// empty string.
std::string CamelCaseKeyword(std::string_view text) {
    std::string keyword;
    bool wordStart = true;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!IsAsciiAlnum(c)) {
            wordStart = true;
            continue;
        }
        keyword += static_cast<char>(wordStart ? ostrel::UpperAscii(char(c)) : c);
        wordStart = false;
    }
    return keyword;
}

// The key is preferred and the name used only when the key is empty. Text made purely of letters
// and digits is kept as it is, so "tray" stays "tray", while other text goes through
// CamelCaseKeyword.
std::string UniqueKeyword(std::string_view key, std::string_view name, std::string_view fallback,
                          const std::vector<std::string>& taken) {
    const std::string_view source = key.empty() ? name : key;
    const bool plain = !source.empty() && std::all_of(source.begin(), source.end(), [](char c) {
        return IsAsciiAlnum(static_cast<unsigned char>(c));
    });
    std::string base = plain ? std::string(source) : CamelCaseKeyword(source);
    if (base.empty()) base = fallback;
    if (base.size() > kMaxKeywordLength) base.resize(kMaxKeywordLength);
    if (!IsTaken(base, taken)) return base;
    for (unsigned n = 2;; ++n) {
        const std::string suffix = std::to_string(n);
        // The base is shortened to make room for the number, so the result never exceeds the
        // limit. With "Tray" and "TRAY2" taken, "Tray" becomes "Tray3". The loop ends because
        // taken is finite.
        const std::string candidate = base.substr(0, kMaxKeywordLength - suffix.size()) + suffix;
        if (!IsTaken(candidate, taken)) return candidate;
    }
}

// Passed as reserved to ReadPrinterOptions, this list makes an option whose key is "PageSize" come
// out as "PageSize2".
const std::vector<std::string>& ReservedMainKeywords() {
    static const std::vector<std::string> reserved = {"PageSize", "PageRegion", "ImageableArea", "PaperDimension",
                                                      kDeviceLinkKeyword};
    return reserved;
}

// The first result other than PM_OK stops both loops and becomes the error text. On failure
// options keeps what was read so far, and its last entry may lack choices, so callers must test
// the return value. On success error is left untouched.
bool ReadPrinterOptions(const ModelFunctions& table, uint32_t printer, const std::vector<std::string>& reserved,
                        std::vector<PpdOption>& options, std::string& error) {
    options.clear();
    uint32_t optionCount = 0;
    int32_t rc = table.PM_GetOptionCount(printer, &optionCount);
    std::vector<std::string> mainKeywords = reserved;
    for (uint32_t o = 0; rc == PM_OK && o < optionCount; ++o) {
        PM_OptionInfo info{};
        uint32_t valueCount = 0, defaultValue = 0;
        if ((rc = table.PM_GetOptionInfo(printer, o, &info)) != PM_OK) break;
        if ((rc = table.PM_GetValueCount(printer, o, &valueCount)) != PM_OK) break;
        // This table entry is optional: where it is null, the default stays 0.
        if (table.PM_GetValueFromAttributes != nullptr &&
            (rc = table.PM_GetValueFromAttributes(0, printer, o, &defaultValue)) != PM_OK)
            break;
        PpdOption option{o, UniqueKeyword(info.Key, info.Name, "Option" + std::to_string(o), mainKeywords),
                         info.Name, defaultValue, {}};
        mainKeywords.push_back(option.keyword);
        // Choice keywords need to be unique only within their option, so each option starts with
        // an empty list, while mainKeywords grows across all options.
        std::vector<std::string> choiceKeywords;
        for (uint32_t v = 0; rc == PM_OK && v < valueCount; ++v) {
            PM_ValueInfo value{};
            uint32_t size = 0;
            if ((rc = table.PM_GetValueInfo(printer, o, v, &value)) != PM_OK) break;
            if ((rc = table.PM_GetValuePSSize(printer, o, v, &size)) != PM_OK) break;
            // A size of 0 would also make the size - 1 below wrap around. A size of 1 is valid and
            // gives an empty code.
            if (size == 0) {  // not even room for the terminating zero
                rc = PM_ERR_BUFFER;
                break;
            }
            std::string code(size, '\0');
            if ((rc = table.PM_GetValuePS(printer, o, v, code.data(), size)) != PM_OK) break;
            code.resize(size - 1);  // the size counts the terminating zero
            PpdChoice choice{v, UniqueKeyword(value.Key, value.Name, "Value" + std::to_string(v), choiceKeywords),
                             value.Name, std::move(code)};
            choiceKeywords.push_back(choice.keyword);
            option.choices.push_back(std::move(choice));
        }
        options.push_back(std::move(option));
    }
    if (rc != PM_OK) error = "the model table refused a query with result " + std::to_string(rc);
    return rc == PM_OK;
}

// The outputs are written only on a match. They point into options, so they hold only until that
// vector is changed or destroyed.
bool FindChoice(const std::vector<PpdOption>& options, std::string_view optionKeyword,
                std::string_view choiceKeyword, const PpdOption** option, const PpdChoice** choice) {
    for (const PpdOption& o : options) {
        if (!EqualIgnoringCase(o.keyword, optionKeyword)) continue;
        for (const PpdChoice& c : o.choices) {
            if (!EqualIgnoringCase(c.keyword, choiceKeyword)) continue;
            *option = &o;
            *choice = &c;
            return true;
        }
    }
    return false;
}

// Only the last dot counts: "a.b.icc" gives "a.b", and ".icc" gives an empty string.
std::string_view WithoutExtension(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
}

// The result runs parallel to fileNames, with an empty string for a file that has no valid choice,
// so indexes stay aligned. The stem is used if no other file shares it, else the full name:
// "a.icc", "A.dlp" and "b.icc" give "a.icc", "A.dlp" and "b".
std::vector<std::string> LinkChoices(const std::vector<std::string>& fileNames) {
    std::vector<std::string> choices;
    for (std::size_t i = 0; i < fileNames.size(); ++i) {
        const std::string_view stem = WithoutExtension(fileNames[i]);
        bool unique = true;
        for (std::size_t k = 0; k < fileNames.size(); ++k)
            unique = unique && (k == i || !EqualIgnoringCase(WithoutExtension(fileNames[k]), stem));
        if (unique && IsValidChoice(stem))
            choices.emplace_back(stem);
        else if (IsValidChoice(fileNames[i]))
            choices.push_back(fileNames[i]);
        else
            choices.emplace_back();
    }
    return choices;
}

// A full file name wins before stems are tried. With "a.icc" and "a.dlp", the choice "a.dlp" finds
// index 1, but "a" is ambiguous. Then *index holds the last match, so it means something only with
// kFound; with kUnknown it is not written.
LinkMatch FindLink(const std::vector<std::string>& fileNames, std::string_view choice, std::size_t* index) {
    for (std::size_t i = 0; i < fileNames.size(); ++i) {
        if (EqualIgnoringCase(fileNames[i], choice)) {
            *index = i;
            return LinkMatch::kFound;
        }
    }
    std::size_t matches = 0;
    for (std::size_t i = 0; i < fileNames.size(); ++i) {
        if (!EqualIgnoringCase(WithoutExtension(fileNames[i]), choice)) continue;
        *index = i;
        ++matches;
    }
    if (matches == 0) return LinkMatch::kUnknown;
    return matches == 1 ? LinkMatch::kFound : LinkMatch::kAmbiguous;
}

std::string NickName(const std::string& printerName) { return std::string(kManufacturer) + " " + printerName; }

std::string DeviceId(const std::string& printerName) {
    return "MFG:" + std::string(kManufacturer) + ";MDL:" + printerName + ";CMD:POSTSCRIPT;";
}

// Trims and collapses blanks, then writes bytes that are unprintable or special in a PPD as hex:
// "Paper  size:" gives "Paper size", and "A:B" gives "A<3A>B". The limit counts the written
// characters, so an escape costs four.
std::string TranslationString(std::string_view text, std::size_t limit) {
    limit = std::min(limit, kMaxTranslationLength);
    // A label as a person reads it: the table's names may carry runs of
    // blanks and a trailing colon, as a Windows dialog lays them out.
    while (!text.empty() && (text.back() == ' ' || text.back() == ':')) text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == ' ' && i > 0 && text[i - 1] == ' ') continue;
        const auto c = static_cast<unsigned char>(ch);
        // Room for "<XX>" and the terminating zero. A zero byte in text is escaped too, so strlen
        // sees at least one character.
        char piece[5] = {ch, '\0'};
        if (c < 0x20 || c > 0x7E || c == ':' || c == '<' || c == '>' || c == '"') std::snprintf(piece, sizeof piece, "<%02X>", c);
        // Stopping before a piece that does not fit keeps an escape from being cut in half.
        if (out.size() + std::strlen(piece) > limit) break;
        out += piece;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();  // cut at a blank
    return out;
}

}  // namespace host
