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

class FeatureCopier {
public:
    FeatureCopier(std::FILE* in, std::FILE* out, std::span<const SetupFeature> features)
        : in_(in), out_(out), features_(features), written_(features.size(), false) {}

    bool Run() {
        std::string_view line = Next();
        if (!StartsWith(line, "%!PS-Adobe-")) {  // no DSC: after the first line, if it is PostScript's
            if (StartsWith(line, "%!")) Put(line), line = {};
            WriteRemaining();
            Put(line);
            return CopyRest();
        }
        Put(line);
        bool inSetup = false;
        for (line = Next(); !line.empty(); line = Next()) {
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
            FlushGuard();
            if (StartsWith(line, "%%BeginSetup")) inSetup = true;
            if (StartsWith(line, "%%EndSetup") || EndsSetup(line)) {
                WriteSection(inSetup && StartsWith(line, "%%EndSetup"), inSetup);
                Put(line);
                return CopyRest();
            }
            Put(line);
        }
        FlushGuard();
        WriteSection(false, inSetup);  // a job that ends before its first page
        return Finish();
    }

private:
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
    // line, becomes the host's; the guard around it keeps its place.
    bool ReplaceFeature(std::size_t i) {
        const bool guarded = !heldGuard_.empty();
        if (guarded) Own(kSaveStackDepths), Put(heldGuard_);
        heldGuard_.clear();
        written_[i] = true;
        if (!features_[i].write(out_)) return ok_ = false;
        atLineStart_ = true;
        for (std::string_view line = Next(); !line.empty(); line = Next())
            if (startsLine_ && StartsWith(line, "%%EndFeature")) break;
        if (!guarded) return true;
        const std::string_view close = Next();
        Put(close);
        if (StartsWith(close, kCloseGuard) && endedLine_) Own(kRestoreStackDepths);
        return true;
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
    bool ok_ = true;
};

}  // namespace

bool CopyWithFeatures(std::FILE* in, std::FILE* out, std::span<const SetupFeature> features) {
    return FeatureCopier(in, out, features).Run();
}

}  // namespace ostrel41jobs
