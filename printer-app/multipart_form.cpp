/*
 * Parses a multipart form as it arrives, in pieces of whatever size, handing one file's bytes to a
 * sink and gathering the other fields in memory. Feed() appends to pending_ and runs Step() until
 * it needs more bytes; Step() moves from preamble to delimiter, headers and content, and back to
 * the delimiter for each further part. StartPart() decides whether a part is the file, and
 * Content() then applies the matching limit. Failure is final, and Finish() must be called after
 * the last piece, since only it notices a form that was cut short.
 */
#include "multipart_form.h"

#include <utility>
#include <vector>

namespace ostrel41app {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kCloseMark = "--";   // after the last delimiter
constexpr std::size_t kMaxBoundaryLength = 70;  // multipart's own limit
constexpr std::size_t kMaxPadding = 64;         // blanks after a delimiter, before its line end

// Changes ASCII letters only and ignores the locale, so header names compare the same everywhere.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

struct Parameter {
    std::string name;  // lower case
    std::string value;
};

// A header value's leading token and its "; name=value" parameters, a value
// quoted or not (a backslash in quotes takes the next character as it is).
std::string_view SplitParameters(std::string_view value, std::vector<Parameter>& parameters) {
    // Without a ';' the position is npos: the whole value is the token and the loop does not run.
    std::size_t at = value.find(';');
    const std::string_view token = Trimmed(value.substr(0, at));
    while (at != std::string_view::npos && at < value.size()) {
        ++at;  // the ';'
        const std::size_t equals = value.find('=', at);
        const std::size_t next = value.find(';', at);
        // In "; a; name=x" the next ';' comes before the next '=', so "a" has no value and is
        // passed over instead of taking "a; name" as a name.
        if (equals == std::string_view::npos || (next != std::string_view::npos && next < equals)) {
            at = next;  // a parameter without a value
            continue;
        }
        Parameter parameter;
        for (char c : Trimmed(value.substr(at, equals - at))) parameter.name += Lower(c);
        at = equals + 1;
        while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
        if (at < value.size() && value[at] == '"') {
            for (++at; at < value.size() && value[at] != '"'; ++at) {
                // The quoted value "a\"b" becomes a"b, and a ';' between quotes does not end the
                // value, since this loop stops at the closing quote only.
                if (value[at] == '\\' && at + 1 < value.size()) ++at;
                parameter.value += value[at];
            }
            // Anything between the closing quote and the next ';' is dropped. An unclosed quote
            // has run to the end, where the search finds nothing and the outer loop stops.
            at = value.find(';', at);
        } else {
            const std::size_t end = value.find(';', at);
            parameter.value = std::string(Trimmed(value.substr(at, end == std::string_view::npos ? end : end - at)));
            at = end;
        }
        parameters.push_back(std::move(parameter));
    }
    return token;
}

}  // namespace

std::optional<std::string> MultipartBoundary(std::string_view contentType) {
    std::vector<Parameter> parameters;
    if (!SameLetters(SplitParameters(contentType, parameters), "multipart/form-data")) return std::nullopt;
    for (const Parameter& parameter : parameters)
        if (parameter.name == "boundary") {
            // The first boundary parameter decides. An empty one is refused, as its delimiter
            // would be a bare "--" at the start of a line, which ordinary content can hold.
            if (parameter.value.empty() || parameter.value.size() > kMaxBoundaryLength) return std::nullopt;
            return parameter.value;
        }
    return std::nullopt;
}

MultipartForm::MultipartForm(std::string boundary, std::string fileField, Limits limits, FileSink sink)
    : delimiter_(std::string(kLineEnd) + "--" + boundary), fileField_(std::move(fileField)), limits_(limits),
      sink_(std::move(sink)) {
    // The first delimiter opens the body without a line end before it; one
    // taken in front lets every delimiter be found the same way.
    pending_ = kLineEnd;
}

// Returns false so that callers can fail and return in one statement. The state is never left
// again: Feed() and Finish() keep returning false, and the first failure and its reason stay.
bool MultipartForm::Fail(Failure failure, std::string why) {
    state_ = State::kFailed;
    failure_ = failure;
    why_ = std::move(why);
    pending_.clear();
    return false;
}

bool MultipartForm::Feed(const char* data, std::size_t size) {
    if (state_ == State::kFailed) return false;
    if (state_ == State::kDone) return true;  // the epilogue is ignored
    pending_.append(data, size);
    // A true result means that a step was completed and the rest of pending_ may hold another.
    // False means wait, done or failed, which the state tells apart below.
    while (Step()) {
    }
    return state_ != State::kFailed;
}

bool MultipartForm::Finish() {
    if (state_ == State::kFailed) return false;
    if (state_ != State::kDone) return Fail(Failure::kMalformed, "the form ended before its closing boundary");
    return true;
}

