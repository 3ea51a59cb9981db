// apply: what a device link does to colours, as Little CMS runs the link, or
// with --vcd what the printer makes of the link's VCD (our model of it):
// values from the command line, or one line of values per line of standard
// input. apply --vcd without values measures the VCD against the link.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "colour/channels.h"
#include "commands.h"
#include "link_file.h"
#include "numbers.h"
#include "output.h"
#include "stop_signals.h"

#if defined(OSTREL41_LITTLE_CMS)
#include "colour/vcd_model.h"
#endif

namespace {

constexpr char kUsage[] = "usage: apply [--vcd] [--scale N] LINK VALUE...|-";
// A line of standard input holds one value per input channel (15 at most):
// a longer line is refused before it is kept whole.
constexpr std::size_t kMaxLineBytes = 4096;

#if defined(OSTREL41_LITTLE_CMS)

// How much of a word a message quotes.
constexpr std::size_t kQuotedBytes = 32;

// The word as a message quotes it: its beginning only, when it is long.
std::string Quoted(const std::string& word) {
    if (word.size() <= kQuotedBytes) return DisplayText(word);
    return DisplayText(word.substr(0, kQuotedBytes)) + "... (" + std::to_string(word.size()) + " bytes)";
}

// One value: a decimal number in 0..scale, taken to 0..1. Empty when it is
// one, else what is wrong.
std::string ParseValue(const std::string& text, double* value, double scale) {
    const bool decimal = !text.empty() && text.find_first_not_of("0123456789.+-eE") == std::string::npos;
    if (!decimal || !numbers::ReadDecimal(text, value) || !std::isfinite(*value))
        return "'" + Quoted(text) + "' is not a number";
    if (*value < 0.0 || *value > scale)
        return "the value " + Quoted(text) + " is outside 0.." + std::to_string(int(scale));
    *value /= scale;
    return "";
}

enum class LineRead { kLine, kEnd, kTooLong, kFailed };

// The next line of in without its line feed, kept only up to limit bytes.
LineRead ReadBoundedLine(std::FILE* in, std::size_t limit, std::string* line) {
    line->clear();
    for (int c; (c = std::getc(in)) != EOF;) {
        if (c == '\n') return LineRead::kLine;
        if (line->size() == limit) return LineRead::kTooLong;
        line->push_back(char(c));
    }
    if (std::ferror(in)) return LineRead::kFailed;
    return line->empty() ? LineRead::kEnd : LineRead::kLine;
}

// The values of one line: separated by blanks, tabs or commas.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line + " ") {
        if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

std::string Join(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : " ") + n;
    return text;
}

// Differences and outputs with the six decimals the text shows them with.
constexpr int kDecimals = 6;

Json Numbers(const std::vector<double>& values, bool round) {
    Json list = Json::array();
    for (double v : values) list.push_back(round ? numbers::Rounded(v, kDecimals) : v);
    return list;
}

// The values with a fixed number of decimals, whatever the locale.
std::string List(const std::vector<double>& values, int decimals, const char* separator) {
    std::string text;
    for (std::size_t k = 0; k < values.size(); ++k) text += (k ? separator : "") + numbers::Fixed(values[k], decimals);
    return text;
}

// Lab output as transicc prints it: L* 0..100, a* and b* -128..+127, with
// four decimals; the link's values are version 2 Lab (L* 100 at 0xFF00).
constexpr int kLabDecimals = 4;
std::vector<double> LabValues(const std::vector<double>& encoded) {
    std::vector<double> lab = encoded;
    for (std::size_t k = 0; k < lab.size(); ++k)
        lab[k] = k == 0 ? lab[k] / colour::kV2PerV4 * 100.0 : lab[k] / colour::kV2PerV4 * 255.0 - 128.0;
    return lab;
}

class Applier {
public:
    // vcd: the printer's model of the link's VCD, answered instead of the link.
    Applier(const colour::LinkModel& link, const colour::VcdModel* vcd, bool json, double scale)
        : link_(link), vcd_(vcd), json_(json), scale_(scale), distance_(link.OutputSpace()) {
        names_ = colour::ChannelNames(link.InputSpace(), link.Inputs());
        lab_ = link.OutputSpace() == colour::kLabSpace && link.Outputs() == 3;
    }

    // The values of words, or what is wrong with them.
    std::string Parse(const std::vector<std::string>& words, std::vector<double>* values) const {
        values->assign(words.size(), 0.0);
        for (std::size_t k = 0; k < words.size(); ++k) {
            if (std::string problem = ParseValue(words[k], &(*values)[k], scale_); !problem.empty()) return problem;
        }
        if (words.size() != std::size_t(link_.Inputs()))
            return "the link takes " + std::to_string(link_.Inputs()) + " value" + (link_.Inputs() == 1 ? "" : "s") +
                   " (" + Join(names_) + "), not " + std::to_string(words.size());
        return "";
    }

