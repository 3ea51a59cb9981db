// English edition of the model table (MODELDB41).
#include "modeldb/tables/fragments.h"
#include "modeldb/tables/table_builder.h"

namespace modeldb {
namespace {

using tables::OptionDesc;
using tables::ValueDesc;
using tables::kTransformPrefix;

// Describes one printer's options and values in English and turns them into a constant PM_Printer
// at compile time. The value arrays feed kOptions, BuildPrinter expands that into kPrinter, and
// EnglishEdition() hands out the finished table. Position in an array is the index callers use, so
// inserting a row shifts those after it.
constexpr ValueDesc kMedia[] = {
    {"Any", "", 0x0000000000000000ULL, ""},
    {"Paper", "", 0x0000000100000002ULL, tables::kMediaPaper},
    {"Coated Paper", "", 0x0000000200000000ULL, tables::kMediaOther},
    {"Card Stock", "", 0x0000000300000002ULL, tables::kMediaOther},
    {"Label", "", 0x0000000400000002ULL, tables::kMediaOther},
};

constexpr ValueDesc kModes[] = {
    {"Any", "", 0x0000000000000000ULL, ""},
    {"Standard  1200x600 dpi:", "Standard", 0x0000040000000000ULL, tables::kModeStandard},
    {"Photo  600x600 dpi:", "Photo", 0x0000050000000000ULL, tables::kModePhoto},
};

// Each code lies within bits 48 to 55, the option's mask. With a transform the fragment is prefix,
// name and suffix: "Automatic" gives 83 + 9 + 23 = 115 characters. SNAP and SWOP share one
// transform, so their fragments are equal and only name, key and code tell them apart.
constexpr ValueDesc kColors[] = {
    {"Any", "", 0x0000000000000000ULL, "   "},
    {"Automatic", "", 0x0001000000000000ULL, kTransformPrefix, "Automatic"},
    {"None", "NoAdjust", 0x0002000000000000ULL, kTransformPrefix, "RynCMYK"},
    {"sRGB Display", "sRGB", 0x0003000000000000ULL, kTransformPrefix, "RynDisplay"},
    {"Vivid Color", "VividColor", 0x0004000000000000ULL, kTransformPrefix, "RynBlue"},
    {"Commercial Press", "CommercialPress", 0x0005000000000000ULL, kTransformPrefix, "Commercial-Coated"},
    {"Euroscale Press", "EuroscalePress", 0x0006000000000000ULL, kTransformPrefix, "Euroscale-Coated"},
    {"SWOP Press", "SWOPPress", 0x0007000000000000ULL, kTransformPrefix, "SWOP-Coated"},
    {"SNAP Press", "SNAPPress", 0x0008000000000000ULL, kTransformPrefix, "SWOP-Coated"},
    {"DIC", "DIC", 0x0009000000000000ULL, kTransformPrefix, "DaiNippon"},
    {"Toyo", "Toyo", 0x000A000000000000ULL, kTransformPrefix, "Toyo"},
    {"Monochrome", "", 0x000B000000000000ULL, tables::kMonochrome},
};

constexpr OptionDesc kOptions[] = {
    {"Media Class", "", tables::kMediaMask, kMedia},
    {"Output Mode", "OutputMode", tables::kModeMask, kModes},
    {"Color Correction", "RyColor", tables::kColorMask, kColors},
};

// Constinit forces BuildPrinter to run in the compiler, so a throw there, such as for a code
// outside its mask, stops the build.
constinit const PM_Printer kPrinter = tables::BuildPrinter({"Ostrel 4100", "RYNK", "0041", kOptions});
constinit const PM_Printer* const kPrinterTable[] = {&kPrinter};
constinit const Edition kEdition = {1, kPrinterTable};

}  // namespace

const Edition& EnglishEdition() { return kEdition; }

}  // namespace modeldb
