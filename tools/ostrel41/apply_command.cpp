// apply: what a device link does to colours, evaluated from its lut16 table
// by the shared evaluator: values from the command line, or one line of
// values per line of standard input.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "colour/channels.h"
#include "colour/lut16_eval.h"
#include "commands.h"
#include "link_file.h"
#include "numbers.h"
#include "output.h"
#include "stop_signals.h"

namespace {

constexpr char kUsage[] = "usage: apply LINK VALUE...|-";
// A line of standard input holds one value per input channel (15 at most):
// a longer line is refused before it is kept whole.
constexpr std::size_t kMaxLineBytes = 4096;
// How much of a word a message quotes.
constexpr std::size_t kQuotedBytes = 32;

// The word as a message quotes it: its beginning only, when it is long.
std::string Quoted(const std::string& word) {
    if (word.size() <= kQuotedBytes) return DisplayText(word);
    return DisplayText(word.substr(0, kQuotedBytes)) + "... (" + std::to_string(word.size()) + " bytes)";
}

// One value: a decimal number in 0..1. Empty when it is one, else what is wrong.
std::string ParseValue(const std::string& text, double* value) {
    const bool decimal = !text.empty() && text.find_first_not_of("0123456789.+-eE") == std::string::npos;
    if (!decimal || !numbers::ReadDecimal(text, value) || !std::isfinite(*value))
        return "'" + Quoted(text) + "' is not a number";
    if (*value < 0.0 || *value > 1.0) return "the value " + Quoted(text) + " is outside 0..1";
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

class Applier {
public:
    Applier(const colour::Lut16Evaluator& link, bool json) : link_(link), json_(json) {
        names_ = colour::ChannelNames(link.Table().inputSpace, link.Inputs());
    }

    // The values of words, or what is wrong with them.
    std::string Parse(const std::vector<std::string>& words, std::vector<double>* values) const {
        values->assign(words.size(), 0.0);
        for (std::size_t k = 0; k < words.size(); ++k) {
            if (std::string problem = ParseValue(words[k], &(*values)[k]); !problem.empty()) return problem;
        }
        if (words.size() != std::size_t(link_.Inputs()))
            return "the link takes " + std::to_string(link_.Inputs()) + " value" + (link_.Inputs() == 1 ? "" : "s") +
                   " (" + Join(names_) + "), not " + std::to_string(words.size());
        return "";
    }

    void Print(const std::vector<double>& in) const {
        const std::vector<double> out = link_.Evaluate(in);
        std::string line;
        if (json_) {
            line = "{\"input\": [" + List(in, General9, ", ") + "], \"output\": [" + List(out, Fixed6, ", ") + "]}\n";
        } else {
            line = List(out, Fixed6, " ") + "\n";
        }
        StandardOutput().Write(line);
    }

private:
    static std::string General9(double v) { return numbers::General(v, 9); }
    static std::string Fixed6(double v) { return numbers::Fixed(v, 6); }
    static std::string List(const std::vector<double>& values, std::string (*format)(double), const char* separator) {
        std::string text;
        for (std::size_t k = 0; k < values.size(); ++k) text += (k ? separator : "") + format(values[k]);
        return text;
    }

    const colour::Lut16Evaluator& link_;
    bool json_;
    std::vector<std::string> names_;
};

}  // namespace

int ApplyCommand(const Options& o, const Args& args) {
    if (args.size() < 2) return Fail(kExitUsage, std::string(kUsage) + " (one value per input channel, or - to read lines)");
    const bool lines = args.size() == 2 && args[1] == "-";
    // Values that are no numbers are refused before the link is read.
    std::vector<double> values;
    const std::vector<std::string> given(args.begin() + 1, args.end());
    if (!lines) {
        for (const std::string& word : given) {
            double v = 0;
            if (std::string problem = ParseValue(word, &v); !problem.empty()) return Fail(kExitUsage, problem);
        }
    }

    LinkFile file;
    if (int r = file.Open(args[0]); r != kExitOk) return r;
    colour::Lut16Table table;
    if (int r = file.ReadTable(&table); r != kExitOk) return r;
    const colour::Lut16Evaluator link(std::move(table));
    const Applier applier(link, o.json);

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
}
