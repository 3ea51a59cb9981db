// The model-table functions over one edition. The exported PM_ functions of
// each library forward here with that library's edition; CLRINFO41's printer
// queries call these directly, so no exported symbol of another library can
// ever bind them.
#pragma once

#include <cstdint>

#include "modeldb/model_records.h"

namespace modeldb {

int32_t GetPrinterCount(const Edition& e, uint32_t* count);
int32_t GetPrinterName(const Edition& e, uint32_t printer, char* name);
int32_t GetOptionIndex(uint32_t optionId, uint32_t* index);
int32_t GetOptionCount(const Edition& e, uint32_t printer, uint32_t* count);
int32_t GetOptionInfo(const Edition& e, uint32_t printer, uint32_t option, PM_OptionInfo* info);
int32_t GetValueCount(const Edition& e, uint32_t printer, uint32_t option, uint32_t* count);
int32_t GetValueInfo(const Edition& e, uint32_t printer, uint32_t option, uint32_t value, PM_ValueInfo* info);
int32_t GetManufacturerTag(const Edition& e, uint32_t printer, uint32_t* tag);
int32_t GetModelTag(const Edition& e, uint32_t printer, uint32_t* tag);
int32_t GetTagFamilyCount(const Edition& e, uint32_t printer, uint32_t* count);
int32_t GetTagFamilyTag(const Edition& e, uint32_t printer, uint32_t family, uint32_t* tag);
int32_t GetValuePSSize(const Edition& e, uint32_t printer, uint32_t option, uint32_t value, uint32_t* size);
int32_t GetValuePS(const Edition& e, uint32_t printer, uint32_t option, uint32_t value, char* buffer,
                   uint32_t bufferSize);

void ClearAttribute(PM_Attribute* attribute);
// Codes are ORed in, so attribute must already hold a defined value, as it does after
// ClearAttribute.
int32_t AddOptionValueToAttribute(const Edition& e, PM_Attribute* attribute, uint32_t printer, uint32_t option,
                                  uint32_t value);
// reserved must be non-null though nothing is read through it. A search that finds nothing also
// returns kOk and leaves value alone, so preset value to tell the two cases apart.
int32_t ExtractValueFromComposite(const Edition& e, uint32_t printer, uint32_t option, PM_Attribute* attribute,
                                  uint32_t* value, const void* reserved);
// Call repeatedly until done is 1; each hit removes its code from attribute. kNoMatch leaves
// attribute unchanged and done at 0, so a loop must stop on the result as well as on done.
int32_t ExtractNextAttribute(const Edition& e, PM_Attribute* attribute, uint32_t printer, uint32_t* option,
                             uint32_t* value, uint8_t* done);
// A field of 0 is looked up like any other, so an option with no bits set can still match a value
// whose code is 0.
int32_t GetValueFromAttributes(const Edition& e, PM_Attribute attribute, uint32_t printer, uint32_t option,
                               uint32_t* value);
int32_t GetAttrDescSize(const Edition& e, uint32_t printer, PM_Attribute attribute, uint32_t* size);
// On kBuffer a non-empty buffer keeps the entries that fitted: "A: B, C: D" needs 11 bytes, and
// with 10 the buffer holds "A: B".
int32_t GetAttrDesc(const Edition& e, uint32_t printer, PM_Attribute attribute, char* buffer, uint32_t bufferSize);
int32_t GetHeaderSize(const Edition& e, uint32_t printer, PM_Attribute attribute, uint32_t* size);
int32_t GetHeader(const Edition& e, uint32_t printer, PM_Attribute attribute, char* buffer, uint32_t bufferSize);

}  // namespace modeldb
