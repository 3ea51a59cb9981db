// Enumeration of the model table. Every function tests its arguments in one
// order (printer, option, value or family index, then the output, then the
// buffer size) and returns at the first failure before writing anything.
#include "modeldb/model_queries.h"

#include <cstring>

#include "common/result_codes.h"
#include "modeldb/table_access.h"

namespace modeldb {

using namespace ostrel;

namespace {

// A tag goes to the caller as its four bytes read as a little-endian number.
uint32_t PackTag(const char (&tag)[4]) {
    // Copying the bytes avoids reading a char array through a uint32_t pointer; on a little-endian
    // host the first character lands in the low byte, so 'A','B','C','D' gives 0x44434241.
    uint32_t v = 0;
    std::memcpy(&v, tag, 4);
    return v;
}

}  // namespace

int32_t GetPrinterCount(const Edition& e, uint32_t* count) {
    if (count == nullptr) return kPointer;
    *count = e.PrinterCount;
    return kOk;
}

int32_t GetPrinterName(const Edition& e, uint32_t printer, char* name) {
    const PM_Printer* p = nullptr;
    // The index is tested before the pointer, so a bad index with a null name reports the index's
    // failure.
    if (int32_t r = FindPrinter(e, printer, &p); r != kOk) return r;
    if (name == nullptr) return kPointer;
    // No size comes with the buffer, so the caller must supply room for the whole name and its
    // terminator.
    std::strcpy(name, p->Name);
    return kOk;
}

// An option's identifier is its index: the number passes through without an edition or a range
// test, so kOk here does not show that a printer has that option.
int32_t GetOptionIndex(uint32_t optionId, uint32_t* index) {
    if (index == nullptr) return kPointer;
    *index = optionId;
    return kOk;
}

int32_t GetOptionCount(const Edition& e, uint32_t printer, uint32_t* count) {
    const PM_Printer* p = nullptr;
    if (int32_t r = FindPrinter(e, printer, &p); r != kOk) return r;
    if (count == nullptr) return kPointer;
    *count = p->OptionCount;
    return kOk;
}

// Members are copied one at a time because assigning the whole record would overwrite the one left
// alone; a caller that needs the number of values asks GetValueCount.
int32_t GetOptionInfo(const Edition& e, uint32_t printer, uint32_t option, PM_OptionInfo* info) {
    const PM_Option* o = nullptr;
    if (int32_t r = FindOption(e, printer, option, &o); r != kOk) return r;
    if (info == nullptr) return kPointer;
    // ValueCount stays as the caller had it.
    std::strcpy(info->Name, o->Info.Name);
    std::strcpy(info->Key, o->Info.Key);
    info->Flag = o->Info.Flag;
    info->Mask = o->Info.Mask;
    return kOk;
}

int32_t GetValueCount(const Edition& e, uint32_t printer, uint32_t option, uint32_t* count) {
    const PM_Option* o = nullptr;
    if (int32_t r = FindOption(e, printer, option, &o); r != kOk) return r;
    if (count == nullptr) return kPointer;
    *count = o->Info.ValueCount;
    return kOk;
}

// The length of the value's PostScript is not delivered here; GetValuePSSize gives it, with the
// terminator counted.
int32_t GetValueInfo(const Edition& e, uint32_t printer, uint32_t option, uint32_t value, PM_ValueInfo* info) {
    const PM_Value* v = nullptr;
    if (int32_t r = FindValue(e, printer, option, value, &v); r != kOk) return r;
    if (info == nullptr) return kPointer;
    // PSLength stays as the caller had it.
    std::strcpy(info->Name, v->Info.Name);
    std::strcpy(info->Key, v->Info.Key);
    info->Code = v->Info.Code;
    info->Flag = v->Info.Flag;
    return kOk;
}

int32_t GetManufacturerTag(const Edition& e, uint32_t printer, uint32_t* tag) {
    const PM_Printer* p = nullptr;
    if (int32_t r = FindPrinter(e, printer, &p); r != kOk) return r;
    if (tag == nullptr) return kPointer;
    *tag = PackTag(p->ManufacturerTag);
    return kOk;
}

int32_t GetModelTag(const Edition& e, uint32_t printer, uint32_t* tag) {
    const PM_Printer* p = nullptr;
    if (int32_t r = FindPrinter(e, printer, &p); r != kOk) return r;
    if (tag == nullptr) return kPointer;
    *tag = PackTag(p->ModelTag);
    return kOk;
}

int32_t GetTagFamilyCount(const Edition& e, uint32_t printer, uint32_t* count) {
    const PM_Printer* p = nullptr;
    if (int32_t r = FindPrinter(e, printer, &p); r != kOk) return r;
    if (count == nullptr) return kPointer;
    *count = p->FamilyCount;
    return kOk;
}

int32_t GetTagFamilyTag(const Edition& e, uint32_t printer, uint32_t family, uint32_t* tag) {
    const PM_Printer* p = nullptr;
    if (int32_t r = FindPrinter(e, printer, &p); r != kOk) return r;
    // Families are numbered from 0, so a count of 3 admits 0 to 2 and a count of 0 refuses every
    // index; the test keeps the read below inside the list.
    if (family >= p->FamilyCount) return kRange;
    if (tag == nullptr) return kPointer;
    *tag = PackTag(p->Families[family]);
    return kOk;
}

// The terminator is counted: a fragment of 10 characters reports 11, the smallest size GetValuePS
// accepts for it.
int32_t GetValuePSSize(const Edition& e, uint32_t printer, uint32_t option, uint32_t value, uint32_t* size) {
    const PM_Value* v = nullptr;
    if (int32_t r = FindValue(e, printer, option, value, &v); r != kOk) return r;
    if (size == nullptr) return kPointer;
    *size = v->Info.PSLength + 1;
    return kOk;
}

int32_t GetValuePS(const Edition& e, uint32_t printer, uint32_t option, uint32_t value, char* buffer,
                   uint32_t bufferSize) {
    const PM_Value* v = nullptr;
    if (int32_t r = FindValue(e, printer, option, value, &v); r != kOk) return r;
    if (buffer == nullptr) return kPointer;
    // The sum is made in 64 bits because a 32-bit length of 4294967295 plus 1 would wrap to 0 and
    // let every buffer pass. Even an empty fragment needs one byte.
    if (bufferSize < uint64_t(v->Info.PSLength) + 1) return kBuffer;
    // The recorded length bounds the copy, not a search for a terminator, so the terminator is
    // added by hand.
    std::memcpy(buffer, v->PS, v->Info.PSLength);
    buffer[v->Info.PSLength] = '\0';
    return kOk;
}

}  // namespace modeldb
