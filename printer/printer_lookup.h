// Printer lookup: a printer handle is a text that names the first printer of
// the model table whose name contains it (byte-wise, letter case counts).
#pragma once

#include <cstdint>

namespace printer {

// 0 with the printer's index; 4 for a null index pointer or a null handle
// ("Bad PrinterHandle!"), 2 when no name contains it ("Unknown printer!").
int32_t ValidatePrinterHandle(const char* handle, uint32_t* index);

}  // namespace printer
