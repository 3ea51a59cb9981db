// The Ostrel 4100's options as a printer application offers them: the model
// table's media classes as media-type values, its output modes as
// print-quality values (each with the resolution its name gives), its colour
// corrections as a vendor attribute's keywords, and its monochrome
// correction behind print-color-mode. Each value keeps its PostScript
// fragment and the PPD's keywords, so a job's setup section reads as the
// CUPS driver's does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exported_functions.h"
#include "ppd_keywords.h"

namespace ostrel41app {

// The vendor attributes this application adds to the standard ones.
inline constexpr char kColourCorrectionAttribute[] = "ostrel-color-correction";
inline constexpr char kDeviceLinkAttribute[] = "ostrel-device-link";
// The device-link keyword that selects no link.
inline constexpr char kNoLinkKeyword[] = "none";

// One value an IPP attribute offers, with the code it puts into a job.
struct OfferedValue {
    std::string keyword;     // the IPP keyword (media-type, vendor attributes)
    std::string name;        // the table's name, for the web interface
    std::string ppdOption;   // the PPD's option keyword, for the feature's comment
    std::string ppdChoice;   // the PPD's choice keyword
    std::string code;        // the value's PostScript fragment
};

// An output mode as a print-quality value.
struct OfferedQuality {
    int quality;             // IPP print-quality: 3 draft, 4 normal, 5 high
    int xdpi, ydpi;          // from the mode's name ("1200x600 dpi"), else the default
    OfferedValue value;
};

struct PrinterOptions {
    std::string model;                          // the table's printer name
    std::vector<OfferedValue> mediaTypes;       // media-type-supported, table order
    std::size_t defaultMediaType = 0;
    std::vector<OfferedQuality> qualities;      // print-quality-supported, rising quality
    std::size_t defaultQuality = 0;
    std::string colourCorrectionName;           // the option's name in the table
    std::vector<OfferedValue> colourCorrections;  // the vendor attribute, table order
    std::size_t defaultColourCorrection = 0;
    bool hasMonochrome = false;                 // print-color-mode monochrome
    OfferedValue monochrome;                    // the correction that prints grey
};

// The resolution when an output mode's name gives none.
inline constexpr int kDefaultDpi = 600;

// The options of the table's first printer. False with error when the table
// refuses a query or lacks one of the three options.
bool ReadPrinterOptions(const host::ModelFunctions& table, PrinterOptions& options, std::string& error);

// The IPP keyword of a media class: the registered media-type keyword where
// the class is one ("Paper" is "stationery"), else its PPD keyword in lower
// case with a '-' before each inner capital ("GlossyFilm" is "glossy-film").
std::string MediaTypeKeyword(std::string_view ppdChoice);

// The resolution an output mode's name states ("Standard  1200x600 dpi:"),
// or false.
bool ResolutionInName(std::string_view name, int& xdpi, int& ydpi);

// The offered value of keyword among values, or null.
const OfferedValue* FindValue(const std::vector<OfferedValue>& values, std::string_view keyword);

}  // namespace ostrel41app
