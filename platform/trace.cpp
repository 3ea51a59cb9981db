/*
 * Formats trace text into one shared buffer and passes it to the platform's debug output, either
 * in one step or as separate format and flush steps.
 */
#include "platform/trace.h"

#include <cstdarg>

#include "platform/platform.h"

namespace ostrel {

namespace {
char g_traceBuffer[kTraceBufferSize];
}  // namespace

void FormatTrace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    platform::FormatText(g_traceBuffer, sizeof g_traceBuffer, format, args);
    va_end(args);
}

void ClearTrace() { g_traceBuffer[0] = '\0'; }

void FlushTrace() { platform::DebugOutput(g_traceBuffer); }

void Trace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The text stays in the buffer after sending, so a later FlushTrace sends it again.
    platform::FormatText(g_traceBuffer, sizeof g_traceBuffer, format, args);
    va_end(args);
    platform::DebugOutput(g_traceBuffer);
}

void TraceText(const char* text) { platform::DebugOutput(text); }

}  // namespace ostrel
