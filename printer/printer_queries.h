// Printer lookup and the queries behind RynPI_GetNumPrinters,
// RynPI_VerifyPrinterModel and RynPI_GetPrinterValue, over the edition of the
// model table they are handed. A printer handle is a text that names the
// first printer of the table whose name contains it (byte-wise, letter case
// counts).
#pragma once

#include <cstdint>

#include "modeldb/model_records.h"

namespace printer {

// 0 with the printer's index; 4 for a null index pointer or a null handle
// ("Bad PrinterHandle!"), 2 when no name contains it ("Unknown printer!").
int32_t ValidatePrinterHandle(const modeldb::Edition& edition, const char* handle, uint32_t* index);

// The number of printers; 4 for a null count.
int32_t GetNumPrinters(const modeldb::Edition& edition, uint32_t* count);

// 0 when tag is among the printer's tag family, 10 when it is not.
int32_t VerifyPrinterModel(const modeldb::Edition& edition, const char* printerHandle, uint32_t tag);

// Answers one printer request (a PV_ code of the printer range) into output.
int32_t GetPrinterValue(const modeldb::Edition& edition, const char* printerHandle, uint32_t request,
                        uintptr_t argument, void* output);

}  // namespace printer
