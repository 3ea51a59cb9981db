// The PM_ exports of one loaded library, resolved by name.
#pragma once

#include "modeldb41.h"
#include "support/dynamic_library.h"

namespace testsupport {

// Resolves a set of PM_ functions from one loaded library when it is constructed and keeps them as
// typed pointers, so a test calls them through an object instead of linking to them. Each type
// comes from the declaration in modeldb41.h and each address from a lookup by name, so the header
// and the exports meet here. The object keeps no reference to the library: its pointers can be
// called only while that library stays loaded.
struct PmApi {
    // decltype does not evaluate its operand, so naming ::PM_GetPrinterCount here needs no
    // definition at link time. The compiler checks that name against the header but not the string
    // beside it; a string naming another export would still compile and be called with the wrong
    // signature, so the two must agree in each pair.
    explicit PmApi(const DynamicLibrary& lib)
        : GetPrinterCount(lib.Get<decltype(::PM_GetPrinterCount)>("PM_GetPrinterCount")),
          GetPrinterName(lib.Get<decltype(::PM_GetPrinterName)>("PM_GetPrinterName")),
          GetOptionIndex(lib.Get<decltype(::PM_GetOptionIndex)>("PM_GetOptionIndex")),
          GetOptionCount(lib.Get<decltype(::PM_GetOptionCount)>("PM_GetOptionCount")),
          GetOptionInfo(lib.Get<decltype(::PM_GetOptionInfo)>("PM_GetOptionInfo")),
          GetValueCount(lib.Get<decltype(::PM_GetValueCount)>("PM_GetValueCount")),
          GetValueInfo(lib.Get<decltype(::PM_GetValueInfo)>("PM_GetValueInfo")),
          GetManufacturerTag(lib.Get<decltype(::PM_GetManufacturerTag)>("PM_GetManufacturerTag")),
          GetModelTag(lib.Get<decltype(::PM_GetModelTag)>("PM_GetModelTag")),
          GetTagFamiltyCount(lib.Get<decltype(::PM_GetTagFamiltyCount)>("PM_GetTagFamiltyCount")),
          GetTagFamiltyTag(lib.Get<decltype(::PM_GetTagFamiltyTag)>("PM_GetTagFamiltyTag")),
          GetValuePSSize(lib.Get<decltype(::PM_GetValuePSSize)>("PM_GetValuePSSize")),
          GetValuePS(lib.Get<decltype(::PM_GetValuePS)>("PM_GetValuePS")),
          ClearAttribute(lib.Get<decltype(::PM_ClearAttribute)>("PM_ClearAttribute")),
          AddOptionValueToAttribute(
              lib.Get<decltype(::PM_AddOptionValueToAttribute)>("PM_AddOptionValueToAttribute")),
          ExtractValueFromComposite(
              lib.Get<decltype(::PM_ExtractValueFromComposite)>("PM_ExtractValueFromComposite")),
          ExtractNextAttribute(lib.Get<decltype(::PM_ExtractNextAttribute)>("PM_ExtractNextAttribute")),
          GetAttrDescSize(lib.Get<decltype(::PM_GetAttrDescSize)>("PM_GetAttrDescSize")),
          GetAttrDesc(lib.Get<decltype(::PM_GetAttrDesc)>("PM_GetAttrDesc")),
          GetHeaderSize(lib.Get<decltype(::PM_GetHeaderSize)>("PM_GetHeaderSize")),
          GetHeader(lib.Get<decltype(::PM_GetHeader)>("PM_GetHeader")) {}

    // The declaration order is the order of initialisation, and the constructor's list follows it.
    // A pointer added here needs its own entry in that list, or it is left indeterminate.
    decltype(::PM_GetPrinterCount)* GetPrinterCount;
    decltype(::PM_GetPrinterName)* GetPrinterName;
    decltype(::PM_GetOptionIndex)* GetOptionIndex;
    decltype(::PM_GetOptionCount)* GetOptionCount;
    decltype(::PM_GetOptionInfo)* GetOptionInfo;
    decltype(::PM_GetValueCount)* GetValueCount;
    decltype(::PM_GetValueInfo)* GetValueInfo;
    decltype(::PM_GetManufacturerTag)* GetManufacturerTag;
    decltype(::PM_GetModelTag)* GetModelTag;
    // The spelling Familty is the declared name, and the lookup string repeats it.
    decltype(::PM_GetTagFamiltyCount)* GetTagFamiltyCount;
    decltype(::PM_GetTagFamiltyTag)* GetTagFamiltyTag;
    decltype(::PM_GetValuePSSize)* GetValuePSSize;
    decltype(::PM_GetValuePS)* GetValuePS;
    decltype(::PM_ClearAttribute)* ClearAttribute;
    decltype(::PM_AddOptionValueToAttribute)* AddOptionValueToAttribute;
    decltype(::PM_ExtractValueFromComposite)* ExtractValueFromComposite;
    decltype(::PM_ExtractNextAttribute)* ExtractNextAttribute;
    decltype(::PM_GetAttrDescSize)* GetAttrDescSize;
    decltype(::PM_GetAttrDesc)* GetAttrDesc;
    decltype(::PM_GetHeaderSize)* GetHeaderSize;
    decltype(::PM_GetHeader)* GetHeader;
};

}  // namespace testsupport
