/*
 * Turns the model table's printer 0 into the values the IPP attributes offer. ReadPrinterOptions
 * fetches the PPD options, takes three of them by position and passes their choices through Offer,
 * which pairs an IPP keyword with the table's own names and PostScript code. Output modes with
 * blank code are dropped, while media classes and colour corrections with blank code stay, with
 * empty code. Defaults are kept as indexes into the vectors built here, so reordering a vector
 * afterwards would move its default.
 */
#include "printer_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace ostrel41app {
namespace {

// Every edition keeps the media class, the output mode and the colour
// correction as the table's first three options, in this order.
constexpr std::size_t kMediaClassOption = 0;
constexpr std::size_t kOutputModeOption = 1;
constexpr std::size_t kColourCorrectionOption = 2;

// IPP print-quality values.
constexpr int kQualityDraft = 3;
constexpr int kQualityNormal = 4;
constexpr int kQualityHigh = 5;

// The colour correction that print-color-mode=monochrome selects.
constexpr char kMonochromeChoice[] = "Monochrome";

// Media classes with a registered media-type keyword (PWG 5100.7's list).
struct RegisteredMediaType {
    const char* ppdChoice;
    const char* keyword;
};
constexpr RegisteredMediaType kRegisteredMediaTypes[] = {
    {"Any", "auto"},           {"Paper", "stationery"}, {"CoatedPaper", "stationery-coated"},
    {"CardStock", "cardstock"}, {"Label", "labels"},     {"Envelope", "envelope"},
    {"Transparency", "transparency"},
};

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// An empty string counts as blank too, since all_of is true of an empty range.
bool IsBlank(const std::string& code) {
    return std::all_of(code.begin(), code.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

OfferedValue Offer(const host::PpdOption& option, const host::PpdChoice& choice, std::string keyword) {
    return {std::move(keyword), choice.name, option.keyword, choice.keyword, IsBlank(choice.code) ? "" : choice.code};
}

// Matches on the table's numeric value, not the keyword; the first match wins, and fallback is
// returned unchecked.
std::size_t DefaultIndex(const host::PpdOption& option, std::size_t fallback) {
    for (std::size_t i = 0; i < option.choices.size(); ++i)
        if (option.choices[i].value == option.defaultValue) return i;
    return fallback;
}

}  // namespace

std::string MediaTypeKeyword(std::string_view ppdChoice) {
    for (const RegisteredMediaType& type : kRegisteredMediaTypes)
        if (host::EqualIgnoringCase(type.ppdChoice, ppdChoice)) return type.keyword;
    std::string out;
    for (std::size_t i = 0; i < ppdChoice.size(); ++i) {
        const auto c = static_cast<unsigned char>(ppdChoice[i]);
        // A hyphen goes in only where a capital follows a lower-case letter, so a run of capitals
        // stays whole: "PhotoHD" gives "photo-hd", but "PVCFilm" gives "pvcfilm".
        if (std::isupper(c) && i > 0 && std::islower(static_cast<unsigned char>(ppdChoice[i - 1]))) out += '-';
        out += char(std::tolower(c));
    }
    return out;
}

bool ResolutionInName(std::string_view name, int& xdpi, int& ydpi) {
    for (std::size_t at = 0; at < name.size(); ++at) {
        // Tries only the first digit of each run, so a rejected "1200" is not tried again as
        // "200". In "Mode 2 1200x600 dpi" the lone 2 fails for want of an 'x', and the scan goes
        // on to 1200.
        if (!std::isdigit(static_cast<unsigned char>(name[at])) || (at > 0 && std::isdigit(static_cast<unsigned char>(name[at - 1]))))
            continue;
        int x = 0, y = 0;
        const char* end = name.data() + name.size();
        auto [afterX, ex] = std::from_chars(name.data() + at, end, x);
        if (ex != std::errc() || afterX == end || *afterX != 'x') continue;
        auto [afterY, ey] = std::from_chars(afterX + 1, end, y);
        if (ey != std::errc() || x <= 0 || y <= 0) continue;
        const std::string_view rest = std::string_view(afterY, std::size_t(end - afterY));
        // For "1200x600 dpi" rest is " dpi" and find gives 1. A name without "dpi" gives npos,
        // which is greater than 1 and so is rejected as well.
        if (rest.find("dpi") > 1) continue;  // " dpi" or "dpi" right after the number
        xdpi = x;
        ydpi = y;
        return true;
    }
    return false;
}

// The pointer is into values, so it lasts only until that vector changes.
const OfferedValue* FindValue(const std::vector<OfferedValue>& values, std::string_view keyword) {
    for (const OfferedValue& value : values)
        if (value.keyword == keyword) return &value;
    return nullptr;
}

bool ReadPrinterOptions(const host::ModelFunctions& table, PrinterOptions& options, std::string& error) {
    constexpr uint32_t kPrinter = 0;
    char name[256] = {};  // PM_GetPrinterName's fixed width
    if (table.PM_GetPrinterName(kPrinter, name) != PM_OK) {
        error = "the model table names no printer";
        return false;
    }
    // Cleared only once the name is read; a later failure returns false with options partly
    // filled.
    options = {};
    options.model.assign(name, strnlen(name, sizeof name - 1));
    std::vector<host::PpdOption> ppd;
    if (!host::ReadPrinterOptions(table, kPrinter, host::ReservedMainKeywords(), ppd, error)) return false;
    // Colour correction has the highest of the three indexes, so this one check covers them all.
    if (ppd.size() <= kColourCorrectionOption) {
        error = "the model table's printer lacks the media class, output mode or colour correction";
        return false;
    }

    const host::PpdOption& media = ppd[kMediaClassOption];
    for (const host::PpdChoice& choice : media.choices)
        options.mediaTypes.push_back(Offer(media, choice, MediaTypeKeyword(choice.keyword)));
    options.defaultMediaType = DefaultIndex(media, 0);

    // The output modes with code, in table order, become the qualities from
    // normal upwards (a third mode makes the first draft); "Any" adds nothing.
    const host::PpdOption& mode = ppd[kOutputModeOption];
    std::vector<const host::PpdChoice*> modes;
    for (const host::PpdChoice& choice : mode.choices)
        if (!IsBlank(choice.code)) modes.push_back(&choice);
    if (modes.empty()) {
        error = "the model table's printer has no output mode";
        return false;
    }
    // The row is picked by the number of modes kept. Two modes become 4 and 5, three become 3, 4
    // and 5; the zeros filling the shorter rows are never reached.
    static constexpr int kQualities[][3] = {
        {kQualityNormal}, {kQualityNormal, kQualityHigh}, {kQualityDraft, kQualityNormal, kQualityHigh}};
    // Modes after the third are not offered.
    const std::size_t kept = std::min<std::size_t>(modes.size(), 3);
    for (std::size_t i = 0; i < kept; ++i) {
        OfferedQuality quality{kQualities[kept - 1][i], kDefaultDpi, kDefaultDpi,
                               Offer(mode, *modes[i], std::to_string(kQualities[kept - 1][i]))};
        // The result can be ignored: xdpi and ydpi are written only on success, so otherwise
        // kDefaultDpi stands.
        ResolutionInName(modes[i]->name, quality.xdpi, quality.ydpi);
        options.qualities.push_back(std::move(quality));
        if (modes[i]->value == mode.defaultValue) options.defaultQuality = i;
    }
    // Index 0 means either that the table's default is the first mode or that no kept mode matched
    // it; with three modes both end at normal. With one or two, index 0 is normal already.
    if (options.defaultQuality == 0 && kept == 3) options.defaultQuality = 1;  // normal, not draft

    const host::PpdOption& colour = ppd[kColourCorrectionOption];
    options.colourCorrectionName = colour.name;
    for (const host::PpdChoice& choice : colour.choices) {
        if (host::EqualIgnoringCase(choice.keyword, kMonochromeChoice)) {
            options.hasMonochrome = true;
            options.monochrome = Offer(colour, choice, Lower(choice.keyword));
            continue;
        }
        options.colourCorrections.push_back(Offer(colour, choice, Lower(choice.keyword)));
        // Counts from the vector, not the loop, because monochrome is left out: with Monochrome
        // second, the third choice has index 1. If monochrome is itself the table's default, the
        // index stays 0.
        if (choice.value == colour.defaultValue) options.defaultColourCorrection = options.colourCorrections.size() - 1;
    }
    return true;
}

}  // namespace ostrel41app
