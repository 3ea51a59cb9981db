#include "setup_section.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "ppd_keywords.h"

namespace ostrel41cups {
namespace {

using host::EqualIgnoringCase;

// Longer lines are handled in pieces of this size; only a piece that starts a
// line is looked at for DSC comments.
constexpr std::size_t kPieceSize = 8192;

// A job's own feature of one of the filter's keywords is held back until its
// %%EndFeature shows that it may be left out. A longer one is kept: that much
// is no option code of the PPD.
constexpr std::size_t kMaxHeldFeature = 1 << 20;

// The universal exit language of PJL, which may start a job before its
// PostScript, and the control-D that ends a job on a serial line.
constexpr std::string_view kUniversalExit = "\x1b%-12345X";
constexpr char kControlD = '\x04';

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

    // Up to count bytes as they stand, line ends or not; empty at the end of
    // the file. The piece after them is taken to start a line.
    std::string_view Raw(std::size_t count) {
        const std::size_t n = std::fread(buffer_, 1, count < sizeof buffer_ ? count : sizeof buffer_, in_);
        endedLine_ = true;
        startsLine_ = false;
        return std::string_view(buffer_, n);
    }

    bool startsLine() const { return startsLine_; }
    bool endsLine() const { return endedLine_; }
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

bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t\r\n") == std::string_view::npos; }

std::string_view SkipBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

// The next blank-separated word of text, which it leaves after the word.
std::string_view NextWord(std::string_view& text) {
    text = SkipBlanks(text);
    const std::size_t end = std::min(text.find_first_of(" \t"), text.size());
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

// The main keyword of "%%BeginFeature: *Keyword Choice", or empty.
std::string_view FeatureKeyword(std::string_view line) {
    constexpr std::string_view kBegin = "%%BeginFeature:";
    if (!StartsWith(line, kBegin)) return {};
    line = SkipBlanks(WithoutLineEnd(line.substr(kBegin.size())));
    if (line.empty() || line.front() != '*') return {};
    line.remove_prefix(1);
    return line.substr(0, line.find_first_of(" \t"));
}

// Lines that end a document's prolog or setup part, whatever is open.
bool EndsProlog(std::string_view line) {
    return StartsWith(line, "%%Page:") || StartsWith(line, "%%Trailer") || StartsWith(line, "%%EOF");
}

// Counted data: what follows "%%BeginData: count [type [Bytes|Lines]]" or
// "%%BeginBinary: count" is copied as it stands, so that bytes in it that read
// like DSC comments are never taken for them.
struct DataBlock {
    unsigned long long count = 0;
    bool lines = false;
};

bool ParseDataBlock(std::string_view line, DataBlock* block) {
    std::string_view rest;
    if (StartsWith(line, "%%BeginData:"))
        rest = line.substr(std::strlen("%%BeginData:"));
    else if (StartsWith(line, "%%BeginBinary:"))
        rest = line.substr(std::strlen("%%BeginBinary:"));
    else
        return false;
    rest = WithoutLineEnd(rest);
    const std::string_view count = NextWord(rest);
    if (count.empty() || count.size() > 18 || count.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    block->count = std::stoull(std::string(count));
    NextWord(rest);  // the type: Binary, Hex or ASCII; all are copied alike
    block->lines = EqualIgnoringCase(NextWord(rest), "Lines");
    return true;
}

class SetupCopier {
public:
    SetupCopier(std::FILE* in, std::FILE* out, const std::vector<std::string>& own, const SetupWriter& write)
        : reader_(in), in_(in), out_(out), own_(own), write_(write) {}

    bool Run() {
        std::string_view line = SkipPrefix(reader_.Next());
        if (!StartsWith(line, "%!PS-Adobe-")) {  // no DSC: after the first line, if it is PostScript's
            if (StartsWith(line, "%!")) Put(line), line = {};
            WriteOwn();
            Put(line);
            return CopyRest();
        }
        Put(line);
        for (line = reader_.Next(); !line.empty(); line = reader_.Next()) {
            if (!reader_.startsLine()) {
                if (holding_)
                    Hold(line, false);
                else
                    Put(line);
                continue;
            }
            if (!Line(line)) return CopyRest();
        }
        // The file ended before its first page.
        if (holding_) EndUnfinishedFeature();
        FlushHeld();
        if (part_ == Part::kSetup) {
            WriteOwn();
            PutOwnLine("%%EndSetup\n");
        } else {
            WriteSection();
        }
        return Finish();
    }

private:
    enum class Part { kComments, kBetween, kProlog, kSetup };

    // A job may start with control-Ds, or with PJL that a printer reads
    // before the PostScript: those stay first, as they are. Gives the rest of
    // the line where the PostScript starts.
    std::string_view SkipPrefix(std::string_view line) {
        bool prefixed = false;
        for (;;) {
            std::size_t skip = 0;
            for (bool more = true; more;) {
                more = false;
                while (skip < line.size() && line[skip] == kControlD) ++skip, more = true;
                if (StartsWith(line.substr(skip), kUniversalExit)) skip += kUniversalExit.size(), more = true;
            }
            prefixed = prefixed || skip > 0;
            const std::string_view rest = line.substr(skip);
            if (line.empty() || !prefixed || !(StartsWith(rest, "@PJL") || IsBlank(rest))) {
                Put(line.substr(0, skip));
                return rest;
            }
            // A whole line of PJL, with its pieces when it is long.
            Put(line);
            for (line = reader_.Next(); !line.empty() && !reader_.startsLine(); line = reader_.Next()) Put(line);
        }
    }

    // One line of the job before its first page; false once the rest is the body.
    bool Line(std::string_view line) {
        DataBlock block;
        if (ParseDataBlock(line, &block)) {
            // Data outside the prolog and the setup is the page's: the setup goes before it.
            if (part_ == Part::kComments || part_ == Part::kBetween) WriteSection(), part_ = Part::kBetween;
            if (part_ == Part::kSetup) FlushHeld();
            holding_ ? Hold(line, true) : Put(line);
            CopyData(block);
            return true;
        }
        switch (part_) {
            case Part::kComments:
                if (StartsWith(line, "%%EndComments")) {
                    Put(line);
                    part_ = Part::kBetween;
                    return true;
                }
                // The header ends at the first line that is no comment, or
                // at a comment that opens another part.
                if (line.size() > 1 && line[0] == '%' && line[1] != ' ' && line[1] != '\t' && line[1] != '\r' &&
                    line[1] != '\n' && !StartsWith(line, "%%BeginProlog") && !StartsWith(line, "%%BeginSetup") &&
                    !EndsProlog(line)) {
                    Put(line);
                    return true;
                }
                part_ = Part::kBetween;
                return Line(line);
            case Part::kBetween:
                return BetweenLine(line);
            case Part::kProlog:
                if (StartsWith(line, "%%EndProlog")) part_ = Part::kBetween;
                if (StartsWith(line, "%%BeginSetup")) part_ = Part::kSetup;  // a prolog without its end
                if (EndsProlog(line)) return BetweenLine(line);
                Put(line);
                return true;
            case Part::kSetup:
                return SetupLine(line);
        }
        return true;
    }

    // After the header, outside the prolog and the setup.
    bool BetweenLine(std::string_view line) {
        if (StartsWith(line, "%%BeginProlog")) {
            part_ = Part::kProlog;
        } else if (StartsWith(line, "%%BeginSetup")) {
            part_ = Part::kSetup;
        } else if (EndsProlog(line)) {
            WriteSection();
            Put(line);
            return false;
        } else if (line[0] != '%' && !IsBlank(line)) {
            // Code outside any part, as an EPS file's page is: the setup
            // must come before it. A setup section that still follows
            // loses its own features all the same.
            WriteSection();
        }
        Put(line);
        return true;
    }

    // Inside the setup section; false once it has ended.
    bool SetupLine(std::string_view line) {
        const std::string_view text = WithoutLineEnd(line);
        if (holding_) {
            if (StartsWith(text, "%%EndFeature")) {
                heldFeature_.clear();
                holding_ = false;
                dropClose_ = droppedBracket_;
                return true;
            }
            if (!StartsWith(text, "%%BeginFeature:") && !StartsWith(text, "%%EndSetup") && !EndsProlog(text)) {
                Hold(line, true);
                return true;
            }
            EndUnfinishedFeature();  // and the line is read as any other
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
            heldFeature_.clear();
            if (droppedBracket_) heldFeature_.push_back({held_, true});
            held_.clear();
            heldSize_ = 0;
            holding_ = true;
            WriteOwn();  // where the job's first own feature stood
            Hold(line, true);
            return true;
        }
        FlushHeld();
        if (StartsWith(text, "%%EndSetup") || EndsProlog(text)) {
            WriteOwn();
            if (!StartsWith(text, "%%EndSetup")) PutOwnLine("%%EndSetup\n");
            Put(line);
            return false;
        }
        Put(line);
        return true;
    }

    // A held feature that ended without %%EndFeature. When "[{" opened it,
    // it runs to the first "} stopped cleartomark", which goes with it;
    // otherwise (or when that never comes) where it ends cannot be told, and
    // all of it is kept.
    void EndUnfinishedFeature() {
        holding_ = false;
        std::size_t keepFrom = 0;
        if (droppedBracket_) {
            for (std::size_t i = 1; i < heldFeature_.size(); ++i) {
                if (heldFeature_[i].startsLine && StartsWith(heldFeature_[i].text, "} stopped cleartomark")) {
                    keepFrom = i + 1;
                    break;
                }
            }
        }
        // A "[{" just before the line that ended it opens the next feature.
        if (keepFrom < heldFeature_.size() && heldFeature_.back().startsLine &&
            WithoutLineEnd(heldFeature_.back().text) == "[{") {
            held_ = heldFeature_.back().text;
            heldFeature_.pop_back();
        }
        for (std::size_t i = keepFrom; i < heldFeature_.size(); ++i) Put(heldFeature_[i].text);
        heldFeature_.clear();
    }

    void Hold(std::string_view text, bool startsLine) {
        heldSize_ += text.size();
        heldFeature_.push_back({std::string(text), startsLine});
        if (heldSize_ <= kMaxHeldFeature) return;
        holding_ = false;
        for (const HeldPiece& piece : heldFeature_) Put(piece.text);
        heldFeature_.clear();
    }

    // The data after a %%BeginData or %%BeginBinary line, as it stands.
    void CopyData(DataBlock block) {
        while (block.count > 0) {
            const std::string_view piece =
                block.lines ? reader_.Next() : reader_.Raw(block.count < kPieceSize ? block.count : kPieceSize);
            if (piece.empty()) return;
            holding_ ? Hold(piece, false) : Put(piece);
            if (!block.lines)
                block.count -= piece.size();
            else if (reader_.endsLine())
                --block.count;
        }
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

    // A setup section of the filter's own, unless the code went out already.
    void WriteSection() {
        if (wroteOwn_) return;
        PutOwnLine("%%BeginSetup\n");
        WriteOwn();
        PutOwnLine("%%EndSetup\n");
    }

    void WriteOwn() {
        if (wroteOwn_) return;
        wroteOwn_ = true;
        EndLine();
        if (!write_(out_)) ok_ = false;
        atLineStart_ = true;  // the writer ends its code with a line end
    }

    // The filter's lines never join a line of the job that has no line end.
    void EndLine() {
        if (!atLineStart_) Put("\n");
    }

    void PutOwnLine(std::string_view line) {
        EndLine();
        Put(line);
    }

    void Put(std::string_view text) {
        if (text.empty()) return;
        if (std::fwrite(text.data(), 1, text.size(), out_) != text.size()) ok_ = false;
        atLineStart_ = text.back() == '\n' || text.back() == '\r';
    }

    // The body goes through as it is, in blocks.
    bool CopyRest() {
        char block[kPieceSize];
        std::size_t n;
        while (ok_ && (n = std::fread(block, 1, sizeof block, in_)) > 0) Put(std::string_view(block, n));
        return Finish();
    }

    bool Finish() { return ok_ && !reader_.failed() && std::fflush(out_) == 0; }

    struct HeldPiece {
        std::string text;
        bool startsLine;
    };

    LineReader reader_;
    std::FILE* in_;
    std::FILE* out_;
    const std::vector<std::string>& own_;
    const SetupWriter& write_;
    Part part_ = Part::kComments;
    std::string held_;                     // a "[{" line, until the next line says whose feature it opens
    std::vector<HeldPiece> heldFeature_;   // the job's own feature, until it is known where it ends
    std::size_t heldSize_ = 0;
    bool holding_ = false, droppedBracket_ = false, dropClose_ = false;
    bool wroteOwn_ = false, ok_ = true, atLineStart_ = true;
};

}  // namespace

bool CopyWithSetup(std::FILE* in, std::FILE* out, const std::vector<std::string>& ownKeywords,
                   const SetupWriter& write) {
    return SetupCopier(in, out, ownKeywords, write).Run();
}

}  // namespace ostrel41cups