    void Print(const std::vector<double>& in) const {
        const std::vector<double> linkOut = link_.Evaluate(in);
        const std::vector<double> out = vcd_ != nullptr ? vcd_->Evaluate(in) : linkOut;
        if (!json_) {
            StandardOutput().Write((lab_ ? List(LabValues(out), kLabDecimals, " ") : List(out, 6, " ")) + "\n");
            return;
        }
        std::vector<double> given = in;
        for (double& v : given) v *= scale_;
        Json line = {{"input", Numbers(given, false)}, {"output", Output(out)}};
        if (lab_) line["output_units"] = "L*a*b*";
        if (vcd_ != nullptr) {
            line["link_output"] = Output(linkOut);
            line["difference"] = numbers::Rounded(distance_(linkOut, out), kDecimals);
            line["unit"] = distance_.unit();
        }
        StandardOutput().Write(JsonLine(line) + "\n");
    }

private:
    // Output values as the text shows them.
    Json Output(const std::vector<double>& out) const {
        if (!lab_) return Numbers(out, true);
        Json list = Json::array();
        for (double v : LabValues(out)) list.push_back(numbers::Rounded(v, kLabDecimals));
        return list;
    }

    const colour::LinkModel& link_;
    const colour::VcdModel* vcd_;
    bool json_;
    bool lab_ = false;  // Lab output, shown in L*a*b*
    double scale_;
    colour::OutputDistance distance_;
    std::vector<std::string> names_;
};

// The VCD against the link, over the grid and random points.
int CompareVcd(LinkFile& file, const colour::LinkModel& link, const colour::VcdModel& vcd, bool json) {
    const colour::VcdDifference d = colour::CompareWithVcd(link, vcd, file.link().info.gridPoints);
    OutputStream& out = StandardOutput();
    if (json) {
        auto part = [](const colour::Difference& x) {
            return Json{{"largest", numbers::Rounded(x.largest, kDecimals)}, {"mean", numbers::Rounded(x.mean, kDecimals)},
                        {"worst_at", Numbers(x.worstAt, false)},
                        {"points", x.points}};
        };
        out.Write(JsonLine(Json{{"link", JsonText(file.path())}, {"unit", d.unit}, {"grid", part(d.grid)},
                                {"random", part(d.random)}}) + "\n");
        return kExitOk;
    }
    out.Print("link     %s\n", DisplayText(file.path()).c_str());
    out.Print("the VCD against the link, in %s%s\n", d.unit.c_str(),
              d.unit == "dE2000" ? "" : " (the largest channel difference, 0..1)");
    const std::string names = Join(colour::ChannelNames(link.InputSpace(), link.Inputs()));
    for (const auto& [what, x] : {std::pair{"grid", &d.grid}, std::pair{"random", &d.random}}) {
        out.Print("%-8s largest %.6f at %s (%s), mean %.6f, over %llu points\n", what, x->largest,
                  List(x->worstAt, 4, " ").c_str(), names.c_str(), x->mean, static_cast<unsigned long long>(x->points));
    }
    return kExitOk;
}
#endif

}  // namespace

int ApplyCommand(const Options& o, const Args& args) {
    if (args.size() < 1 || (args.size() < 2 && !o.vcd))
        return Fail(kExitUsage, std::string(kUsage) + " (one value per input channel, or - to read lines)");
#if !defined(OSTREL41_LITTLE_CMS)
    return Fail(kExitFailure, "apply runs links through Little CMS, which this build of ostrel41 does not have");
#else
    const bool lines = args.size() == 2 && args[1] == "-";
    // Values that are no numbers are refused before the link is read.
    std::vector<double> values;
    const std::vector<std::string> given(args.begin() + 1, args.end());
    if (!lines) {
        for (const std::string& word : given) {
            double v = 0;
            if (std::string problem = ParseValue(word, &v, o.scale); !problem.empty()) return Fail(kExitUsage, problem);
        }
    }

    LinkFile file;
    if (int r = file.Open(args[0]); r != kExitOk) return r;
    const colour::LinkModel* link = nullptr;
    if (int r = file.Model(&link); r != kExitOk) return r;
    std::unique_ptr<colour::VcdModel> vcd;
    if (o.vcd) {
        if (int r = VcdModelOf(file, &vcd); r != kExitOk) return r;
        if (given.empty()) return CompareVcd(file, *link, *vcd, o.json);
    }
    const Applier applier(*link, vcd.get(), o.json, o.scale);

    if (!lines) {
        if (std::string problem = applier.Parse(given, &values); !problem.empty()) return Fail(kExitUsage, problem);
        applier.Print(values);
        return kExitOk;
    }
    // One answer per line; a blank line gets none. A line that is not the
    // link's values stops the run: what follows could not be matched up.
    std::string line;
    for (uint64_t number = 1; StandardOutput().ok() && !host::Stopped(); ++number) {
        const LineRead read = ReadBoundedLine(stdin, kMaxLineBytes, &line);
        if (read == LineRead::kEnd) break;
        const std::string where = "standard input, line " + std::to_string(number) + ": ";
        if (read == LineRead::kTooLong)
            return Fail(kExitFailure, where + "longer than " + std::to_string(kMaxLineBytes) + " bytes");
        if (read == LineRead::kFailed) return Fail(kExitFailure, "cannot read standard input");
        const std::vector<std::string> words = Words(line);
        if (words.empty()) continue;
        if (std::string problem = applier.Parse(words, &values); !problem.empty()) return Fail(kExitFailure, where + problem);
        applier.Print(values);
    }
    return kExitOk;
#endif
}
