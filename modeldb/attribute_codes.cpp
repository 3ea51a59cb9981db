// Attribute codes: building and taking them apart, and turning one into a
// description or a PostScript setup header.
//
// An attribute selects a value of an option when (attribute AND Mask) equals
// the value's Code. The text functions are one walk over the matching
// (option, value) pairs with a writer of their own; a size query and its fill
// share the walk, so they always agree on which pairs take part.
#include <cstring>

#include "common/result_codes.h"
#include "modeldb/model_queries.h"
#include "modeldb/table_access.h"

namespace modeldb {

using namespace ostrel;

namespace {

// Calls writer(option, value) for each value whose Code equals the attribute
// masked with its option's Mask, options and values in index order. A non-zero
// writer result ends the walk and becomes its result.
template <typename Writer>
int32_t ForEachMatch(const PM_Printer& printer, PM_Attribute attribute, Writer&& writer) {
    for (uint32_t oi = 0; oi < printer.OptionCount; ++oi) {
        const PM_Option& option = printer.Options[oi];
        const uint64_t field = attribute & option.Info.Mask;
        for (uint32_t vi = 0; vi < option.Info.ValueCount; ++vi) {
            const PM_Value& value = option.Values[vi];
            if (value.Info.Code != field) continue;
            if (int32_t r = writer(option, value); r != kOk) return r;
        }
    }
    return kOk;
}

// Appends text to buffer at len and returns the new length; the caller has
// checked the room.
uint64_t Append(char* buffer, uint64_t len, const char* text, std::size_t count) {
    std::memcpy(buffer + len, text, count);
    return len + count;
}

}  // namespace

void ClearAttribute(PM_Attribute* attribute) {
    if (attribute != nullptr) *attribute = 0;
}

int32_t AddOptionValueToAttribute(const Edition& e, PM_Attribute* attribute, uint32_t printer, uint32_t option,
                                  uint32_t value) {
    const PM_Value* v = nullptr;
    if (int32_t r = FindValue(e, printer, option, value, &v); r != kOk) return r;
    if (attribute == nullptr) return kPointer;
    // The option's field is not cleared: a second value of the same option
    // combines with the first bit by bit.
    *attribute |= v->Info.Code;
    return kOk;
}

int32_t ExtractValueFromComposite(const Edition& e, uint32_t printer, uint32_t option, PM_Attribute* attribute,
                                  uint32_t* value, const void* reserved) {
    const PM_Option* o = nullptr;
    if (int32_t r = FindOption(e, printer, option, &o); r != kOk) return r;
    if (attribute == nullptr || value == nullptr || reserved == nullptr) return kPointer;
    // Shared bits, not the mask rule: the first value whose code has any bit
    // in common with the attribute is taken. No match still gives success.
    for (uint32_t vi = 0; vi < o->Info.ValueCount; ++vi) {
        const uint64_t code = o->Values[vi].Info.Code;
        if ((code & *attribute) != 0) {
            *attribute &= ~code;
            *value = vi;
            return kOk;
        }
    }
    return kOk;
}

int32_t ExtractNextAttribute(const Edition& e, PM_Attribute* attribute, uint32_t printer, uint32_t* option,
                             uint32_t* value, uint8_t* done) {
    const PM_Printer* p = nullptr;
    if (int32_t r = FindPrinter(e, printer, &p); r != kOk) return r;
    if (attribute == nullptr || option == nullptr || value == nullptr || done == nullptr) return kPointer;
    if (*attribute == 0) {
        *done = 1;
        return kOk;
    }
    for (uint32_t oi = 0; oi < p->OptionCount; ++oi) {
        const PM_Option& o = p->Options[oi];
        const uint64_t field = *attribute & o.Info.Mask;
        if (field == 0) continue;
        for (uint32_t vi = 0; vi < o.Info.ValueCount; ++vi) {
            if (o.Values[vi].Info.Code != field) continue;
            *attribute &= ~o.Values[vi].Info.Code;
            *option = oi;
            *value = vi;
            *done = 0;
            return kOk;
        }
    }
    *done = 0;
    return kNoMatch;
}

int32_t GetValueFromAttributes(const Edition& e, PM_Attribute attribute, uint32_t printer, uint32_t option,
                               uint32_t* value) {
    const PM_Option* o = nullptr;
    if (int32_t r = FindOption(e, printer, option, &o); r != kOk) return r;
    if (value == nullptr) return kPointer;
    const uint64_t field = attribute & o->Info.Mask;
    for (uint32_t vi = 0; vi < o->Info.ValueCount; ++vi) {
        if (o->Values[vi].Info.Code == field) {
            *value = vi;
            return kOk;
        }
    }
    return kNoMatch;
}

int32_t GetAttrDescSize(const Edition& e, uint32_t printer, PM_Attribute attribute, uint32_t* size) {
    const PM_Printer* p = nullptr;
    if (int32_t r = FindPrinter(e, printer, &p); r != kOk) return r;
    if (size == nullptr) return kPointer;
    uint32_t count = 0;
    ForEachMatch(*p, attribute, [&](const PM_Option& o, const PM_Value& v) {
        if (count > 0) count += 2;
        count += uint32_t(std::strlen(o.Info.Name) + 2 + std::strlen(v.Info.Name));
        return kOk;
    });
    *size = count + 1;
    return kOk;
}

int32_t GetAttrDesc(const Edition& e, uint32_t printer, PM_Attribute attribute, char* buffer, uint32_t bufferSize) {
    const PM_Printer* p = nullptr;
    if (int32_t r = FindPrinter(e, printer, &p); r != kOk) return r;
    if (buffer == nullptr) return kPointer;
    if (bufferSize == 0) return kBuffer;  // not even the terminator fits
    buffer[0] = '\0';
    uint64_t len = 0;
    bool any = false;
    return ForEachMatch(*p, attribute, [&](const PM_Option& o, const PM_Value& v) -> int32_t {
        const std::size_t optionLen = std::strlen(o.Info.Name);
        const std::size_t valueLen = std::strlen(v.Info.Name);
        const uint64_t room = len + (any ? 2 : 0) + optionLen + 2 + valueLen + 1;
        if (room > bufferSize) return kBuffer;
        if (any) len = Append(buffer, len, ", ", 2);
        len = Append(buffer, len, o.Info.Name, optionLen);
        len = Append(buffer, len, ": ", 2);
        len = Append(buffer, len, v.Info.Name, valueLen);
        buffer[len] = '\0';
        any = true;
        return kOk;
    });
}

int32_t GetHeaderSize(const Edition& e, uint32_t printer, PM_Attribute attribute, uint32_t* size) {
    const PM_Printer* p = nullptr;
    if (int32_t r = FindPrinter(e, printer, &p); r != kOk) return r;
    if (size == nullptr) return kPointer;
    uint32_t count = 0;
    ForEachMatch(*p, attribute, [&](const PM_Option&, const PM_Value& v) {
        if (count > 0) count += 1;
        count += v.Info.PSLength;
        return kOk;
    });
    *size = count + 1;
    return kOk;
}

int32_t GetHeader(const Edition& e, uint32_t printer, PM_Attribute attribute, char* buffer, uint32_t bufferSize) {
    const PM_Printer* p = nullptr;
    if (int32_t r = FindPrinter(e, printer, &p); r != kOk) return r;
    if (buffer == nullptr) return kPointer;
    uint64_t len = 0;
    bool terminated = false;
    const int32_t result = ForEachMatch(*p, attribute, [&](const PM_Option&, const PM_Value& v) -> int32_t {
        const uint64_t room = len + (len > 0 ? 1 : 0) + v.Info.PSLength + 1;
        if (room > bufferSize) return kBuffer;
        if (len > 0) len = Append(buffer, len, " ", 1);
        len = Append(buffer, len, v.PS, v.Info.PSLength);
        buffer[len] = '\0';
        terminated = true;
        return kOk;
    });
    if (result != kOk || terminated) return result;
    // No value matched any option: the header is the empty text, and success
    // must still leave a terminated text in the buffer.
    if (bufferSize == 0) return kBuffer;
    buffer[0] = '\0';
    return kOk;
}

}  // namespace modeldb
