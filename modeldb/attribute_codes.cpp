// Attribute codes: building and taking them apart, and turning one into a
// description or a PostScript setup header.
//
// An attribute selects a value of an option when (attribute AND Mask) equals
// the value's Code. Each text (description, header) is one emitter over the
// matching (option, value) pairs, run over a counting sink for its size query
// and over a bounded sink for its fill.
#include <cstring>
#include <initializer_list>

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

// The texts are made by one emitter each, run over one of two sinks: a size
// query counts what the fill would write, so the two agree by construction.
// An emitter hands the sink one entry at a time (a pair and its separator);
// an entry goes in whole or not at all.
struct Piece {
    const char* text;
    std::size_t length;
};

Piece Text(const char* text) { return {text, std::strlen(text)}; }

// Counts the characters a text would take.
class CountingSink {
public:
    int32_t Add(std::initializer_list<Piece> pieces) {
        for (const Piece& p : pieces) length_ += p.length;
        ++entries_;
        return kOk;
    }
    uint64_t Length() const { return length_; }
    uint32_t Entries() const { return entries_; }

private:
    uint64_t length_ = 0;
    uint32_t entries_ = 0;
};

// Writes a text into the caller's buffer of size bytes, terminated after each
// entry. An entry that would not fit with the terminator is refused with
// kBuffer and nothing of it is written.
class BoundedSink {
public:
    BoundedSink(char* buffer, uint32_t size) : buffer_(buffer), size_(size) {}
    int32_t Add(std::initializer_list<Piece> pieces) {
        uint64_t total = 0;
        for (const Piece& p : pieces) total += p.length;
        if (length_ + total + 1 > size_) return kBuffer;
        for (const Piece& p : pieces) {
            std::memcpy(buffer_ + length_, p.text, p.length);
            length_ += p.length;
        }
        buffer_[length_] = '\0';
        ++entries_;
        return kOk;
    }
    uint64_t Length() const { return length_; }
    uint32_t Entries() const { return entries_; }

private:
    char* buffer_;
    uint64_t size_;
    uint64_t length_ = 0;
    uint32_t entries_ = 0;
};

// "Option: Value" for each selected value, separated by ", ".
template <typename Sink>
int32_t EmitDescription(const PM_Printer& printer, PM_Attribute attribute, Sink& sink) {
    return ForEachMatch(printer, attribute, [&](const PM_Option& o, const PM_Value& v) {
        const Piece separator = sink.Entries() > 0 ? Piece{", ", 2} : Piece{"", 0};
        return sink.Add({separator, Text(o.Info.Name), {": ", 2}, Text(v.Info.Name)});
    });
}

// The PostScript fragment of each selected value, separated by a blank once
// the header holds a character (an empty fragment first takes none).
template <typename Sink>
int32_t EmitHeader(const PM_Printer& printer, PM_Attribute attribute, Sink& sink) {
    return ForEachMatch(printer, attribute, [&](const PM_Option&, const PM_Value& v) {
        const Piece separator = sink.Length() > 0 ? Piece{" ", 1} : Piece{"", 0};
        return sink.Add({separator, {v.PS, v.Info.PSLength}});
    });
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
    CountingSink counter;
    EmitDescription(*p, attribute, counter);
    *size = uint32_t(counter.Length() + 1);
    return kOk;
}

int32_t GetAttrDesc(const Edition& e, uint32_t printer, PM_Attribute attribute, char* buffer, uint32_t bufferSize) {
    const PM_Printer* p = nullptr;
    if (int32_t r = FindPrinter(e, printer, &p); r != kOk) return r;
    if (buffer == nullptr) return kPointer;
    if (bufferSize == 0) return kBuffer;  // not even the terminator fits
    buffer[0] = '\0';
    BoundedSink sink(buffer, bufferSize);
    return EmitDescription(*p, attribute, sink);
}

int32_t GetHeaderSize(const Edition& e, uint32_t printer, PM_Attribute attribute, uint32_t* size) {
    const PM_Printer* p = nullptr;
    if (int32_t r = FindPrinter(e, printer, &p); r != kOk) return r;
    if (size == nullptr) return kPointer;
    CountingSink counter;
    EmitHeader(*p, attribute, counter);
    *size = uint32_t(counter.Length() + 1);
    return kOk;
}

int32_t GetHeader(const Edition& e, uint32_t printer, PM_Attribute attribute, char* buffer, uint32_t bufferSize) {
    const PM_Printer* p = nullptr;
    if (int32_t r = FindPrinter(e, printer, &p); r != kOk) return r;
    if (buffer == nullptr) return kPointer;
    BoundedSink sink(buffer, bufferSize);
    const int32_t result = EmitHeader(*p, attribute, sink);
    if (result != kOk || sink.Entries() > 0) return result;
    // No value matched any option: the header is the empty text, and success
    // must still leave a terminated text in the buffer.
    if (bufferSize == 0) return kBuffer;
    buffer[0] = '\0';
    return kOk;
}

}  // namespace modeldb
