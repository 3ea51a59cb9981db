#include "trace_capture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace host {

#if defined(_WIN32)

TraceCapture::TraceCapture(Forward forward) : forward_(forward) {}
TraceCapture::~TraceCapture() = default;
std::vector<std::string> TraceCapture::Lines() const { return {}; }
std::vector<std::string> TraceCapture::NewLines() { return {}; }

#else

namespace {

constexpr char kLogVariable[] = "CLRINFO41_DEBUG_LOG";

// The log's lines from byte `from` on, without their line ends; sets `end`
// to the bytes read.
std::vector<std::string> ReadLines(const std::string& file, unsigned long long from, unsigned long long* end) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    if (!in || !in.seekg(std::streamoff(from))) return lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    in.clear();
    const std::streamoff at = in.seekg(0, std::ios::end).tellg();
    if (end != nullptr && at >= 0) *end = static_cast<unsigned long long>(at);
    return lines;
}

}  // namespace

TraceCapture::TraceCapture(Forward forward) : forward_(forward) {
    if (const char* before = std::getenv(kLogVariable); before != nullptr && before[0] != '\0') {
        userTarget_ = before;
        userTargetSet_ = true;
    }
    // Only an absolute TMPDIR: a relative one would depend on where the host
    // was started (cupsd starts filters in a directory of its choosing).
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/ostrel41-trace-XXXXXX";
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
    } else {
        unsetenv(kLogVariable);
    }
    if (userTargetSet_ && forward_ == Forward::kUserTarget) {
        std::string text;
        for (const std::string& line : Lines()) text += line + "\n";
        std::FILE* target = userTarget_ == "-" ? stderr : std::fopen(userTarget_.c_str(), "a");
        if (target != nullptr) {
            std::fputs(text.c_str(), target);
            if (target != stderr) std::fclose(target);
        }
    }
    std::remove(file_.c_str());
}

std::vector<std::string> TraceCapture::Lines() const {
    std::vector<std::string> lines;
    if (file_.empty()) return lines;
    for (std::string& line : ReadLines(file_, 0, nullptr)) {
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> TraceCapture::NewLines() {
    if (file_.empty()) return {};
    return ReadLines(file_, read_, &read_);
}

#endif

}  // namespace host
