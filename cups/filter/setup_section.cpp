#include "setup_section.h"

#include <cstring>
#include <string_view>

#include "common/ppd_keywords.h"

namespace ostrel41cups {
namespace {

// Longer lines are handled in pieces of this size; only a piece that starts a
// line is looked at for DSC comments.
constexpr std::size_t kPieceSize = 8192;

// Reads a file a line at a time, a line end being LF, CR or CR LF, and keeps
// each line's end with it.
class LineReader {
public:
    explicit LineReader(std::FILE* in) : in_(in) {}

    // The next piece, empty at the end of the file.
    std::string_view Next() {
        startsLine_ = endedLine_;
        std::size_t n = 0;
        endedLine_ = false;
        while (n < kPieceSize - 1) {
            const int c = getc_unlocked(in_);
            if (c == EOF) break;
            buffer_[n++] = static_cast<char>(c);
            if (c == '\n') {
                endedLine_ = true;
                break;
            }
            if (c == '\r') {
                const int next = getc_unlocked(in_);
                if (next == '\n')
                    buffer_[n++] = '\n';
                else if (next != EOF)
                    ungetc(next, in_);
                endedLine_ = true;
                break;
            }
        }
        return std::string_view(buffer_, n);
    }

    bool startsLine() const { return startsLine_; }
    bool failed() const { return std::ferror(in_) != 0; }

private:
    std::FILE* in_;
    char buffer_[kPieceSize];
    bool startsLine_ = true;
    bool endedLine_ = true;
};

std::string_view WithoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The main keyword of "%%BeginFeature: *Keyword Choice", or empty.
std::string_view FeatureKeyword(std::string_view line) {
    constexpr std::string_view kBegin = "%%BeginFeature:";
    if (!StartsWith(line, kBegin)) return {};
    line = WithoutLineEnd(line.substr(kBegin.size()));
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() != '*') return {};
    line.remove_prefix(1);
    return line.substr(0, line.find_first_of(" \t"));
}

class SetupCopier {
public:
    SetupCopier(std::FILE* in, std::FILE* out, const std::vector<std::string>& own, const SetupWriter& write)
        : reader_(in), in_(in), out_(out), own_(own), write_(write) {}

    bool Run() {
        std::string_view line = reader_.Next();
        if (!StartsWith(line, "%!PS-Adobe-")) {  // no DSC: after the first line, if it is PostScript's
            if (StartsWith(line, "%!")) Put(line), line = {};
            WriteOwn();
            Put(line);
            return CopyRest();
        }
        for (; !line.empty(); line = reader_.Next()) {
            if (!reader_.startsLine()) {
                if (!dropping_) Put(line);
                continue;
            }
            if (inSetup_ ? !SetupLine(line) : !HeaderLine(line)) return CopyRest();
        }
        // The file ended in the prolog or the setup section.
        if (!inSetup_) Put("%%BeginSetup\n");
        FlushHeld();
        WriteOwn();
        Put("%%EndSetup\n");
        return Finish();
    }

private:
    // Before the setup section; false once the rest is the body.
    bool HeaderLine(std::string_view line) {
        if (StartsWith(line, "%%BeginSetup")) {
            inSetup_ = true;
            Put(line);
            return true;
        }
        if (StartsWith(line, "%%Page:") || StartsWith(line, "%%Trailer") || StartsWith(line, "%%EOF")) {
            Put("%%BeginSetup\n");
            WriteOwn();
            Put("%%EndSetup\n");
            Put(line);
            return false;
        }
        Put(line);
        return true;
    }

    // Inside the setup section; false once it has ended.
    bool SetupLine(std::string_view line) {
        const std::string_view text = WithoutLineEnd(line);
        if (dropping_) {
            if (StartsWith(text, "%%EndFeature")) {
                dropping_ = false;
                dropClose_ = droppedBracket_;
            }
            return true;
        }
        if (dropClose_) {
            dropClose_ = false;
            if (StartsWith(text, "} stopped cleartomark")) return true;
        }
        if (text == "[{") {
            FlushHeld();
            held_ = line;
            return true;
        }
        const std::string_view keyword = FeatureKeyword(line);
        if (!keyword.empty() && IsOwn(keyword)) {
            droppedBracket_ = !held_.empty();
            held_.clear();
            dropping_ = true;
            WriteOwn();  // where the job's first own feature stood
            return true;
        }
        FlushHeld();
        if (StartsWith(text, "%%EndSetup") || StartsWith(text, "%%Page:") || StartsWith(text, "%%Trailer")) {
            WriteOwn();
            if (!StartsWith(text, "%%EndSetup")) Put("%%EndSetup\n");
            Put(line);
            return false;
        }
        Put(line);
        return true;
    }

    bool IsOwn(std::string_view keyword) const {
        for (const std::string& k : own_)
            if (EqualIgnoringCase(k, keyword)) return true;
        return false;
    }

    void FlushHeld() {
        if (!held_.empty()) Put(held_);
        held_.clear();
    }

    void WriteOwn() {
        if (wroteOwn_) return;
        wroteOwn_ = true;
        if (!write_(out_)) ok_ = false;
    }

    void Put(std::string_view text) {
        if (!text.empty() && std::fwrite(text.data(), 1, text.size(), out_) != text.size()) ok_ = false;
    }

    // The body goes through as it is, in blocks.
    bool CopyRest() {
        char block[kPieceSize];
        std::size_t n;
        while (ok_ && (n = std::fread(block, 1, sizeof block, in_)) > 0) Put(std::string_view(block, n));
        return Finish();
    }

    bool Finish() { return ok_ && !reader_.failed() && std::fflush(out_) == 0; }

    LineReader reader_;
    std::FILE* in_;
    std::FILE* out_;
    const std::vector<std::string>& own_;
    const SetupWriter& write_;
    std::string held_;  // a "[{" line, until the next line says whose feature it opens
    bool inSetup_ = false, dropping_ = false, droppedBracket_ = false, dropClose_ = false;
    bool wroteOwn_ = false, ok_ = true;
};

}  // namespace

bool CopyWithSetup(std::FILE* in, std::FILE* out, const std::vector<std::string>& ownKeywords,
                   const SetupWriter& write) {
    return SetupCopier(in, out, ownKeywords, write).Run();
}

}  // namespace ostrel41cups
