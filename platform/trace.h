// Debug traces. A trace text is formatted into one process-wide trace buffer
// and handed to the platform's debug output; fixed texts go there directly.
// Formatting is bounded: a text never runs past the buffer.
#pragma once

#include <cstddef>

namespace ostrel {

constexpr std::size_t kTraceBufferSize = 1024;

// Formats into the trace buffer, replacing what it held, without sending it.
void FormatTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Empties the trace buffer.
void ClearTrace();
// Sends the trace buffer as it stands (an empty text when nothing was formatted).
void FlushTrace();
// Formats into the trace buffer and sends it.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Sends a fixed text straight to the debug output.
void TraceText(const char* text);

}  // namespace ostrel
