/*
 * Prepares text for JSON and for a terminal, and carries the tool's results to their stream.
 * JsonText and DisplayText walk the bytes with utf8::SequenceAt and differ in what they make of
 * invalid bytes and control characters. OutputStream sends Print through Write, keeps the first
 * error, and must be finished for late errors to be seen. Progress draws on standard error, apart
 * from that stream.
 */
#include "output.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cinttypes>
#include <cstdarg>
#include <cstring>

#include "utf8_text.h"

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

constexpr unsigned char kDelete = 0x7F;
constexpr uint32_t kFirstC1 = 0x80;
constexpr uint32_t kLastC1 = 0x9F;

std::string Escaped(const char* format, uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, format, unsigned(value));
    return text;
}

bool IsControl(uint32_t cp) { return cp < 0x20 || cp == kDelete || (cp >= kFirstC1 && cp <= kLastC1); }

}  // namespace

std::string JsonText(const std::string& bytes) {
    std::string out;
    for (std::size_t at = 0; at < bytes.size();) {
        uint32_t cp = 0;
        const std::size_t length = utf8::SequenceAt(bytes, at, &cp);
        if (length == 0) {  // a stray byte: its Latin-1 character, in two bytes
            utf8::Append(out, static_cast<unsigned char>(bytes[at]));
            // Only the one byte is passed over, so a valid sequence that starts right after it is
            // still found.
            at += 1;
            continue;
        }
        out.append(bytes, at, length);
        at += length;
    }
    return out;
}

std::string JsonLine(const Json& j) {
    switch (j.type()) {
    case Json::value_t::object: {
        std::string text = "{";
        // Names go through dump() in its strict form, which throws on invalid UTF-8; string values
        // have such bytes replaced instead.
        for (auto it = j.begin(); it != j.end(); ++it)
            text += (it == j.begin() ? "" : ", ") + Json(it.key()).dump() + ": " + JsonLine(it.value());
        return text + "}";
    }
    case Json::value_t::array: {
        std::string text = "[";
        for (std::size_t k = 0; k < j.size(); ++k) text += (k ? ", " : "") + JsonLine(j[k]);
        return text + "]";
    }
    case Json::value_t::number_float: {
        const double v = j.get<double>();
        // JSON has no way to write an infinity or a NaN.
        if (!std::isfinite(v)) return "null";
        char number[400];
        const auto result = std::to_chars(number, number + sizeof number, v, std::chars_format::fixed);
        return std::string(number, result.ptr);
    }
    default: return j.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

std::string DisplayText(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        uint32_t cp = 0;
        const std::size_t length = utf8::SequenceAt(text, at, &cp);
        if (length == 0) {
            out += Escaped("\\x%02x", static_cast<unsigned char>(text[at]));
            at += 1;
            continue;
        }
        if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp == 0x1B) {
            out += "\\e";
        } else if (cp >= kFirstC1 && cp <= kLastC1) {
            out += Escaped("\\u%04x", cp);
        } else if (IsControl(cp)) {
            out += Escaped("\\x%02x", cp);
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    return out;
}

std::string Hex64(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIX64, value);
    return text;
}

void OutputStream::Failed(int code) {
    // Only the first cause is kept. A failure that left errno at 0 is reported as EIO.
    if (error_.empty()) error_ = "cannot write " + name_ + ": " + std::strerror(code != 0 ? code : EIO);
}

bool OutputStream::Write(const void* data, std::size_t size) {
    if (!ok() || finished_) return false;
    // Cleared so that a failure here is not explained by an older error.
    errno = 0;
    if (size != 0 && std::fwrite(data, 1, size, file_.get()) != size) Failed(errno);
    written_ += size;
    return ok();
}

bool OutputStream::Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args just to measure, so the second needs its own copy. For "%d"
    // with 42 it measures 2, and then writes two digits and a terminator.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? std::size_t(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return Write(text);
}

bool OutputStream::Finish() {
    if (finished_) return ok();
    // Set before the work, so that a second call only repeats the result and never touches the
    // released file.
    finished_ = true;
    errno = 0;
    if (std::fflush(file_.get()) != 0 || std::ferror(file_.get())) Failed(errno);
    errno = 0;
    // release() gives up ownership first, otherwise file_ would close the same stream again.
    if (std::fclose(file_.release()) != 0) Failed(errno);
    return ok();
}

OutputStream& StandardOutput() {
    static OutputStream stream(host::OwnedFile(stdout), "standard output");
    return stream;
}

Progress::Progress(std::string label, bool dataOnStandardOutput)
    : label_(std::move(label)),
      shown_(isatty(fileno(stderr)) != 0 && !(dataOnStandardOutput && isatty(fileno(stdout)) != 0)),
      last_(std::chrono::steady_clock::now()) {
    if (!shown_) return;
    std::fprintf(stderr, "\r%s ...", label_.c_str());
    std::fflush(stderr);
}

void Progress::SetBytes(uint64_t bytes) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // Reports at 30, 90 and 120 ms after the start draw once, at 120; the next needs 100 ms more.
    if (now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    std::fprintf(stderr, "\r%s ... %" PRIu64 " KB", label_.c_str(), bytes / 1024);
    std::fflush(stderr);
}

Progress::~Progress() {
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}
