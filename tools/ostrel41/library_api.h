// The exports the host tool calls, resolved by name from a loaded library.
#pragma once

#include "clrinfo41.h"
#include "host_library.h"
#include "modeldb41.h"

// Expands to one member initializer: OSTREL41_RESOLVE(PM_GetHeader) becomes
// PM_GetHeader(lib.Get<decltype(::PM_GetHeader)>("PM_GetHeader")). One token thus gives the
// member, the type and the looked-up string, so they cannot drift apart. The :: is needed because
// inside the struct the member hides the global function of the same name.
#define OSTREL41_RESOLVE(name) name(lib.Get<decltype(::name)>(#name))

// The PM_ functions, present in both libraries.
struct ModelApi {
    // Only the resolved pointers are kept, not lib, so they may be called only while that library
    // stays loaded.
    explicit ModelApi(const HostLibrary& lib)
        : OSTREL41_RESOLVE(PM_GetPrinterName), OSTREL41_RESOLVE(PM_GetOptionCount),
          OSTREL41_RESOLVE(PM_GetOptionInfo), OSTREL41_RESOLVE(PM_GetValueCount), OSTREL41_RESOLVE(PM_GetValueInfo),
          OSTREL41_RESOLVE(PM_GetValuePSSize), OSTREL41_RESOLVE(PM_ClearAttribute),
          OSTREL41_RESOLVE(PM_AddOptionValueToAttribute), OSTREL41_RESOLVE(PM_GetAttrDescSize),
          OSTREL41_RESOLVE(PM_GetAttrDesc), OSTREL41_RESOLVE(PM_GetHeaderSize), OSTREL41_RESOLVE(PM_GetHeader) {}

    // One null among the twelve pointers makes this false. A function added to the struct needs a
    // field, an initializer and a term here; without the term its null pointer would go unnoticed
    // until the call.
    bool Complete() const {
        return PM_GetPrinterName && PM_GetOptionCount && PM_GetOptionInfo && PM_GetValueCount && PM_GetValueInfo &&
               PM_GetValuePSSize && PM_ClearAttribute && PM_AddOptionValueToAttribute && PM_GetAttrDescSize &&
               PM_GetAttrDesc && PM_GetHeaderSize && PM_GetHeader;
    }

    // decltype names the declared function type without calling or linking to the function, and
    // the * makes it a pointer, so calls are checked against the header's signature.
    decltype(::PM_GetPrinterName)* PM_GetPrinterName;
    decltype(::PM_GetOptionCount)* PM_GetOptionCount;
    decltype(::PM_GetOptionInfo)* PM_GetOptionInfo;
    decltype(::PM_GetValueCount)* PM_GetValueCount;
    decltype(::PM_GetValueInfo)* PM_GetValueInfo;
    decltype(::PM_GetValuePSSize)* PM_GetValuePSSize;
    decltype(::PM_ClearAttribute)* PM_ClearAttribute;
    decltype(::PM_AddOptionValueToAttribute)* PM_AddOptionValueToAttribute;
    decltype(::PM_GetAttrDescSize)* PM_GetAttrDescSize;
    decltype(::PM_GetAttrDesc)* PM_GetAttrDesc;
    decltype(::PM_GetHeaderSize)* PM_GetHeaderSize;
    decltype(::PM_GetHeader)* PM_GetHeader;
};

// The RynPI_ functions of CLRINFO41.
struct InfoApi {
    explicit InfoApi(const HostLibrary& lib)
        : OSTREL41_RESOLVE(RynPI_Initialize), OSTREL41_RESOLVE(RynPI_GetNumProfiles),
          OSTREL41_RESOLVE(RynPI_GetProfileHandle), OSTREL41_RESOLVE(RynPI_GetProfileValue),
          OSTREL41_RESOLVE(RynPI_TranslateDLP), OSTREL41_RESOLVE(RynPI_GetVcdChunk),
          OSTREL41_RESOLVE(RynPI_GetPrinterValue), OSTREL41_RESOLVE(RynPI_DisableHostIcm),
          OSTREL41_RESOLVE(RynPI_EnableHostIcm), OSTREL41_RESOLVE(RynPI_RestoreHostIcm) {}

    // Tests the ten pointers as ModelApi::Complete does, and needs the same care when one is
    // added.
    bool Complete() const {
        return RynPI_Initialize && RynPI_GetNumProfiles && RynPI_GetProfileHandle && RynPI_GetProfileValue &&
               RynPI_TranslateDLP && RynPI_GetVcdChunk && RynPI_GetPrinterValue && RynPI_DisableHostIcm &&
               RynPI_EnableHostIcm && RynPI_RestoreHostIcm;
    }

    decltype(::RynPI_Initialize)* RynPI_Initialize;
    decltype(::RynPI_GetNumProfiles)* RynPI_GetNumProfiles;
    decltype(::RynPI_GetProfileHandle)* RynPI_GetProfileHandle;
    decltype(::RynPI_GetProfileValue)* RynPI_GetProfileValue;
    decltype(::RynPI_TranslateDLP)* RynPI_TranslateDLP;
    decltype(::RynPI_GetVcdChunk)* RynPI_GetVcdChunk;
    decltype(::RynPI_GetPrinterValue)* RynPI_GetPrinterValue;
    decltype(::RynPI_DisableHostIcm)* RynPI_DisableHostIcm;
    decltype(::RynPI_EnableHostIcm)* RynPI_EnableHostIcm;
    decltype(::RynPI_RestoreHostIcm)* RynPI_RestoreHostIcm;
};

#undef OSTREL41_RESOLVE
