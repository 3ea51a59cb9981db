// The exports of the two libraries as a host calls them: one table of every
// function, each typed by its declaration in include/. A function renamed,
// removed or retyped there stops this file from compiling, so no host can
// call an export through a stale signature.
#pragma once

#include "clrinfo41.h"
#include "loaded_library.h"
#include "modeldb41.h"

// The model-table functions that both libraries export, each answering from
// its own edition.
#define OSTREL41_MODEL_FUNCTIONS(X)                                                                  \
    X(PM_GetPrinterCount) X(PM_GetPrinterName) X(PM_GetOptionIndex) X(PM_GetOptionCount)             \
    X(PM_GetOptionInfo) X(PM_GetValueCount) X(PM_GetValueInfo) X(PM_GetManufacturerTag)              \
    X(PM_GetModelTag) X(PM_GetTagFamiltyCount) X(PM_GetTagFamiltyTag) X(PM_GetValuePSSize)           \
    X(PM_GetValuePS) X(PM_ClearAttribute) X(PM_AddOptionValueToAttribute)                            \
    X(PM_ExtractValueFromComposite) X(PM_ExtractNextAttribute) X(PM_GetAttrDescSize) X(PM_GetAttrDesc) \
    X(PM_GetHeaderSize) X(PM_GetHeader)

// The functions of CLRINFO41 alone.
#define OSTREL41_COLOUR_FUNCTIONS(X)                                                                       \
    X(RynPI_Initialize) X(RynPI_GetNumProfiles) X(RynPI_GetProfileHandle) X(RynPI_GetProfileHandleByName) \
    X(RynPI_GetProfileValue) X(RynPI_TranslateDLP) X(RynPI_GetVcdChunk) X(RynPI_Reset)                    \
    X(RynPI_GetNumPrinters) X(RynPI_VerifyPrinterModel) X(RynPI_GetPrinterValue)                          \
    X(RynPI_DisableHostIcm) X(RynPI_EnableHostIcm) X(RynPI_RestoreHostIcm)

namespace host {

#define OSTREL41_DECLARE(name) decltype(&::name) name = nullptr;
#define OSTREL41_RESOLVE(name) name = reinterpret_cast<decltype(&::name)>(library.Find(#name));
#define OSTREL41_PRESENT(name) &&name != nullptr

// The model-table functions of a loaded library (either of the two).
struct ModelFunctions {
    explicit ModelFunctions(const LoadedLibrary& library) {
        OSTREL41_MODEL_FUNCTIONS(OSTREL41_RESOLVE)
        OSTREL41_RESOLVE(PM_GetValueFromAttributes)
    }
    // Every model-table function that both libraries export was found.
    bool Complete() const { return true OSTREL41_MODEL_FUNCTIONS(OSTREL41_PRESENT); }
    // ... and the one that MODELDB41 alone exports.
    bool CompleteAsModelDb41() const { return Complete() && PM_GetValueFromAttributes != nullptr; }

    OSTREL41_MODEL_FUNCTIONS(OSTREL41_DECLARE)
    // Exported by MODELDB41 only: CLRINFO41 keeps it internal.
    OSTREL41_DECLARE(PM_GetValueFromAttributes)
};

// The RynPI_ functions of a loaded CLRINFO41.
struct ColourFunctions {
    explicit ColourFunctions(const LoadedLibrary& library) { OSTREL41_COLOUR_FUNCTIONS(OSTREL41_RESOLVE) }
    bool Complete() const { return true OSTREL41_COLOUR_FUNCTIONS(OSTREL41_PRESENT); }

    OSTREL41_COLOUR_FUNCTIONS(OSTREL41_DECLARE)
};

#undef OSTREL41_DECLARE
#undef OSTREL41_RESOLVE
#undef OSTREL41_PRESENT

}  // namespace host
