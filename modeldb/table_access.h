// Index checks shared by every model-table function: each finds one record
// and reports PM_ERR_RANGE for the first index that is not below its count.
#pragma once

#include <cstdint>

#include "common/result_codes.h"
#include "modeldb/model_records.h"

namespace modeldb {

inline int32_t FindPrinter(const Edition& e, uint32_t printer, const PM_Printer** out) {
    if (printer >= e.PrinterCount) return ostrel::kRange;
    *out = e.PrinterTable[printer];
    return ostrel::kOk;
}

inline int32_t FindOption(const Edition& e, uint32_t printer, uint32_t option, const PM_Option** out) {
    const PM_Printer* p = nullptr;
    if (int32_t r = FindPrinter(e, printer, &p); r != ostrel::kOk) return r;
    if (option >= p->OptionCount) return ostrel::kRange;
    *out = &p->Options[option];
    return ostrel::kOk;
}

inline int32_t FindValue(const Edition& e, uint32_t printer, uint32_t option, uint32_t value,
                         const PM_Value** out) {
    const PM_Option* o = nullptr;
    if (int32_t r = FindOption(e, printer, option, &o); r != ostrel::kOk) return r;
    if (value >= o->Info.ValueCount) return ostrel::kRange;
    *out = &o->Values[value];
    return ostrel::kOk;
}

}  // namespace modeldb
