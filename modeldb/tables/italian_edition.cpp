// Italian edition of the model table (CLRINFO41). The colour-correction values
// stand in another order, with other codes, and there is no SNAP value.
#include "modeldb/tables/fragments.h"
#include "modeldb/tables/table_builder.h"

namespace modeldb {
namespace {

using tables::OptionDesc;
using tables::ValueDesc;
using tables::kTransformPrefix;

// Builds the Italian table at compile time along the same path: value arrays, kOptions,
// BuildPrinter, then an Edition that ItalianEdition() returns. Names are translated, while the
// media and mode codes, the masks and the shared fragments equal the English ones.
constexpr ValueDesc kMedia[] = {
    {"Qualche", "", 0x0000000000000000ULL, ""},
    {"Carta", "", 0x0000000100000002ULL, tables::kMediaPaper},
    {"Carta patinata", "", 0x0000000200000000ULL, tables::kMediaOther},
    {"Cartoncino", "", 0x0000000300000002ULL, tables::kMediaOther},
    {"Etichette", "", 0x0000000400000002ULL, tables::kMediaOther},
};

// The three masks share no bits, so codes of different options can be joined by OR: Carta,
// Standard and Automatica give 0x0001040100000002.
constexpr ValueDesc kModes[] = {
    {"Qualche", "", 0x0000000000000000ULL, ""},
    {"Standard  1200x600 dpi:", "Standard", 0x0000040000000000ULL, tables::kModeStandard},
    {"Foto  600x600 dpi:", "Photo", 0x0000050000000000ULL, tables::kModePhoto},
};

// Match colour values across editions by transform, not by index or code: black and white is index
// 10 with code 0x000A000000000000 here, but index 11 with 0x000B000000000000 in English.
constexpr ValueDesc kColors[] = {
    {"Qualche", "", 0x0000000000000000ULL, ""},
    {"Automatica", "", 0x0001000000000000ULL, kTransformPrefix, "Automatic"},
    {"Nessuna", "NoAdjust", 0x0002000000000000ULL, kTransformPrefix, "RynCMYK"},
    {"sRGB brillanti", "VividColor", 0x0003000000000000ULL, kTransformPrefix, "RynBlue"},
    {"Display sRGB", "sRGB", 0x0004000000000000ULL, kTransformPrefix, "RynDisplay"},
    {"Stampa SWOP", "SWOPPress", 0x0005000000000000ULL, kTransformPrefix, "SWOP-Coated"},
    {"Stampa Euroscale", "EuroscalePress", 0x0006000000000000ULL, kTransformPrefix, "Euroscale-Coated"},
    {"Stampa Commerciale", "CommercialPress", 0x0007000000000000ULL, kTransformPrefix, "Commercial-Coated"},
    {"DIC", "DIC", 0x0008000000000000ULL, kTransformPrefix, "DaiNippon"},
    {"Toyo", "Toyo", 0x0009000000000000ULL, kTransformPrefix, "Toyo"},
    {"Bianco e nero", "", 0x000A000000000000ULL, tables::kMonochrome},
};

// This order is fixed: BuildPrinter compares the masks at indexes 0, 1 and 2 and throws if two
// rows are swapped.
constexpr OptionDesc kOptions[] = {
    {"Supporti di stampa", "", tables::kMediaMask, kMedia},
    {"Uscita", "OutputMode", tables::kModeMask, kModes},
    {"Correzione del colore", "RyColor", tables::kColorMask, kColors},
};

constinit const PM_Printer kPrinter = tables::BuildPrinter({"Ostrel 4100", "RYNK", "0041", kOptions});
constinit const PM_Printer* const kPrinterTable[] = {&kPrinter};
// The count must equal the number of pointers in kPrinterTable, since FindPrinter checks an index
// against the count alone.
constinit const Edition kEdition = {1, kPrinterTable};

}  // namespace

const Edition& ItalianEdition() { return kEdition; }

}  // namespace modeldb
