// The library's debug trace, collected so that a host can say why a call
// failed. On Linux CLRINFO41 appends its trace to the file named by
// CLRINFO41_DEBUG_LOG at each line; while a TraceCapture lives, that is a
// temporary file of the host's, and the variable is set back when it ends.
// On Windows the trace goes to the debugger and nothing is collected.
#pragma once

#include <string>
#include <vector>

namespace host {

class TraceCapture {
public:
    // Where the lines go when the capture ends.
    enum class Forward {
        kNowhere,     // the host reports them its own way
        kUserTarget,  // to the file (or '-', standard error) that CLRINFO41_DEBUG_LOG named before
    };

    explicit TraceCapture(Forward forward = Forward::kUserTarget);
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // Every line traced so far that is not empty, without its '\n'.
    std::vector<std::string> Lines() const;

    // The lines traced since the last call (all of them at the first),
    // without their '\n', empty lines kept.
    std::vector<std::string> NewLines();

private:
    std::string file_;  // the temporary log; empty when there is none
    Forward forward_;
    std::string userTarget_;  // what CLRINFO41_DEBUG_LOG said before
    bool userTargetSet_ = false;
    unsigned long long read_ = 0;  // bytes of the log that NewLines has returned
};

}  // namespace host