bool MultipartForm::Step() {
    // Bytes that may be the start of a delimiter split across two pieces
    // stay pending; the rest is consumed.
    const std::size_t keep = delimiter_.size() - 1;
    switch (state_) {
    case State::kPreamble: {
        const std::size_t at = pending_.find(delimiter_);
        if (at == std::string::npos) {
            if (pending_.size() > keep) pending_.erase(0, pending_.size() - keep);
            return false;
        }
        pending_.erase(0, at + delimiter_.size());
        state_ = State::kAfterDelimiter;
        return true;
    }
    case State::kAfterDelimiter: {
        // Both bytes are needed to tell the closing "--" from a line end, so a piece that stops
        // after one of them waits for the next.
        if (pending_.size() < kCloseMark.size()) return false;
        if (pending_.compare(0, kCloseMark.size(), kCloseMark) == 0) {
            state_ = State::kDone;
            pending_.clear();
            return false;
        }
        std::size_t at = 0;
        while (at < pending_.size() && (pending_[at] == ' ' || pending_[at] == '\t')) ++at;
        // Tested before waiting for more, so that endless blanks cannot pile up in pending_: 64
        // are accepted, 65 fail.
        if (at > kMaxPadding) return Fail(Failure::kMalformed, "a boundary line does not end");
        if (pending_.size() < at + kLineEnd.size()) return false;
        if (pending_.compare(at, kLineEnd.size(), kLineEnd) != 0)
            return Fail(Failure::kMalformed, "a boundary line does not end");
        pending_.erase(0, at + kLineEnd.size());
        // Parts of either kind count. With a limit of 10 the eleventh fails here, before its
        // headers are read.
        if (++parts_ > limits_.parts)
            return Fail(Failure::kMalformed, "the form has more than " + std::to_string(limits_.parts) + " parts");
        state_ = State::kHeaders;
        return true;
    }
    case State::kHeaders: {
        if (pending_.size() < kLineEnd.size()) return false;
        // A part without header lines has no name: StartPart refuses it.
        const std::size_t at =
            pending_.compare(0, kLineEnd.size(), kLineEnd) == 0 ? 0 : pending_.find(kHeaderEnd);
        const std::string tooLong = "a part's headers are longer than " + std::to_string(limits_.headerBytes) + " bytes";
        if (at == std::string::npos) {
            // The end has not been seen yet, so the allowance includes the four bytes that end
            // headers of exactly the permitted length.
            if (pending_.size() > limits_.headerBytes + kHeaderEnd.size()) return Fail(Failure::kMalformed, tooLong);
            return false;
        }
        if (at > limits_.headerBytes) return Fail(Failure::kMalformed, tooLong);
        // StartPart() reads a view into pending_, so the headers may be erased only after it
        // returns.
        if (!StartPart(std::string_view(pending_).substr(0, at))) return false;
        pending_.erase(0, at + kHeaderEnd.size());
        state_ = State::kContent;
        return true;
    }
    case State::kContent: {
        const std::size_t at = pending_.find(delimiter_);
        if (at == std::string::npos) {
            // For the boundary "abc" the delimiter has 7 bytes and keep is 6: of 10 pending bytes
            // without a delimiter, 4 are passed on and 6 wait, as they could be its beginning.
            if (pending_.size() > keep) {
                if (!Content(pending_.data(), pending_.size() - keep)) return false;
                pending_.erase(0, pending_.size() - keep);
            }
            return false;
        }
        if (!Content(pending_.data(), at)) return false;
        pending_.erase(0, at + delimiter_.size());
        // A field is stored only once the delimiter after it was found, so a truncated value never
        // appears among the fields; a file's bytes have gone to the sink by then.
        if (!partIsFile_) fields_.emplace(partName_, fieldValue_);
        state_ = State::kAfterDelimiter;
        return true;
    }
    case State::kDone:
    case State::kFailed:
        return false;
    }
    return false;
}

bool MultipartForm::StartPart(std::string_view headers) {
    bool named = false, sentAsFile = false;
    std::string name, fileName;
    while (!headers.empty()) {
        const std::size_t end = headers.find(kLineEnd);
        const std::string_view line = headers.substr(0, end);
        headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + kLineEnd.size());
        const std::size_t colon = line.find(':');
        // Other header lines, such as Content-Type, are skipped, as is a line without a colon.
        if (colon == std::string_view::npos || !SameLetters(Trimmed(line.substr(0, colon)), "Content-Disposition"))
            continue;
        std::vector<Parameter> parameters;
        if (!SameLetters(SplitParameters(line.substr(colon + 1), parameters), "form-data"))
            return Fail(Failure::kMalformed, "a part is not form data");
        for (const Parameter& parameter : parameters) {
            if (parameter.name == "name") {
                named = true;
                name = parameter.value;
            } else if (parameter.name == "filename") {
                sentAsFile = true;
                fileName = parameter.value;
            }
        }
    }
    // The test is for a name parameter, not for its text: name="" passes.
    if (!named) return Fail(Failure::kMalformed, "a part of the form has no name");
    partName_ = std::move(name);
    // A file name alone does not make a part the file. Under another field name it is an ordinary
    // field, held in memory and bound by the field limit.
    partIsFile_ = sentAsFile && partName_ == fileField_;
    fieldValue_.clear();
    if (partIsFile_) {
        if (hasFile_) return Fail(Failure::kMalformed, "more than one file was sent");
        hasFile_ = true;
        fileName_ = std::move(fileName);
    }
    return true;
}

bool MultipartForm::Content(const char* data, std::size_t size) {
    if (partIsFile_) {
        // Each piece is checked before it is counted, so fileBytes_ never exceeds the limit and
        // the subtraction cannot wrap, as adding size could. With a limit of 10 and 7 received, a
        // piece of 4 fails and none of it reaches the sink.
        if (size > limits_.fileBytes - fileBytes_)
            return Fail(Failure::kFileTooLarge, "the file is larger than " + std::to_string(limits_.fileBytes) + " bytes");
        fileBytes_ += size;
        // An empty file never calls the sink; hasFile_ alone records that it was sent.
        if (size > 0 && !sink_(data, size)) return Fail(Failure::kSinkFailed, "the file could not be written");
        return true;
    }
    // The limit holds for each field by itself, as StartPart() empties fieldValue_.
    if (size > limits_.fieldBytes - fieldValue_.size())
        return Fail(Failure::kMalformed,
                    "the field " + partName_ + " is longer than " + std::to_string(limits_.fieldBytes) + " bytes");
    fieldValue_.append(data, size);
    return true;
}

}  // namespace ostrel41app
