// The requests of RynPI_GetPrinterValue as a host names and calls them: the
// library's own request table, with the names and words of the host tool.
#pragma once

#include <cstdint>
#include <span>

namespace host {

// What a request's argument carries.
enum class RequestArgument {
    kNone,       // ignored
    kIndex,      // a value index
    kAttribute,  // the address of an attribute code
    kDevice,     // the output's capacity; the output holds a device name on entry
};

// What a request writes to its output.
enum class RequestAnswer {
    kNothing,   // the request answers with a result code only
    kNumber,    // a 32-bit number
    kTag,       // a 32-bit number that holds four characters
    kSize,      // a 32-bit size in bytes
    kName,      // text, 256 bytes: a value name or key
    kFileName,  // text, 260 bytes: a file name
    kHeader,    // text, 1024 bytes: the PostScript setup header
};

struct PrinterRequest {
    uint32_t code;
    const char* name;  // null: reached by its code only
    RequestArgument argument;
    RequestAnswer answer;
    const char* what;
};

// Every request code the library knows, in code order.
std::span<const PrinterRequest> PrinterRequests();

}  // namespace host
