// The one table of CLRINFO41's trace lines (trace_messages.inc): the library
// formats each line from its entry, and hosts read the same entry to show the
// line in words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ostrel {

enum class TraceId : uint8_t {
#define TRACE_MESSAGE(id, format, words) id,
#include "common/trace_messages.inc"
#undef TRACE_MESSAGE
};

struct TraceMessage {
    TraceId id;
    const char* format;  // as printf takes it, ended by '\n'
    const char* words;
};

inline constexpr TraceMessage kTraceMessages[] = {
#define TRACE_MESSAGE(id, format, words) {TraceId::id, format, words},
#include "common/trace_messages.inc"
#undef TRACE_MESSAGE
};

// The format of a line; the compiler checks a call's arguments against it.
constexpr const char* TraceFormat(TraceId id) { return kTraceMessages[std::size_t(id)].format; }
// What a host shows for a line.
constexpr const char* TraceWords(TraceId id) { return kTraceMessages[std::size_t(id)].words; }

namespace detail {
// Each line ends, has words, and its words name only fields it has, of
// the kinds its hosts know (%d, %u, %X, %s).
constexpr bool WellFormed(const TraceMessage& m) {
    const std::string_view format = m.format, words = m.words;
    if (format.empty() || format.back() != '\n' || words.empty()) return false;
    std::size_t fields = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        const char kind = i + 1 < format.size() ? format[++i] : '\0';
        if (kind != 'd' && kind != 'u' && kind != 'X' && kind != 's') return false;
        ++fields;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] != '%') continue;
        const char field = i + 1 < words.size() ? words[++i] : '\0';
        if (field == 'e' ? fields == 0 : (field < '1' || std::size_t(field - '0') > fields)) return false;
    }
    return true;
}
constexpr bool EveryLineWellFormed() {
    for (const TraceMessage& m : kTraceMessages)
        if (!WellFormed(m)) return false;
    return true;
}
}  // namespace detail
static_assert(detail::EveryLineWellFormed(), "each trace line ends, has words, and its words name its fields");

}  // namespace ostrel
