// Printer lookup and value queries, answered from the edition of the model
// table they are handed through the model-table functions (never through an
// exported symbol, which another library could supply).
#include <cstdio>
#include <cstring>
#include <iterator>

#include "clrinfo41.h"
#include "common/trace_messages.h"
#include "common/result_codes.h"
#include "platform/trace.h"
#include "modeldb/model_queries.h"
#include "printer/printer_queries.h"
#include "platform/platform.h"

namespace printer {

using namespace ostrel;
using modeldb::Edition;

namespace {

constexpr uint32_t kHeaderCapacity = 1024;

// Marks a request that concerns no single option.
constexpr uint32_t kNoOption = UINT32_MAX;

// What a request's argument carries.
enum class Argument { kNone, kIndex, kAttribute, kDevice };

// What a request's argument must satisfy before the request is answered.
enum class ArgumentCheck {
    kNone,                // the argument is not an index (or is not looked at)
    kBelowValueCount,     // an index among the values of the request's option
    kBelowFamilyTagCount  // an index among the printer's tag family
};

// How a request is answered; one handler each, chosen in Answer().
enum class Reply {
    kModelTag,
    kFamilyCount,
    kFamilyTag,
    kValueCount,
    kValueName,
    kIcmProfile,
    kValueNameOfAttribute,
    kValueKeyOfAttribute,
    kOptionKey,
    kHeaderSize,
    kHeader,
    kNoData,  // accepted and checked, but there is nothing to answer with (8)
    kRefused  // a code of the range that is no request (2)
};

// One row per request: everything about it is in printer_requests.inc and nowhere else.
struct Request {
    uint32_t code;
    Argument argument;
    ArgumentCheck check;
    uint32_t option;
    Reply reply;
};

#define OSTREL41_PRINTER_REQUEST(code, name, argument, answer, check, option, reply, what) \
    {code, Argument::argument, ArgumentCheck::check, option, Reply::reply},
constexpr Request kRequests[] = {
#include "printer/printer_requests.inc"
};
#undef OSTREL41_PRINTER_REQUEST

// A row that checks or answers for an option must name one, an index and only
// an index is checked, and a code has one row.
constexpr bool RowsAreSound() {
    for (std::size_t i = 0; i < std::size(kRequests); ++i) {
        const Request& r = kRequests[i];
        const bool needsOption = r.check == ArgumentCheck::kBelowValueCount || r.reply == Reply::kValueCount ||
                                 r.reply == Reply::kValueName || r.reply == Reply::kValueNameOfAttribute ||
                                 r.reply == Reply::kValueKeyOfAttribute || r.reply == Reply::kOptionKey;
        if (needsOption && r.option == kNoOption) return false;
        if ((r.argument == Argument::kIndex) != (r.check != ArgumentCheck::kNone)) return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (kRequests[j].code == r.code) return false;
        }
    }
    return true;
}
static_assert(RowsAreSound());

int32_t CheckArgument(const Edition& edition, uint32_t printerIndex, const Request& request, uintptr_t argument) {
    uint32_t count = 0;
    int32_t r = kOk;
    switch (request.check) {
        case ArgumentCheck::kNone: return kOk;
        case ArgumentCheck::kBelowFamilyTagCount:
            r = modeldb::GetTagFamilyCount(edition, printerIndex, &count);
            break;
        case ArgumentCheck::kBelowValueCount: {
            uint32_t option = 0;
            modeldb::GetOptionIndex(request.option, &option);
            r = modeldb::GetValueCount(edition, printerIndex, option, &count);
            break;
        }
    }
    if (r != kOk) return r;
    return argument < count ? kOk : kRange;
}

// Writes the empty text where a request that answers with text has failed.
void ClearText(void* output) { *static_cast<char*>(output) = '\0'; }

// Runs a query that yields a 32-bit number into a variable that starts at 0,
// and stores it through the output when the query succeeds.
template <typename Query>
int32_t Number(Query query, void* output) {
    uint32_t value = 0;
    const int32_t result = query(&value);
    if (result == kOk) std::memcpy(output, &value, sizeof value);
    return result;
}

int32_t ValueCount(const Edition& edition, uint32_t printerIndex, uint32_t optionId, void* output) {
    uint32_t option = 0;
    modeldb::GetOptionIndex(optionId, &option);
    return Number([&](uint32_t* count) { return modeldb::GetValueCount(edition, printerIndex, option, count); },
                  output);
}

int32_t ValueName(const Edition& edition, uint32_t printerIndex, uint32_t optionId, uintptr_t index, void* output) {
    uint32_t option = 0;
    modeldb::GetOptionIndex(optionId, &option);
    PM_ValueInfo info{};
    if (int32_t r = modeldb::GetValueInfo(edition, printerIndex, option, uint32_t(index), &info); r != kOk)
        return r;
    std::strcpy(static_cast<char*>(output), info.Name);
    return kOk;
}

// The attribute code at the address a request carries in its argument.
PM_Attribute ReadAttribute(uintptr_t address) {
    PM_Attribute code = 0;
    std::memcpy(&code, reinterpret_cast<const void*>(address), sizeof code);
    return code;
}

// The name or key of the value of an option that an attribute code selects.
int32_t ValueOfAttribute(const Edition& edition, uint32_t printerIndex, uint32_t optionId, uintptr_t attribute,
                         bool key, void* output) {
    ClearText(output);
    PM_ValueInfo info{};
    if (attribute == 0) return kPointer;
    uint32_t option = 0;
    uint32_t value = 0;
    if (int32_t r = modeldb::GetOptionIndex(optionId, &option); r != kOk) return r;
    const PM_Attribute code = ReadAttribute(attribute);
    if (int32_t r = modeldb::GetValueFromAttributes(edition, code, printerIndex, option, &value); r != kOk)
        return r;
    if (int32_t r = modeldb::GetValueInfo(edition, printerIndex, option, value, &info); r != kOk) return r;
    std::strcpy(static_cast<char*>(output), key ? info.Key : info.Name);
    return kOk;
}

int32_t OptionKey(const Edition& edition, uint32_t printerIndex, uint32_t optionId, void* output) {
    uint32_t option = 0;
    modeldb::GetOptionIndex(optionId, &option);
    PM_OptionInfo info{};
    if (int32_t r = modeldb::GetOptionInfo(edition, printerIndex, option, &info); r != kOk) return r;
    std::strcpy(static_cast<char*>(output), info.Key);
    return kOk;
}

int32_t HeaderSize(const Edition& edition, uint32_t printerIndex, uintptr_t attribute, void* output) {
    if (attribute == 0) return kPointer;
    const PM_Attribute code = ReadAttribute(attribute);
    Trace(TraceFormat(TraceId::kHeaderSizeAsked), uint32_t(code >> 32), uint32_t(code));
    return Number([&](uint32_t* size) { return modeldb::GetHeaderSize(edition, printerIndex, code, size); },
                  output);
}

int32_t Header(const Edition& edition, uint32_t printerIndex, uintptr_t attribute, void* output) {
    if (attribute == 0) {
        ClearText(output);
        return kPointer;
    }
    const PM_Attribute code = ReadAttribute(attribute);
    Trace(TraceFormat(TraceId::kHeaderAsked), uint32_t(code >> 32), uint32_t(code));
    char address[2 * sizeof(uintptr_t) + 1];
    std::snprintf(address, sizeof address, "%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(output)));
    Trace(TraceFormat(TraceId::kHeaderPointer), address);
    const int32_t r = modeldb::GetHeader(edition, printerIndex, code, static_cast<char*>(output),
                                         kHeaderCapacity);
    if (r == kBuffer) TraceText(TraceFormat(TraceId::kHeaderBufferTooSmall));
    if (r == kPointer) TraceText(TraceFormat(TraceId::kHeaderBadPointer));
    return r;
}

// The output buffer holds a device name; it receives the file name of the
// ICM profile of a device context made for it.
int32_t IcmProfile(uintptr_t capacity, void* output) {
    char* text = static_cast<char*>(output);
    const platform::DeviceContext dc = platform::CreateDeviceContext(text);
    bool ok = false;
    if (dc != platform::kNoDeviceContext) {
        platform::SetIcmMode(dc, platform::kIcmQuery);
        uint32_t size = uint32_t(capacity);
        ok = platform::GetIcmProfile(dc, &size, text);
        platform::DeleteDeviceContext(dc);
    }
    if (ok) return kOk;
    if (capacity > 0) text[0] = '\0';  // the empty text, where the buffer has room for it
    return kPointer;
}

const Request* FindRequest(uint32_t code) {
    for (const Request& r : kRequests) {
        if (r.code == code) return r.reply == Reply::kRefused ? nullptr : &r;
    }
    return nullptr;
}

int32_t Answer(const Edition& e, uint32_t p, const Request& request, uintptr_t argument, void* output) {
    const uint32_t option = request.option;
    switch (request.reply) {
        case Reply::kModelTag: return Number([&](uint32_t* v) { return modeldb::GetModelTag(e, p, v); }, output);
        case Reply::kFamilyCount: return Number([&](uint32_t* v) { return modeldb::GetTagFamilyCount(e, p, v); }, output);
        case Reply::kFamilyTag:
            return Number([&](uint32_t* v) { return modeldb::GetTagFamilyTag(e, p, uint32_t(argument), v); }, output);
        case Reply::kValueCount: return ValueCount(e, p, option, output);
        case Reply::kValueName: return ValueName(e, p, option, argument, output);
        case Reply::kIcmProfile: return IcmProfile(argument, output);
        case Reply::kValueNameOfAttribute: return ValueOfAttribute(e, p, option, argument, false, output);
        case Reply::kValueKeyOfAttribute: return ValueOfAttribute(e, p, option, argument, true, output);
        case Reply::kOptionKey: return OptionKey(e, p, option, output);
        case Reply::kHeaderSize: return HeaderSize(e, p, argument, output);
        case Reply::kHeader: return Header(e, p, argument, output);
        case Reply::kNoData: return kCheckWord;
        case Reply::kRefused: return kRange;  // not reached: FindRequest turns it away
    }
    return kCheckWord;  // not reached: every reply is handled above
}

}  // namespace

int32_t ValidatePrinterHandle(const Edition& edition, const char* handle, uint32_t* index) {
    if (index == nullptr) return kPointer;
    *index = 0;
    if (handle == nullptr) {
        Trace("%s", TraceFormat(TraceId::kBadPrinterHandle));
        return kPointer;
    }
    uint32_t count = 0;
    if (int32_t r = modeldb::GetPrinterCount(edition, &count); r != kOk) return r;
    char name[256];
    for (uint32_t p = 0; p < count; ++p) {
        if (int32_t r = modeldb::GetPrinterName(edition, p, name); r != kOk) return r;
        if (std::strstr(name, handle) != nullptr) {
            *index = p;
            return kOk;
        }
    }
    TraceText(TraceFormat(TraceId::kUnknownPrinter));
    return kRange;
}

int32_t GetNumPrinters(const Edition& edition, uint32_t* count) {
    if (count == nullptr) return kPointer;
    *count = 0;
    uint32_t n = 0;
    const int32_t r = modeldb::GetPrinterCount(edition, &n);
    if (r == kOk) *count = n;
    return r;
}

int32_t VerifyPrinterModel(const Edition& e, const char* printerHandle, uint32_t tag) {
    uint32_t p = 0;
    if (int32_t r = ValidatePrinterHandle(e, printerHandle, &p); r != kOk) return r;
    uint32_t size = 0;
    if (int32_t r = modeldb::GetTagFamilyCount(e, p, &size); r != kOk) return r;
    for (uint32_t k = 0; k < size; ++k) {
        uint32_t familyTag = 0;
        if (int32_t r = modeldb::GetTagFamilyTag(e, p, k, &familyTag); r != kOk) return r;
        if (familyTag == tag) return kOk;
    }
    return kNoMatch;
}

int32_t GetPrinterValue(const Edition& edition, const char* printerHandle, uint32_t request, uintptr_t argument,
                        void* output) {
    uint32_t p = 0;
    if (int32_t r = ValidatePrinterHandle(edition, printerHandle, &p); r != kOk) return r;
    const Request* entry = FindRequest(request);
    if (entry == nullptr) return kRange;  // outside the range, or a refused code
    if (output == nullptr) return kPointer;
    if (int32_t r = CheckArgument(edition, p, *entry, argument); r != kOk) return r;
    return Answer(edition, p, *entry, argument, output);
}

}  // namespace printer
