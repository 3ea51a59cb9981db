// The two libraries as the CUPS programs load them: at run time, by file name,
// through the program's own run path (relative to where the program lives), so
// an installed driver finds its prefix's libraries in cupsd's empty environment.
#pragma once

#include <string>

#include "clrinfo41.h"
#include "modeldb41.h"

namespace ostrel41cups {

class LoadedLibrary {
public:
    // Loads "libmodeldb41.so.1" or "libclrinfo41.so.1"; on failure handle() is null
    // and error() says why.
    explicit LoadedLibrary(const char* fileName);
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    void* handle() const { return handle_; }
    const std::string& error() const { return error_; }

    template <typename Fn>
    Fn* Get(const char* symbol) const {
        return reinterpret_cast<Fn*>(Find(symbol));
    }

private:
    void* Find(const char* symbol) const;
    void* handle_;
    std::string error_;
};

#define OSTREL41_CUPS_RESOLVE(name) name(lib.Get<decltype(::name)>(#name))

// The model-table functions of MODELDB41, the English edition the PPD is made from.
struct ModelTable {
    explicit ModelTable(const LoadedLibrary& lib)
        : OSTREL41_CUPS_RESOLVE(PM_GetPrinterCount), OSTREL41_CUPS_RESOLVE(PM_GetPrinterName),
          OSTREL41_CUPS_RESOLVE(PM_GetOptionCount), OSTREL41_CUPS_RESOLVE(PM_GetOptionInfo),
          OSTREL41_CUPS_RESOLVE(PM_GetValueCount), OSTREL41_CUPS_RESOLVE(PM_GetValueInfo),
          OSTREL41_CUPS_RESOLVE(PM_GetValuePSSize), OSTREL41_CUPS_RESOLVE(PM_GetValuePS),
          OSTREL41_CUPS_RESOLVE(PM_GetValueFromAttributes) {}

    bool Complete() const {
        return PM_GetPrinterCount && PM_GetPrinterName && PM_GetOptionCount && PM_GetOptionInfo &&
               PM_GetValueCount && PM_GetValueInfo && PM_GetValuePSSize && PM_GetValuePS &&
               PM_GetValueFromAttributes;
    }

    decltype(::PM_GetPrinterCount)* PM_GetPrinterCount;
    decltype(::PM_GetPrinterName)* PM_GetPrinterName;
    decltype(::PM_GetOptionCount)* PM_GetOptionCount;
    decltype(::PM_GetOptionInfo)* PM_GetOptionInfo;
    decltype(::PM_GetValueCount)* PM_GetValueCount;
    decltype(::PM_GetValueInfo)* PM_GetValueInfo;
    decltype(::PM_GetValuePSSize)* PM_GetValuePSSize;
    decltype(::PM_GetValuePS)* PM_GetValuePS;
    decltype(::PM_GetValueFromAttributes)* PM_GetValueFromAttributes;
};

// The catalogue and translation functions of CLRINFO41.
struct ColourLibrary {
    explicit ColourLibrary(const LoadedLibrary& lib)
        : OSTREL41_CUPS_RESOLVE(RynPI_Initialize), OSTREL41_CUPS_RESOLVE(RynPI_GetNumProfiles),
          OSTREL41_CUPS_RESOLVE(RynPI_GetProfileHandle), OSTREL41_CUPS_RESOLVE(RynPI_GetProfileValue),
          OSTREL41_CUPS_RESOLVE(RynPI_TranslateDLP), OSTREL41_CUPS_RESOLVE(RynPI_GetVcdChunk) {}

    bool Complete() const {
        return RynPI_Initialize && RynPI_GetNumProfiles && RynPI_GetProfileHandle && RynPI_GetProfileValue &&
               RynPI_TranslateDLP && RynPI_GetVcdChunk;
    }

    decltype(::RynPI_Initialize)* RynPI_Initialize;
    decltype(::RynPI_GetNumProfiles)* RynPI_GetNumProfiles;
    decltype(::RynPI_GetProfileHandle)* RynPI_GetProfileHandle;
    decltype(::RynPI_GetProfileValue)* RynPI_GetProfileValue;
    decltype(::RynPI_TranslateDLP)* RynPI_TranslateDLP;
    decltype(::RynPI_GetVcdChunk)* RynPI_GetVcdChunk;
};

#undef OSTREL41_CUPS_RESOLVE

// The runtime names (the sonames), which a runtime package ships without the
// development symlinks.
inline constexpr char kModelLibrary[] = "libmodeldb41.so.1";
inline constexpr char kColourLibrary[] = "libclrinfo41.so.1";

}  // namespace ostrel41cups
