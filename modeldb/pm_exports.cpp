// The exported PM_ functions. This file is compiled into each library, where
// each forwards to the model-table functions with that library's own edition.
// PM_GetValueFromAttributes is exported by MODELDB41 only.
#include "modeldb/model_queries.h"
#include "modeldb41.h"

using modeldb::LibraryEdition;

extern "C" {

// Forwards calls with C linkage to the modeldb functions, adding the edition that LibraryEdition()
// gives wherever the table is needed. No argument is checked and no state is kept here: a result
// code goes back to the caller as it comes. Callers can go down from printer to option to value by
// index, or work on a PM_Attribute that they own and pass in. Value indexes belong to one edition:
// in the colour option, index 3 is "sRGB Display" in English but "sRGB brillanti", with another
// transform, in Italian.
OSTREL41_API int32_t OSTREL41_CALL PM_GetPrinterCount(uint32_t* count) {
    return modeldb::GetPrinterCount(LibraryEdition(), count);
}

// No buffer size is passed, so the caller must provide the room. The record's Name field is 256
// bytes, terminator included.
OSTREL41_API int32_t OSTREL41_CALL PM_GetPrinterName(uint32_t printer, char* name) {
    return modeldb::GetPrinterName(LibraryEdition(), printer, name);
}

// Takes neither printer nor edition, so the answer cannot differ between them.
OSTREL41_API int32_t OSTREL41_CALL PM_GetOptionIndex(uint32_t optionId, uint32_t* index) {
    return modeldb::GetOptionIndex(optionId, index);
}

OSTREL41_API int32_t OSTREL41_CALL PM_GetOptionCount(uint32_t printer, uint32_t* count) {
    return modeldb::GetOptionCount(LibraryEdition(), printer, count);
}

OSTREL41_API int32_t OSTREL41_CALL PM_GetOptionInfo(uint32_t printer, uint32_t option, PM_OptionInfo* info) {
    return modeldb::GetOptionInfo(LibraryEdition(), printer, option, info);
}

OSTREL41_API int32_t OSTREL41_CALL PM_GetValueCount(uint32_t printer, uint32_t option, uint32_t* count) {
    return modeldb::GetValueCount(LibraryEdition(), printer, option, count);
}

OSTREL41_API int32_t OSTREL41_CALL PM_GetValueInfo(uint32_t printer, uint32_t option, uint32_t value,
                                                   PM_ValueInfo* info) {
    return modeldb::GetValueInfo(LibraryEdition(), printer, option, value, info);
}

// The record holds the tag as four characters without a terminator, "RYNK" in both editions, which
// fill one uint32_t exactly.
OSTREL41_API int32_t OSTREL41_CALL PM_GetManufacturerTag(uint32_t printer, uint32_t* tag) {
    return modeldb::GetManufacturerTag(LibraryEdition(), printer, tag);
}

OSTREL41_API int32_t OSTREL41_CALL PM_GetModelTag(uint32_t printer, uint32_t* tag) {
    return modeldb::GetModelTag(LibraryEdition(), printer, tag);
}

// Callers bind to the exported spelling, which differs from the internal function's; changing it
// here would break their linking.
OSTREL41_API int32_t OSTREL41_CALL PM_GetTagFamiltyCount(uint32_t printer, uint32_t* count) {
    return modeldb::GetTagFamilyCount(LibraryEdition(), printer, count);
}

// BuildPrinter sets FamilyCount to 0 in both editions, so no family index lies below the count.
OSTREL41_API int32_t OSTREL41_CALL PM_GetTagFamiltyTag(uint32_t printer, uint32_t family, uint32_t* tag) {
    return modeldb::GetTagFamilyTag(LibraryEdition(), printer, family, tag);
}

// The builder records fragment lengths without the terminator: 89 for value 1 of option 0.
OSTREL41_API int32_t OSTREL41_CALL PM_GetValuePSSize(uint32_t printer, uint32_t option, uint32_t value,
                                                     uint32_t* size) {
    return modeldb::GetValuePSSize(LibraryEdition(), printer, option, value, size);
}

OSTREL41_API int32_t OSTREL41_CALL PM_GetValuePS(uint32_t printer, uint32_t option, uint32_t value, char* buffer,
                                                 uint32_t bufferSize) {
    return modeldb::GetValuePS(LibraryEdition(), printer, option, value, buffer, bufferSize);
}

// The one export without a result code. It needs no edition because it gets only the attribute.
OSTREL41_API void OSTREL41_CALL PM_ClearAttribute(PM_Attribute* attribute) { modeldb::ClearAttribute(attribute); }

// The attribute comes before the indexes here, but after them in PM_ExtractValueFromComposite.
// Printer, option and value are all uint32_t, so the compiler accepts them in a wrong order.
OSTREL41_API int32_t OSTREL41_CALL PM_AddOptionValueToAttribute(PM_Attribute* attribute, uint32_t printer,
                                                                uint32_t option, uint32_t value) {
    return modeldb::AddOptionValueToAttribute(LibraryEdition(), attribute, printer, option, value);
}

OSTREL41_API int32_t OSTREL41_CALL PM_ExtractValueFromComposite(uint32_t printer, uint32_t option,
                                                                PM_Attribute* attribute, uint32_t* value,
                                                                void* reserved) {
    return modeldb::ExtractValueFromComposite(LibraryEdition(), printer, option, attribute, value, reserved);
}

// Option and value are results here, not inputs as in PM_AddOptionValueToAttribute. The done byte
// is separate from the result code, so a loop has to look at both.
OSTREL41_API int32_t OSTREL41_CALL PM_ExtractNextAttribute(PM_Attribute* attribute, uint32_t printer,
                                                           uint32_t* option, uint32_t* value, uint8_t* done) {
    return modeldb::ExtractNextAttribute(LibraryEdition(), attribute, printer, option, value, done);
}

#if defined(OSTREL41_EXPORT_VALUE_FROM_ATTRIBUTES)
// The attribute is passed by value, so the caller's own copy stays as it was.
OSTREL41_API int32_t OSTREL41_CALL PM_GetValueFromAttributes(PM_Attribute attribute, uint32_t printer,
                                                             uint32_t option, uint32_t* value) {
    return modeldb::GetValueFromAttributes(LibraryEdition(), attribute, printer, option, value);
}
#endif

OSTREL41_API int32_t OSTREL41_CALL PM_GetAttrDescSize(uint32_t printer, PM_Attribute attribute, uint32_t* size) {
    return modeldb::GetAttrDescSize(LibraryEdition(), printer, attribute, size);
}

// Pass the same printer and attribute as to PM_GetAttrDescSize, or the size obtained there may not
// fit this text.
OSTREL41_API int32_t OSTREL41_CALL PM_GetAttrDesc(uint32_t printer, PM_Attribute attribute, char* buffer,
                                                  uint32_t bufferSize) {
    return modeldb::GetAttrDesc(LibraryEdition(), printer, attribute, buffer, bufferSize);
}

OSTREL41_API int32_t OSTREL41_CALL PM_GetHeaderSize(uint32_t printer, PM_Attribute attribute, uint32_t* size) {
    return modeldb::GetHeaderSize(LibraryEdition(), printer, attribute, size);
}

OSTREL41_API int32_t OSTREL41_CALL PM_GetHeader(uint32_t printer, PM_Attribute attribute, char* buffer,
                                                uint32_t bufferSize) {
    return modeldb::GetHeader(LibraryEdition(), printer, attribute, buffer, bufferSize);
}

}  // extern "C"
