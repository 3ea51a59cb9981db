#include "trace_capture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#if !defined(_WIN32)
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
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

// Appends text to the log as the library itself writes its trace: opened
// without waiting (a FIFO without a reader is refused at once), following no
// symbolic link, and written only when it is a regular file, so that a FIFO
// or a device named as the log can neither hang the host nor take the lines.
void AppendToLog(const std::string& log, const std::string& text) {
    const int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += std::size_t(n);
        }
    }
    close(fd);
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
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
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
        if (userTarget_ == "-") {
            std::fputs(text.c_str(), stderr);
        } else {
            AppendToLog(userTarget_, text);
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
