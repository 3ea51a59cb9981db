#include "setup_features.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ppd_keywords.h"

namespace ostrel41jobs {
namespace {

// Longer lines are read in pieces of this size; only a piece that starts a
// line is looked at for DSC comments.
constexpr std::size_t kPieceSize = 8192;

// A feature that fails part-way leaves what it had pushed: the VCD its
// dictionary on the dictionary stack, and code failing inside "<<" objects
// above a second mark, where cleartomark stops. So the depths of both stacks
// are kept in userdict before the feature and brought back after it.
constexpr std::string_view kSaveStackDepths =
    "count countdictstack 2 array astore userdict exch/Ostrel41StackDepths exch put\n";
constexpr std::string_view kRestoreStackDepths =
    "userdict/Ostrel41StackDepths get aload pop countdictstack exch sub{end}repeat\n"
    "count 1 sub exch sub{pop}repeat userdict/Ostrel41StackDepths undef\n";
constexpr std::string_view kOpenGuard = "[{\n";
constexpr std::string_view kCloseGuard = "} stopped cleartomark";

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string_view WithoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// Lines that end what comes before the first page. (Not %%EOF: pstops
// writes an EPS file's drawing, with its %%EOF, before its own prolog and
// setup.)
bool EndsSetup(std::string_view line) { return StartsWith(line, "%%Page:") || StartsWith(line, "%%Trailer"); }

bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// A line of PostScript code (or data), not a comment and not blank.
bool IsCode(std::string_view line) { return line.front() != '%' && !IsBlank(line); }

// The PJL that may come before a job's PostScript: the universal exit
// language, then @PJL lines; and the control-D that ends a job before it.
constexpr std::string_view kUniversalExit = "\x1b%-12345X";
constexpr char kControlD = '\x04';

// Code before a setup section or a page is held back, up to this much,
// until the rest of the job shows whether it is a page of its own (an EPS
// file: the features go before it) or comes before pstops's setup section
// (the features go there). A longer one is taken for a page.
constexpr std::size_t kMaxHeldCode = std::size_t{8} << 20;

// A job's own feature is held back while it is left out, up to this much, to
// be put back should it never end: that much is no option code.
constexpr std::size_t kMaxHeldFeature = std::size_t{1} << 20;

// Counted data: what follows "%%BeginData: count [type [Bytes|Lines]]" or
// "%%BeginBinary: count" goes through as it stands, so that bytes in it that
// read like DSC comments are never taken for them.
struct DataBlock {
    unsigned long long count = 0;
    bool lines = false;
};

std::string_view NextWord(std::string_view& text) {
    text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
    const std::string_view word = text.substr(0, std::min(text.find_first_of(" \t"), text.size()));
    text.remove_prefix(word.size());
    return word;
}

bool ParseDataBlock(std::string_view line, DataBlock* block) {
    constexpr std::string_view kData = "%%BeginData:", kBinary = "%%BeginBinary:";
    std::string_view rest;
    if (StartsWith(line, kData))
        rest = line.substr(kData.size());
    else if (StartsWith(line, kBinary))
        rest = line.substr(kBinary.size());
    else
        return false;
    rest = WithoutLineEnd(rest);
    const std::string_view count = NextWord(rest);
    constexpr std::size_t kMaxDigits = 18;  // below 2^63
    if (count.empty() || count.size() > kMaxDigits || count.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    block->count = 0;
    for (const char digit : count) block->count = block->count * 10 + unsigned(digit - '0');
    NextWord(rest);  // the type: Binary, Hex or ASCII, all copied alike
    block->lines = host::EqualIgnoringCase(NextWord(rest), "Lines");
    return true;
}

class FeatureCopier {
public:
    FeatureCopier(std::FILE* in, std::FILE* out, std::span<const SetupFeature> features)
        : in_(in), out_(out), features_(features), written_(features.size(), false) {}

    bool Run() {
        std::string_view line = CopyJobControl(Next());
        if (!StartsWith(line, "%!PS-Adobe-")) {  // no DSC: after the first line, if it is PostScript's
            if (StartsWith(line, "%!")) Put(line), line = {};
            WriteRemaining();
            Put(line);
            return CopyRest();
        }
        Put(line);
        // Outside the prolog (or the defaults) and the setup section, code is
        // a page's; in them, it is theirs.
        enum class Part { kOutside, kProlog, kSetup } part = Part::kOutside;
        bool inSetup = false;
        for (line = NextLine(); !line.empty(); line = NextLine()) {
            if (!startsLine_) {
                FlushGuard();
                Put(line);
                continue;
            }
            if (WithoutLineEnd(line) == "[{") {  // held until the next line says whose feature it opens
                FlushGuard();
                heldGuard_ = line;
                continue;
            }
            if (const std::size_t i = OwnFeature(line); i < features_.size()) {
                if (!ReplaceFeature(i)) return false;
                if (AllWritten()) return CopyRest();
                continue;
            }
            if (part == Part::kOutside && IsCode(line)) {
                // Code before any setup section or page: what follows tells
                // whether it is a page's.
                line = HoldCode(line);
                if (!StartsWith(line, "%%BeginSetup") && OwnFeature(line) == features_.size()) {
                    heldGuardAt_ = std::string::npos;  // a "[{" stays with the held code
                    const bool beforePage = EndsSetup(line);
                    if (!beforePage) WriteSection(false, false);  // the code is a page's, as an EPS file's is
                    PutHeld();
                    if (beforePage) WriteSection(false, false);
                    Put(line);
                    return CopyRest();
                }
                PutHeld();
                Reread(line);
                continue;
            }
            FlushGuard();
            if (DataBlock block; ParseDataBlock(line, &block)) {
                Put(line);
                CopyData(block, [this](std::string_view piece) {
                    Put(piece);
                    return true;
                });
                continue;
            }
            if (StartsWith(line, "%%BeginSetup")) inSetup = true, part = Part::kSetup;
            if (StartsWith(line, "%%EndSetup") || EndsSetup(line)) {
                WriteSection(inSetup && StartsWith(line, "%%EndSetup"), inSetup);
                Put(line);
                return CopyRest();
            }
            if (part == Part::kOutside && (StartsWith(line, "%%BeginProlog") || StartsWith(line, "%%BeginDefaults")))
                part = Part::kProlog;
            else if (part == Part::kProlog && (StartsWith(line, "%%EndProlog") || StartsWith(line, "%%EndDefaults")))
                part = Part::kOutside;
            Put(line);
        }
        FlushGuard();
        WriteSection(false, inSetup);  // a job that ends before its first page
        return Finish();
    }

private:
    // A job may start with control-Ds, or with PJL that the printer reads
    // before the PostScript. They stay first, as they are: features before a
    // control-D would be a job of their own, and before the universal exit
    // language they would be read as PJL. Gives the rest of the line where
    // the PostScript starts.
    std::string_view CopyJobControl(std::string_view line) {
        for (bool prefixed = false;;) {
            std::size_t skip = 0;
            for (bool more = true; more;) {
                more = false;
                while (skip < line.size() && line[skip] == kControlD) ++skip, more = true;
                if (StartsWith(line.substr(skip), kUniversalExit)) skip += kUniversalExit.size(), more = true;
            }
            const std::string_view rest = line.substr(skip);
            const bool pjl = StartsWith(rest, "@PJL");
            prefixed = prefixed || skip > 0 || pjl;
            if (line.empty() || !(pjl || (prefixed && IsBlank(rest)))) {
                Put(line.substr(0, skip));
                return rest;
            }
            Put(line);  // a whole line of PJL, with its pieces when it is long
            for (line = Next(); !line.empty() && !startsLine_; line = Next()) Put(line);
        }
    }

    // Code outside the prolog and the setup section, with what follows it,
    // held until a line says where the features go: %%BeginSetup, a page, the
    // trailer or a feature of the host's. Gives that line; empty when the
    // file ended or the code was too long to hold.
    std::string_view HoldCode(std::string_view line) {
        const auto hold = [this](std::string_view piece) { return held_.append(piece).size() <= kMaxHeldCode; };
        heldGuardAt_ = std::string::npos;
        held_.reserve(kMaxHeldCode + kPieceSize);  // at most one piece past the limit; pages untouched cost nothing
        held_ = heldGuard_;
        heldGuard_.clear();
        for (; !line.empty() && held_.size() <= kMaxHeldCode; line = Next()) {
            if (startsLine_) {
                if (StartsWith(line, "%%BeginSetup") || EndsSetup(line) || OwnFeature(line) < features_.size())
                    return line;
                heldGuardAt_ = WithoutLineEnd(line) == "[{" ? held_.size() : std::string::npos;
            }
            held_.append(line);
            if (DataBlock block; startsLine_ && ParseDataBlock(line, &block)) CopyData(block, hold);
        }
        heldGuardAt_ = std::string::npos;
        return line;
    }

    // The held code; a "[{" that it ends with opens the feature after it.
    void PutHeld() {
        if (heldGuardAt_ != std::string::npos) heldGuard_ = held_.substr(heldGuardAt_), held_.resize(heldGuardAt_);
        Put(held_);
        held_.clear();
        held_.shrink_to_fit();
    }

    // The data after a %%BeginData or %%BeginBinary line, to sink as it
    // stands, until sink says no more. The piece after it is taken to start
    // a line.
    template <typename Sink>
    void CopyData(DataBlock block, Sink sink) {
        while (block.count > 0) {
            std::string_view piece;
            if (block.lines) {
                piece = Next();
                if (endedLine_) --block.count;
            } else {
                const auto want = static_cast<std::size_t>(std::min<unsigned long long>(block.count, kPieceSize));
                const std::size_t n = std::fread(buffer_, 1, want, in_);
                piece = std::string_view(buffer_, n);
                block.count -= n;
                endedLine_ = true;
            }
            if (piece.empty() || !sink(piece)) return;
        }
    }

    // The next line, or the one given back to be read again.
    std::string_view NextLine() {
        if (!reread_.data()) return Next();
        const std::string_view line = reread_;
        reread_ = {};
        return line;
    }

    // (The line stays in buffer_ until the next read.)
    void Reread(std::string_view line) { reread_ = line; }

    // The next piece of the job, a line end being LF, CR or CR LF; empty at
    // the end of the file.
    std::string_view Next() {
        startsLine_ = endedLine_;
        endedLine_ = false;
        std::size_t n = 0;
        while (n < kPieceSize - 1) {
            const int c = getc_unlocked(in_);
            if (c == EOF) break;
            buffer_[n++] = char(c);
            if (c == '\n' || c == '\r') {
                if (c == '\r') {
                    const int next = getc_unlocked(in_);
                    if (next == '\n')
                        buffer_[n++] = '\n';
                    else if (next != EOF)
                        ungetc(next, in_);
                }
                endedLine_ = true;
                break;
            }
        }
        return std::string_view(buffer_, n);
    }

    // The index of the feature not yet written whose keyword a
    // %%BeginFeature line names; the count of features for any other line.
    std::size_t OwnFeature(std::string_view line) const {
        constexpr std::string_view kBegin = "%%BeginFeature:";
        if (!StartsWith(line, kBegin)) return features_.size();
        line = WithoutLineEnd(line.substr(kBegin.size()));
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        if (line.empty() || line.front() != '*') return features_.size();
        line.remove_prefix(1);
        const std::string_view keyword = line.substr(0, line.find_first_of(" \t"));
        for (std::size_t i = 0; i < features_.size(); ++i)
            if (!written_[i] && host::EqualIgnoringCase(keyword, features_[i].keyword)) return i;
        return features_.size();
    }

    bool AllWritten() const { return std::find(written_.begin(), written_.end(), false) == written_.end(); }

    // The job's feature, from its %%BeginFeature line to its %%EndFeature
    // line, becomes the host's; the guard around it keeps its place. One
    // without %%EndFeature ends at its guard's close; without that, at the
    // next line that opens or ends a feature or ends the setup, and what it
    // held is the job's code, which is put back after the host's feature.
    bool ReplaceFeature(std::size_t i) {
        const bool guarded = !heldGuard_.empty();
        if (guarded) Own(kSaveStackDepths), Put(heldGuard_);
        heldGuard_.clear();
        written_[i] = true;
        if (!features_[i].write(out_)) return ok_ = false;
        atLineStart_ = true;
        std::string leftOut;
        bool ended = false;
        for (std::string_view line = Next(); !line.empty(); line = Next()) {
            if (startsLine_ && StartsWith(line, "%%EndFeature")) {
                ended = true;
                break;
            }
            if (startsLine_ && guarded && StartsWith(line, kCloseGuard)) {
                CloseGuard(line);
                return true;
            }
            if (startsLine_ && (StartsWith(line, "%%BeginFeature:") || StartsWith(line, "%%EndSetup") ||
                                EndsSetup(line) || WithoutLineEnd(line) == "[{")) {
                Put(leftOut);
                Reread(line);
                return true;
            }
            leftOut.append(line);
            if (leftOut.size() > kMaxHeldFeature) break;
        }
        if (!ended) {  // too long for a feature, or the file ended in it
            Put(leftOut);
            return true;
        }
        if (guarded) CloseGuard(Next());
        return true;
    }

    // The job's "} stopped cleartomark" after a feature of the host's, and
    // the stack depths brought back after it.
    void CloseGuard(std::string_view close) {
        Put(close);
        if (StartsWith(close, kCloseGuard) && endedLine_) Own(kRestoreStackDepths);
    }

    void FlushGuard() {
        Put(heldGuard_);
        heldGuard_.clear();
    }

    // The features not yet written, guarded, before %%EndSetup; with
    // %%EndSetup when the setup section has not ended, and in a section of
    // their own outside one.
    void WriteSection(bool beforeEndSetup, bool inSetup) {
        if (!beforeEndSetup && !inSetup) Own("%%BeginSetup\n");
        WriteRemaining();
        if (!beforeEndSetup) Own("%%EndSetup\n");
    }

    void WriteRemaining() {
        for (std::size_t i = 0; i < features_.size() && ok_; ++i)
            if (!written_[i]) WriteGuarded(i);
    }

    void WriteGuarded(std::size_t i) {
        written_[i] = true;
        Own(kSaveStackDepths);
        Put(kOpenGuard);
        if (!features_[i].write(out_)) ok_ = false;
        atLineStart_ = true;  // the writer ends its lines
        Put(kCloseGuard);
        Put("\n");
        Put(kRestoreStackDepths);
    }

    // The job's own text.
    void Put(std::string_view text) {
        if (text.empty()) return;
        if (std::fwrite(text.data(), 1, text.size(), out_) != text.size()) ok_ = false;
        atLineStart_ = text.back() == '\n' || text.back() == '\r';
    }

    // The filter's lines, which never join a line of the job that has no
    // line end.
    void Own(std::string_view text) {
        if (!atLineStart_) Put("\n");
        Put(text);
    }

    // The rest goes through as it is, in blocks.
    bool CopyRest() {
        FlushGuard();
        if (reread_.data() != nullptr) Put(NextLine());
        char block[64 * 1024];
        std::size_t n;
        while (ok_ && (n = std::fread(block, 1, sizeof block, in_)) > 0)
            if (std::fwrite(block, 1, n, out_) != n) ok_ = false;
        return Finish();
    }

    bool Finish() { return ok_ && std::ferror(in_) == 0 && std::fflush(out_) == 0; }

    std::FILE* in_;
    std::FILE* out_;
    std::span<const SetupFeature> features_;
    std::vector<bool> written_;
    char buffer_[kPieceSize];
    bool startsLine_ = true, endedLine_ = true, atLineStart_ = true;
    std::string heldGuard_;  // a "[{" line, or empty
    std::string held_;       // code held by HoldCode
    std::size_t heldGuardAt_ = std::string::npos;  // where a "[{" line ends held_
    std::string_view reread_;  // a line given back to be read again
    bool ok_ = true;
};

}  // namespace

bool CopyWithFeatures(std::FILE* in, std::FILE* out, std::span<const SetupFeature> features) {
    return FeatureCopier(in, out, features).Run();
}

}  // namespace ostrel41jobs
