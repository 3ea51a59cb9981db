// Records of the compiled-in model table. The info heads are the public
// PM_OptionInfo and PM_ValueInfo layouts; the full records add the PostScript
// fragment and the value slots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ostrel41_model.h"

namespace modeldb {

constexpr uint32_t kMaxOptions = 10;
constexpr uint32_t kMaxValues = 20;
constexpr uint32_t kMaxFamilies = 8;
constexpr uint32_t kPSFieldSize = 1024;

struct PM_Value {
    PM_ValueInfo Info;
    char PS[kPSFieldSize];
};

struct PM_Option {
    PM_OptionInfo Info;
    PM_Value Values[kMaxValues];
};

struct PM_Printer {
    char Name[256];
    uint32_t FamilyCount;
    char ManufacturerTag[4];
    char ModelTag[4];
    char Families[kMaxFamilies][4];
    uint16_t OptionCount;
    PM_Option Options[kMaxOptions];
};

static_assert(offsetof(PM_Value, PS) == 304);
static_assert(offsetof(PM_Option, Values) == 304);
static_assert(offsetof(PM_Printer, FamilyCount) == 256);
static_assert(offsetof(PM_Printer, ManufacturerTag) == 260);
static_assert(offsetof(PM_Printer, ModelTag) == 264);
static_assert(offsetof(PM_Printer, Families) == 268);
static_assert(offsetof(PM_Printer, OptionCount) == 300);

// The options that printer queries ask for by meaning. Every edition keeps
// them at these identifiers; the table builder refuses one that does not.
constexpr uint32_t kMediaClassOption = 0;
constexpr uint32_t kOutputModeOption = 1;
constexpr uint32_t kColorCorrectionOption = 2;

// One edition of the table: PM_PrinterCount and PM_PrinterTable.
struct Edition {
    uint32_t PrinterCount;
    const PM_Printer* const* PrinterTable;
};

const Edition& EnglishEdition();
const Edition& ItalianEdition();

}  // namespace modeldb
