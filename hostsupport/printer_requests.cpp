/*
 * Builds a constant table of printer requests from the shared .inc rows and hands it out as a
 * span. The macro keeps five of a row's eight columns. Two compile-time checks refuse missing,
 * surplus or misplaced rows, so code 19285 sits at index 2.
 */
#include "printer_requests.h"

#include <iterator>

#include "clrinfo41.h"

namespace host {

namespace {

constexpr uint32_t kFirstRequest = 19283;
constexpr uint32_t kLastRequest = 19303;

#define OSTREL41_PRINTER_REQUEST(code, name, argument, answer, check, option, reply, what) \
    {code, name, RequestArgument::argument, RequestAnswer::answer, what},
constexpr PrinterRequest kRequests[] = {
#include "printer/printer_requests.inc"
};
#undef OSTREL41_PRINTER_REQUEST

static_assert(std::size(kRequests) == kLastRequest - kFirstRequest + 1, "one row per request code");

constexpr bool RequestsInCodeOrder() {
    for (std::size_t k = 0; k < std::size(kRequests); ++k) {
        if (kRequests[k].code != kFirstRequest + k) return false;
    }
    return true;
}
static_assert(RequestsInCodeOrder(), "the rows are in code order");

}  // namespace

std::span<const PrinterRequest> PrinterRequests() { return kRequests; }

}  // namespace host
