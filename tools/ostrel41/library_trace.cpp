/*
 * Redirects the library's trace by pointing an environment variable at a temporary file, and puts
 * the variable back afterwards. The constructor saves the earlier target, Lines() rereads the file
 * at each call, and the destructor forwards what was collected. An empty file_ marks a capture
 * that never started, which leaves the variable untouched. The variable belongs to the whole
 * process, so nested captures must end innermost first.
 */
#include "library_trace.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {
constexpr char kLogVariable[] = "CLRINFO41_DEBUG_LOG";
}

#if defined(_WIN32)

TraceCapture::TraceCapture() = default;
TraceCapture::~TraceCapture() = default;
std::vector<std::string> TraceCapture::Lines() const { return {}; }

#else

TraceCapture::TraceCapture() {
    if (const char* before = std::getenv(kLogVariable); before != nullptr && before[0] != '\0') {
        userTarget_ = before;
        userTargetSet_ = true;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/ostrel41-trace-XXXXXX";
    // mkstemp writes the final name over the X's in pattern, which is why file_ is taken from it
    // afterwards.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return;  // no capture; the trace goes where it went before
    close(fd);
    file_ = pattern;
    setenv(kLogVariable, file_.c_str(), 1);
}

TraceCapture::~TraceCapture() {
    if (file_.empty()) return;
    if (userTargetSet_) {
        setenv(kLogVariable, userTarget_.c_str(), 1);
        std::string text;
        for (const std::string& line : Lines()) text += line + "\n";
        // Appending keeps what the target already holds.
        std::FILE* target = userTarget_ == "-" ? stderr : std::fopen(userTarget_.c_str(), "a");
        if (target != nullptr) {
            std::fputs(text.c_str(), target);
            if (target != stderr) std::fclose(target);
        }
    } else {
        unsetenv(kLogVariable);
    }
    std::remove(file_.c_str());
}

std::vector<std::string> TraceCapture::Lines() const {
    std::vector<std::string> lines;
    if (file_.empty()) return lines;
    std::ifstream in(file_, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

#endif
