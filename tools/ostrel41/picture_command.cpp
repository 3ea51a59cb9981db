// picture: an SVG picture of a device link as Little CMS runs it, of two
// links against each other, or of a link against what the printer makes of
// its VCD (the VCD's quantisation error), over a slice the user chooses.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "colour/channels.h"
#include "commands.h"
#include "link_file.h"
#include "numbers.h"
#include "output.h"
#include "paths.h"
#if defined(OSTREL41_LITTLE_CMS)
#include "colour/vcd_model.h"
#include "svg_picture.h"
#endif

namespace {

constexpr char kUsage[] = "usage: picture LINK [OTHER] [--vcd] [--slice IN,IN] [--at IN=V,...] -o FILE|-";

#if defined(OSTREL41_LITTLE_CMS)

// The words of a comma-separated list, empty ones kept for the caller to refuse.
std::vector<std::string> CommaSeparated(const std::string& text) {
    // Starting with one empty word makes the count one more than the commas: "C,M" gives two
    // words, "C," gives "C" and an empty one, and an empty text gives one empty word.
    std::vector<std::string> words(1);
    for (char c : text) {
        if (c == ',') {
            words.emplace_back();
        } else {
            words.back() += c;
        }
    }
    return words;
}

// Folds A to Z only, whatever the locale, and leaves other bytes as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The input a word names: a channel's name (letter case and a trailing '*'
// ignored: "l" for L*) or its number from 1. -1 when none.
int InputNamed(const std::string& word, const std::vector<std::string>& names) {
    // Both the word and the channel name pass through this, so "l", "L" and "L*" all become "l".
    auto plain = [](std::string text) {
        if (!text.empty() && text.back() == '*') text.pop_back();
        for (char& c : text) c = Lower(c);
        return text;
    };
    // Names are tried before numbers, so a channel whose name is itself a number would win over
    // the position.
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (!word.empty() && plain(word) == plain(names[k])) return int(k);
    }
    int number = 0;
    // With four inputs "4" gives index 3, while "0" and "5" fall through to -1.
    if (numbers::ReadInteger(word, &number) && number >= 1 && number <= int(names.size())) return number - 1;
    return -1;
}

// The slice from --slice and --at. kExitOk, or the usage error reported.
int SliceOf(const Options& o, const colour::LinkModel& link, picture::Slice* slice) {
    // Starts from the default slice, lets --slice replace its two directions, then lets --at set
    // the inputs held still. That order matters, since --at is checked against the directions
    // finally chosen. An option not given leaves the default as it is.
    const std::vector<std::string> names = colour::ChannelNames(link.InputSpace(), link.Inputs());
    const std::string channels = "the link's inputs are " + [&] {
        std::string text;
        for (std::size_t k = 0; k < names.size(); ++k) text += (k ? " " : "") + names[k];
        return text;
    }() + " (or their numbers from 1)";
    *slice = picture::DefaultSlice(link.Inputs());
    if (!o.slice.empty()) {
        if (link.Inputs() < 2) return Fail(kExitUsage, "--slice: the link has one input, which its picture runs along");
        const std::vector<std::string> words = CommaSeparated(o.slice);
        if (words.size() != 2) return Fail(kExitUsage, "--slice takes two inputs, as C,M: " + channels);
        const int down = InputNamed(words[0], names), across = InputNamed(words[1], names);
        // Both words are looked up before either is judged, and the first that names no input is
        // the one reported.
        for (const auto& [word, index] : {std::pair{words[0], down}, std::pair{words[1], across}}) {
            if (index < 0) return Fail(kExitUsage, "--slice: no input '" + DisplayText(word) + "': " + channels);
        }
        // Compared by index, so the same input given once by name and once by number, as "C,1"
        // where C is the first, is caught too.
        if (down == across) return Fail(kExitUsage, "--slice takes two different inputs");
        slice->down = down;
        slice->across = across;
    }
    if (o.at.empty()) return kExitOk;
    // Remembers which inputs --at has set, because a value alone cannot show it: a given 0 looks
    // like any other 0.
    std::vector<bool> set(names.size(), false);
    for (const std::string& word : CommaSeparated(o.at)) {
        const std::size_t eq = word.find('=');
        if (eq == std::string::npos)
            return Fail(kExitUsage, "--at takes IN=V pairs, as K=0.5 or K=50%, not '" + DisplayText(word) + "'");
        const int input = InputNamed(word.substr(0, eq), names);
        if (input < 0) return Fail(kExitUsage, "--at: no input '" + DisplayText(word.substr(0, eq)) + "': " + channels);
        // An input that varies over the picture has no fixed value to take.
        if (input == slice->down || input == slice->across)
            return Fail(kExitUsage, "--at: " + names[std::size_t(input)] + " is one of the slice's inputs");
        if (set[std::size_t(input)]) return Fail(kExitUsage, "--at: " + names[std::size_t(input)] + " is given twice");
        std::string value = word.substr(eq + 1);
        // The percent sign is taken off before the number is read and decides both the upper limit
        // and the scale: "50%" is read as 50, checked against 100 and stored as 0.5, while "50"
        // without the sign exceeds 1 and is refused.
        const bool percent = !value.empty() && value.back() == '%';
        if (percent) value.pop_back();
        double v = 0;
        // Digits and points only, which keeps out signs, exponents and spaces. That is why the
        // range check below needs no lower bound.
        const bool decimal = !value.empty() && value.find_first_not_of("0123456789.") == std::string::npos;
        if (!decimal || !numbers::ReadDecimal(value, &v) || v > (percent ? 100.0 : 1.0))
            return Fail(kExitUsage, "--at: " + names[std::size_t(input)] + " takes a value in 0..1 or 0%..100%, not '" +
                                        DisplayText(word.substr(eq + 1)) + "'");
        slice->at[std::size_t(input)] = percent ? v / 100.0 : v;
        set[std::size_t(input)] = true;
    }
    return kExitOk;
}

