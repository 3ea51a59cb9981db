// The library's debug trace, collected so that the tool can say why a call
// failed. On Linux CLRINFO41 appends its trace to the file named by
// CLRINFO41_DEBUG_LOG at each line; while a TraceCapture lives, that is a
// temporary file of the tool's. Lines the user asked for with --debug-log
// (or the variable) are passed on to their target when the capture ends. On
// Windows the trace goes to the debugger and nothing is collected.
#pragma once

#include <string>
#include <vector>

class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // The lines traced so far, without their line ends.
    std::vector<std::string> Lines() const;

private:
    std::string file_;          // the tool's temporary log; empty when none
    std::string userTarget_;    // what CLRINFO41_DEBUG_LOG said before
    bool userTargetSet_ = false;
};