// The inputs of a point, "C 0.25 M 1 ..." for the text form.
std::string PointText(const std::vector<double>& at, const std::vector<std::string>& names) {
    std::string text;
    // Stops at the shorter of the two lists, so neither is read past its end.
    for (std::size_t k = 0; k < at.size() && k < names.size(); ++k)
        text += (k ? " " : "") + names[k] + " " + numbers::Fixed(at[k], 4);
    return text;
}

#endif

}  // namespace

// Writes the whole picture to a file or, for "-", to standard output, and reports a failure
// itself, so the caller only passes the exit code on.
int WritePicture(const std::string& svg, const std::string& target) {
    if (target == "-") return StandardOutput().Write(svg) ? kExitOk : Fail(kExitFailure, StandardOutput().error());
    host::OwnedFile f = host::OpenFile(target.c_str(), "wb");
    if (f == nullptr) return Fail(kExitFailure, "cannot write " + DisplayText(target) + ": " + std::strerror(errno));
    OutputStream file(std::move(f), DisplayText(target));
    // Finish is checked as well as Write, because buffered output can fail as late as the flush or
    // the close.
    if (!file.Write(svg) || !file.Finish()) return Fail(kExitFailure, file.error());
    return kExitOk;
}

// Refuses contradictory options before any file is opened, then loads the link, settles the slice,
// draws one of three pictures, writes it, and last reports what was found over the slice. A
// failure at any step returns its exit code at once, so a report is printed only for a picture
// that was written.
int PictureCommand(const Options& o, const Args& args) {
    if (args.empty() || args.size() > 2) return Fail(kExitUsage, kUsage);
    if (o.output.empty()) return Fail(kExitUsage, "picture writes to -o FILE, or -o - for standard output");
    if (o.output == "-" && o.json)
        return Fail(kExitUsage, "with -o - standard output carries the picture only: leave out --json");
    if (o.vcd && args.size() == 2)
        return Fail(kExitUsage, "--vcd compares the link with its own VCD: give one link, or two links without --vcd");
#if !defined(OSTREL41_LITTLE_CMS)
    return Fail(kExitFailure, "the picture is drawn through Little CMS, which this build of ostrel41 does not have");
#else
    LinkFile file;
    if (int r = file.Open(args[0]); r != kExitOk) return r;
    // The model is borrowed from the LinkFile, which therefore stays in scope until the end of the
    // command.
    const colour::LinkModel* link = nullptr;
    if (int r = file.Model(&link); r != kExitOk) return r;
    picture::Slice slice;
    if (int r = SliceOf(o, *link, &slice); r != kExitOk) return r;

    picture::Findings found;
    std::string svg, other;
    // Wraps a model as a plain function from inputs to outputs, the form the comparison takes for
    // either side. It captures the pointer only, so the model must outlive the drawing.
    auto runs = [](const colour::LinkModel* m) {
        return colour::Transform([m](std::span<const double> in) { return m->Evaluate(in); });
    };
    // Chosen by the first link's output space. It serves the second side too, since two links are
    // compared only when their output spaces agree.
    const colour::OutputDistance distance(link->OutputSpace());
    auto measure = [&distance](std::span<const double> a, std::span<const double> b) { return distance(a, b); };
    if (o.vcd) {
        std::unique_ptr<colour::VcdModel> vcd;
        if (int r = VcdModelOf(file, &vcd); r != kExitOk) return r;
        // The function below holds a bare pointer, which is good only while vcd lives, so the
        // picture is drawn inside this block.
        const colour::VcdModel* printer = vcd.get();
        svg = picture::ComparisonSvg(
            *link, FileNameOf(file.path()) + " against its VCD", {"the link: " + file.link().description, runs(link)},
            {"its VCD, by our model of the printer (Encode and Decode looked up, the table interpolated as Little CMS does)",
             [printer](std::span<const double> in) { return printer->Evaluate(in); }},
            measure, distance.unit(), slice, &found);
    } else if (args.size() == 2) {
        LinkFile second;
        if (int r = second.Open(args[1]); r != kExitOk) return r;
        const colour::LinkModel* b = nullptr;
        if (int r = second.Model(&b); r != kExitOk) return r;
        // The second LinkFile ends with this block, so its path is copied out for the report.
        other = second.path();
        // One slice is run through both links, and their results are measured against each other
        // channel by channel, so spaces and channel counts must agree on both sides. A CMYK to Lab
        // link cannot be set against an RGB to Lab one.
        if (b->InputSpace() != link->InputSpace() || b->OutputSpace() != link->OutputSpace() ||
            b->Inputs() != link->Inputs() || b->Outputs() != link->Outputs()) {
            auto shape = [](const colour::LinkModel& m) {
                return DisplayText(colour::SpaceName(m.InputSpace())) + " (" + std::to_string(m.Inputs()) + ") to " +
                       DisplayText(colour::SpaceName(m.OutputSpace())) + " (" + std::to_string(m.Outputs()) + ")";
            };
            return Fail(kExitFailure, "the links join different channels: " + DisplayText(file.path()) + " " +
                                          shape(*link) + ", " + DisplayText(second.path()) + " " + shape(*b));
        }
        // Two links of one description (a link and its edited copy) are
        // told apart in the legend by their file names.
        std::string legendA = file.link().description, legendB = second.link().description;
        if (legendA == legendB) {
            legendA += " (" + FileNameOf(file.path()) + ")";
            legendB += " (" + FileNameOf(second.path()) + ")";
        }
        svg = picture::ComparisonSvg(*link, FileNameOf(file.path()) + " against " + FileNameOf(second.path()),
                                     {legendA, runs(link)}, {legendB, runs(b)}, measure, distance.unit(), slice, &found);
    } else {
        // A single link has nothing to be measured against, so no distance is passed.
        svg = picture::LinkSvg(*link, file.link().description, slice, &found, CopyFactsOf(file));
    }
    if (int r = WritePicture(svg, o.output); r != kExitOk) return r;
    // Standard output already holds the SVG; a report after it would spoil the document.
    if (o.output == "-") return kExitOk;

    const std::vector<std::string> names = colour::ChannelNames(link->InputSpace(), link->Inputs());
    Json doc = {{"link", JsonText(file.path())}};
    if (!other.empty()) doc["other"] = JsonText(other);
    // There is no second file in this case, so a fixed word stands where a path would.
    if (o.vcd) doc["other"] = "VCD";
    doc["picture"] = JsonText(o.output);
    doc["bytes"] = uint64_t(svg.size());
    Json at = Json::object();
    for (std::size_t k = 0; k < names.size(); ++k) {
        // Only the inputs held still are listed. With a single input across is negative and
        // matches no index.
        if (int(k) != slice.down && int(k) != slice.across) at[JsonText(names[k])] = slice.at[k];
    }
    doc["slice"] = {{"down", JsonText(names[std::size_t(slice.down)])}};
    // A negative across means that the slice runs along one input only.
    if (slice.across >= 0) doc["slice"]["across"] = JsonText(names[std::size_t(slice.across)]);
    if (!at.empty()) doc["slice"]["at"] = at;
    doc["slice"]["points_a_side"] = found.side;
    if (found.difference) {
        // Rounded as the text shows them; the point exact, for apply.
        doc["difference"] = {{"unit", found.unit},
                             {"largest", numbers::Rounded(found.largest, 6)},
                             {"mean", numbers::Rounded(found.mean, 6)},
                             {"worst_at", found.worstAt}};
    }
    // Rounded to a tenth of a percent: 287.349 becomes 2873.49, then 2873, then 287.3. The point
    // itself is left unrounded.
    if (found.ink) doc["most_ink"] = {{"percent", std::round(found.mostInk * 10) / 10}, {"at", found.mostInkAt}};
    OutputStream& out = StandardOutput();
    if (o.json) {
        out.Write(JsonLine(doc) + "\n");
        return kExitOk;
    }
    out.Print("picture      %s (%zu bytes)\n", DisplayText(o.output).c_str(), svg.size());
    // With one input the line reads "K across", although its index is held in down; with two it
    // reads "C down, M across".
    std::string sliceText = names[std::size_t(slice.down)] + (slice.across >= 0 ? " down, " + names[std::size_t(slice.across)] + " across" : " across");
    // Reads the held inputs back from the JSON object, so the text and JSON forms list the same
    // ones.
    for (const auto& [name, value] : at.items()) sliceText += ", " + DisplayText(name) + " at " + numbers::Fixed(value.get<double>(), 4);
    out.Print("slice        %s (%d points a side)\n", DisplayText(sliceText).c_str(), found.side);
    if (found.difference) {
        out.Print("difference   largest %.6f %s at %s, mean %.6f, over the slice\n", found.largest, found.unit.c_str(),
                  DisplayText(PointText(found.worstAt, names)).c_str(), found.mean);
    }
    if (found.ink)
        out.Print("most ink     %.1f %% at %s, over the slice\n", found.mostInk,
                  DisplayText(PointText(found.mostInkAt, names)).c_str());
    return kExitOk;
#endif
}
