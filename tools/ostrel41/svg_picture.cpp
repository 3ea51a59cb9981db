/*
 * Builds standalone SVG pictures as strings, one showing a colour link's curves, ramps and slice
 * maps, the other comparing two transforms. Both entry points gather names, print a heading, then
 * let each panel append markup to a shared Svg buffer. A running y coordinate passes through the
 * panels, each moving it below what it drew, so their order fixes the layout. Slices are sampled
 * once into SliceSamples, and the maps colour their cells by point index. Gradients must be
 * defined under the ids that the scale bars name. Measured extremes go back to the caller through
 * Findings.
 */
#include "svg_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "colour/channels.h"
#include "numbers.h"
#include "utf8_text.h"

namespace picture {

namespace {

using colour::Rgb;

// ---- Text -------------------------------------------------------------------

constexpr uint32_t kReplacement = 0xFFFD;

// Besides the block at U+FDD0, the last two code points of each plane count: masking with 0xFFFE
// drops the plane and the lowest bit, so 0x1FFFE and 0x1FFFF both give 0xFFFE.
bool Noncharacter(uint32_t cp) { return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE; }

// The text with every character XML cannot carry replaced, and runs of
// blanks made one, none at either end.
std::string Cleaned(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        uint32_t cp = 0;
        std::size_t length = utf8::SequenceAt(text, at, &cp);
        // A length of 0 marks bytes that do not decode. One byte is consumed and becomes one
        // U+FFFD, which also guarantees that the loop advances.
        if (length == 0) {
            cp = kReplacement;
            length = 1;
        }
        // Must come before the control character test, which would otherwise turn tabs and line
        // ends into replacement characters instead of blanks.
        if (cp == '\t' || cp == '\n' || cp == '\r') cp = ' ';
        if (cp < 0x20 && cp != ' ') cp = kReplacement;
        if ((cp >= 0x7F && cp <= 0x9F) || Noncharacter(cp)) cp = kReplacement;
        at += length;
        // Drops leading and repeated blanks. Looking at the last byte is enough, since the bytes
        // of a multi-byte UTF-8 sequence are all 0x80 or above and cannot equal a space.
        if (cp == ' ' && (out.empty() || out.back() == ' ')) continue;
        utf8::Append(out, cp);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// ---- The SVG writer ---------------------------------------------------------

std::string Num(double v) {
    // Rounds to one decimal and drops a trailing ".0" to keep the markup short: 12.34 gives "12.3"
    // and 12.0 gives "12". Whatever goes through here, coordinates and widths included, is precise
    // to a tenth only.
    std::string s = numbers::Fixed(v, 1);
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    // A tiny negative value can round to "-0.0" and be cut to "-0", which is written as plain "0".
    return s == "-0" ? "0" : s;
}

// The buffer holds exactly '#', six digits and the terminator. Masking keeps each channel to two
// digits, so a value outside 0..255 wraps round instead of being clamped; callers should pass
// channels already in range.
std::string Hex(Rgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r & 0xFF, c.g & 0xFF, c.b & 0xFF);
    return text;
}

// Collects the body of the document as text, in painting order: later elements cover earlier ones.
// Only titles and text content are escaped here. Class names, extra attributes, styles, colours
// and Raw text go in as given, so they must already be valid markup. Nothing checks nesting, so
// each Open needs its Close.
class Svg {
public:
    void Open(const std::string& cls, const std::string& title, const std::string& extra = "") {
        text_ += "<g class=\"" + cls + "\"" + extra + ">\n<title>" + XmlEscaped(title) + "</title>\n";
    }
    void Close() { text_ += "</g>\n"; }
    // The y coordinate is the text's baseline, not its top. The style is a run of complete
    // attributes such as font-size="8", not CSS. The anchor is written only when it differs from
    // SVG's default, "start".
    void Text(double x, double y, const std::string& content, const std::string& style = "", const char* anchor = "start") {
        text_ += "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\"";
        if (std::string(anchor) != "start") text_ += std::string(" text-anchor=\"") + anchor + "\"";
        if (!style.empty()) text_ += " " + style;
        text_ += ">" + XmlEscaped(content) + "</text>\n";
    }
    void Rect(double x, double y, double w, double h, const std::string& fill, const std::string& stroke = "none") {
        text_ += "<rect x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" width=\"" + Num(w) + "\" height=\"" + Num(h) +
                 "\" fill=\"" + fill + "\"" + (stroke == "none" ? "" : " stroke=\"" + stroke + "\"") + "/>\n";
    }
    void Line(double x1, double y1, double x2, double y2, const std::string& stroke, double width = 1) {
        text_ += "<line x1=\"" + Num(x1) + "\" y1=\"" + Num(y1) + "\" x2=\"" + Num(x2) + "\" y2=\"" + Num(y2) +
                 "\" stroke=\"" + stroke + "\" stroke-width=\"" + Num(width) + "\"/>\n";
    }
    void Raw(const std::string& text) { text_ += text; }
    // Wraps the collected body without changing it. The root element sets font, size 12 and a dark
    // fill that all children inherit, which is why unfilled shapes have to say fill="none". The
    // white rectangle comes first so that it lies behind everything.
    std::string Finish(int width, int height) const {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
               std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
               std::to_string(width) + " " + std::to_string(height) +
               "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" font-size=\"12\" fill=\"#222\">\n"
               "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n" +
               text_ + "</svg>\n";
    }

private:
    std::string text_;
};

// ---- Plots ------------------------------------------------------------------

constexpr int kWidth = 1040;
constexpr int kMargin = 28;
constexpr int kAxisRoom = 34;        // left of a plot: its tick labels and axis name
constexpr int kCurveSamples = 257;   // the most points a curve is drawn through
constexpr int kRampSteps = 33;
// On the 226 px high curve plots this is about 1.4 px, and on the 104 px high ramps about 0.6 px,
// less than the width of the strokes.
constexpr double kCoincide = 0.006;  // curves closer than this (in 0..1) are drawn as one

const char kMuted[] = "fill=\"#666\"";

// A plot area in pixels. X and Y map 0..1 into it, with Y flipped because SVG's y grows downwards:
// with y 50 and h 100, Y(0) is 150 and Y(1) is 50.
struct Box {
    double x, y, w, h;
    double X(double v) const { return x + w * v; }
    double Y(double v) const { return y + h - h * v; }
};

// A frame with grid lines and tick labels 0, 25, 50, 75, 100 (percent) on both axes.
void Axes(Svg& svg, const Box& b, const std::string& xName, const std::string& yName, int fontSize) {
    const std::string small = "font-size=\"" + std::to_string(fontSize) + "\" fill=\"#555\"";
    for (int t = 0; t <= 4; ++t) {
        const double v = t / 4.0;
        // Grid lines are drawn at 25, 50 and 75 only, because the frame drawn after the loop
        // supplies those at 0 and 100.
        if (t > 0 && t < 4) {
            svg.Line(b.X(v), b.y, b.X(v), b.y + b.h, "#e4e4e4");
            svg.Line(b.x, b.Y(v), b.x + b.w, b.Y(v), "#e4e4e4");
        }
        svg.Text(b.X(v), b.y + b.h + fontSize + 2, std::to_string(25 * t), small, "middle");
        svg.Text(b.x - 4, b.Y(v) + fontSize / 2.0 - 1, std::to_string(25 * t), small, "end");
    }
    svg.Rect(b.x, b.y, b.w, b.h, "none", "#999");
    if (!xName.empty()) svg.Text(b.x + b.w, b.y + b.h + 2 * fontSize + 4, xName, small, "end");
    if (!yName.empty()) {
        // The rotation happens about the translated point, so the name reads upwards, centred on
        // the plot's height. At 26 px left of the frame it stays within kAxisRoom.
        svg.Raw("<text transform=\"translate(" + Num(b.x - 26) + "," + Num(b.y + b.h / 2) +
                ") rotate(-90)\" text-anchor=\"middle\" " + small + ">" + XmlEscaped(yName) + "</text>\n");
    }
}

// One named, coloured curve. Legend uses the name and colour only, so y may be empty there. Series
// handed to Curves together must have equally many samples, because they are compared index by
// index.
struct Series {
    std::string name;
    Rgb colour;
    std::vector<double> y;  // 0..1 at evenly spaced x from 0 to 1
};

// The series as lines. Where a curve runs along earlier ones it is drawn
// dashed, each of the coinciding curves in its own part of the dash period,
// so that every colour stays visible.
void Curves(Svg& svg, const Box& b, const std::vector<Series>& series, const std::string& cls, double width) {
    for (std::size_t k = 0; k < series.size(); ++k) {
        const std::vector<double>& y = series[k].y;
        const std::size_t points = y.size();
        // A curve needs two points to have a segment. Leaving here also keeps points - 1 from
        // wrapping round to a huge size when y is empty.
        if (points < 2) continue;
        // For each segment: how many curves share it, and this one's rank among them.
        std::vector<std::pair<int, int>> share(points - 1);
        for (std::size_t s = 0; s + 1 < points; ++s) {
            int count = 0, rank = 0;
            for (std::size_t j = 0; j < series.size(); ++j) {
                // Both ends of the segment must be close, so curves that merely cross at one
                // sample do not count as coinciding. The curve matches itself, which makes count
                // at least 1, and at least 2 wherever rank is above 0.
                const bool along = std::fabs(series[j].y[s] - y[s]) < kCoincide &&
                                   std::fabs(series[j].y[s + 1] - y[s + 1]) < kCoincide;
                if (!along) continue;
                ++count;
                if (j < k) ++rank;
            }
            share[s] = {count, rank};
        }
        svg.Open(cls, series[k].name);
        for (std::size_t s = 0; s + 1 < points;) {
            // Extends the run over neighbouring segments with the same count and rank, so that one
            // path carries one dash pattern. Segments s to e - 1 use points s to e.
            std::size_t e = s + 1;
            while (e + 1 < points && share[e] == share[s]) ++e;
            std::string d;
            for (std::size_t p = s; p <= e; ++p) {
                const double x = double(p) / double(points - 1);
                // Clamping affects the drawing only: values outside 0..1 run along the frame,
                // while the coincidence test above saw them unclamped.
                d += (p == s ? "M" : " ") + Num(b.X(x)) + "," + Num(b.Y(std::clamp(y[p], 0.0, 1.0)));
            }
            const auto [count, rank] = share[s];
            std::string dash;
            // The first curve of a group stays solid and the later ones are laid over it. With
            // three curves the dash is 5 and the gap 10, a period of 15. Rank 1 has offset 10 and
            // paints 5 to 10 of each period, rank 2 has offset 5 and paints 10 to 15, and the
            // solid curve shows through from 0 to 5.
            if (rank > 0) {
                const double dashLength = 5;
                dash = " stroke-dasharray=\"" + Num(dashLength) + " " + Num(dashLength * (count - 1)) +
                       "\" stroke-dashoffset=\"" + Num(dashLength * (count - rank)) + "\"";
            }
            // A dashed curve is slightly wider, so that it covers the edges of the solid one
            // beneath it.
            svg.Raw("<path d=\"" + d + "\" fill=\"none\" stroke=\"" + Hex(series[k].colour) + "\" stroke-width=\"" +
                    Num(rank > 0 ? width + 0.6 : width) + "\"" + dash + "/>\n");
            // The next path starts at the point where this one ended, which leaves no gap between
            // differently dashed runs.
            s = e;
        }
        svg.Close();
    }
}

// Names with their colours, in a column (rows of 15 px) or a row.
void Legend(Svg& svg, double x, double y, const std::vector<Series>& series, bool column) {
    svg.Open("legend", "legend");
    double at = 0;
    for (const Series& s : series) {
        const double lx = column ? x : x + at, ly = column ? y + at : y;
        svg.Line(lx, ly - 4, lx + 18, ly - 4, Hex(s.colour), 3);
        svg.Text(lx + 22, ly, s.name);
        // In a row, the step is estimated at 8 px per byte of the name plus 30 for the line sample
        // and spacing: a name of 4 bytes takes 62 px. Text is not measured, so a much wider font
        // would need a larger figure.
        at += column ? 15 : 30 + 8.0 * double(s.name.size());
    }
    svg.Close();
}

// The separator goes in only once the result has some text, so there is none at the front, and an
// empty list gives an empty string.
std::string JoinNames(const std::vector<std::string>& names, const char* separator) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : separator) + n;
    return text;
}

// A value of 0..1 in percent, with a decimal only where it has one.
std::string Percent(double v) { return Num(100.0 * v); }

// The inputs of a point, as "C 25 M 100 Y 0 K 0" (percent).
std::string PointText(const std::vector<double>& at, const std::vector<std::string>& names) {
    // Stops at the shorter of the two lists, so a point without enough names is shown in part
    // instead of reading past the end.
    std::string text;
    for (std::size_t k = 0; k < at.size() && k < names.size(); ++k)
        text += (text.empty() ? "" : " ") + names[k] + " " + Percent(at[k]);
    return text;
}

// ---- Slices -----------------------------------------------------------------

constexpr int kMaxSliceSide = 33;        // points along a slice's side at most
constexpr int kSliceCellBudget = 8192;   // cells of all channels' slices together, past 4 channels

// The slice's points along each side: the link's grid points (33 where it
// has none, or more), fewer when many output channels each get a slice.
int SliceSide(int grid, int outputs, bool perChannel) {
    // A grid of 0 or 1 gives no usable spacing, so it falls back to the maximum. The result is
    // never below 2, which SampleSlice needs because it divides by side - 1.
    int side = grid > 1 ? std::min(grid, kMaxSliceSide) : kMaxSliceSide;
    // Shares the cell budget among the outputs, since the cell count of the picture grows with
    // outputs times side squared. For 15 outputs the square root of 8192 / 15 is about 23.4, so a
    // side is at most 23 and all maps together have 7935 cells.
    if (perChannel && outputs > 4) side = std::min(side, std::max(2, int(std::sqrt(double(kSliceCellBudget) / outputs))));
    return side;
}

// The transform's inputs and outputs over a slice, row by row: the down
// input from 0 at the top, the across input from 0 at the left.
struct SliceSamples {
    int side = 0;
    bool strip = false;  // one input: a single row, the input across
    // Parallel lists: in[p] and out[p] belong to the same point, with p = row * Columns() +
    // column. CellMap and the colouring callbacks rely on this order.
    std::vector<std::vector<double>> in, out;
    std::size_t Columns() const { return std::size_t(side); }
    std::size_t Rows() const { return strip ? 1 : std::size_t(side); }
};

// Each point starts as a copy of slice.at, and only the varied inputs are overwritten, so the
// others keep their fixed values. The slice's down input, and its across input unless negative,
// must be valid indexes into slice.at, and side must be at least 2. With 33 points, column 16
// gives exactly 0.5.
SliceSamples SampleSlice(const Slice& slice, int side, const colour::Transform& transform) {
    SliceSamples s;
    s.side = side;
    s.strip = slice.across < 0;
    for (std::size_t row = 0; row < s.Rows(); ++row) {
        for (std::size_t column = 0; column < s.Columns(); ++column) {
            std::vector<double> in = slice.at;
            const double x = double(column) / double(side - 1), y = double(row) / double(side - 1);
            if (s.strip) {
                in[std::size_t(slice.down)] = x;
            } else {
                in[std::size_t(slice.down)] = y;
                in[std::size_t(slice.across)] = x;
            }
            // The transform has to run before the next line moves the input vector away.
            s.out.push_back(transform(in));
            s.in.push_back(std::move(in));
        }
    }
    return s;
}

// "C down, M across; Y at 0 %, K at 50 %", or "C across" for a strip.
std::string SliceText(const Slice& slice, const std::vector<std::string>& names) {
    std::string text = slice.across < 0
                           ? names[std::size_t(slice.down)] + " across"
                           : names[std::size_t(slice.down)] + " down, " + names[std::size_t(slice.across)] + " across";
    std::string rest;
    for (std::size_t k = 0; k < slice.at.size() && k < names.size(); ++k) {
        // The varied inputs are named already, so only the fixed ones are listed. For a strip,
        // across is negative and matches no index.
        if (int(k) == slice.down || int(k) == slice.across) continue;
        rest += (rest.empty() ? "" : ", ") + names[k] + " at " + Percent(slice.at[k]) + " %";
    }
    return rest.empty() ? text : text + "; " + rest;
}

// A map of the slice, one cell per point in fill(point)'s colour, framed,
// with the inputs' tick labels: down the rows, across the columns.
void CellMap(Svg& svg, const Box& b, const SliceSamples& s, const Slice& slice, const std::vector<std::string>& names,
             const std::function<Rgb(std::size_t)>& fill) {
    // One scale serves both directions, so the box must be square for the map to fill it. The
    // scale is written with six decimals instead of through Num, because its error is multiplied
    // by the number of cells: for 33 cells in 160 px, 4.8 would give 158.4 px, while 4.848485
    // fills the box.
    const double cell = b.w / double(s.side);
    // Cells of one unit, scaled: crisp edges keep their seams from showing.
    svg.Raw("<g transform=\"translate(" + Num(b.x) + "," + Num(b.y) + ") scale(" + std::to_string(cell) +
            ")\" shape-rendering=\"crispEdges\">\n");
    for (std::size_t row = 0; row < s.Rows(); ++row) {
        for (std::size_t column = 0; column < s.Columns(); ++column) {
            const std::string colour = Hex(fill(row * s.Columns() + column));
            if (s.strip) {
                // The single row of a strip is drawn as bars as tall as the map is wide, so it
                // fills the same square box as a full slice.
                svg.Raw("<rect x=\"" + std::to_string(column) + "\" width=\"1\" height=\"" + std::to_string(s.side) +
                        "\" fill=\"" + colour + "\"/>");
            } else {
                svg.Raw("<rect x=\"" + std::to_string(column) + "\" y=\"" + std::to_string(row) +
                        "\" width=\"1\" height=\"1\" fill=\"" + colour + "\"/>");
            }
        }
        svg.Raw("\n");
    }
    svg.Raw("</g>\n");
    svg.Rect(b.x, b.y, b.w, b.h, "none", "#999");
    const std::string small = "font-size=\"8\" fill=\"#555\"";
    for (int k = 0; k <= 4; ++k) {
        const double v = k / 4.0;
        svg.Text(b.x + b.w * v, b.y + b.h + 10, std::to_string(25 * k), small, "middle");
        // The labels count downwards from 0 at the top, matching the row order of the samples and
        // opposite to Axes. A strip has no second input to label.
        if (!s.strip) svg.Text(b.x - 3, b.y + b.h * v + 3, std::to_string(25 * k), small, "end");
    }
    // A strip's only varied input is held in slice.down but runs across, so its name is taken from
    // there; across is negative and must not be used as an index.
    const std::string& acrossName = names[std::size_t(s.strip ? slice.down : slice.across)];
    svg.Text(b.x + b.w, b.y + b.h + 20, acrossName + " %", small, "end");
    if (!s.strip) svg.Text(b.x - kAxisRoom + 2, b.y + 8, names[std::size_t(slice.down)] + " %", small);
}

// A scale bar under a map: the gradient id, and its labels at their places (0..1).
void ScaleBar(Svg& svg, const Box& b, double y, const std::string& gradient,
              const std::vector<std::pair<double, std::string>>& labels, const std::string& name) {
    // The bar is filled by reference, so a gradient with this id has to be in the document's defs.
    // Everything stays within 30 px below y, which the callers' row heights allow for.
    const std::string small = "font-size=\"8\" fill=\"#555\"";
    svg.Rect(b.x, y, b.w, 9, "url(#" + gradient + ")", "#999");
    for (const auto& [at, text] : labels) svg.Text(b.x + b.w * at, y + 19, text, small, "middle");
    svg.Text(b.x + b.w, y + 30, name, small, "end");
}

// Eleven stops, at tenths because Num keeps one decimal; a finer step would round to repeated
// offsets. Viewers blend linearly between the stops, so a strongly curved tint is approximated.
std::string Gradient(const std::string& id, const std::function<Rgb(double)>& tint) {
    std::string text = "<linearGradient id=\"" + id + "\">";
    for (int s = 0; s <= 10; ++s)
        text += "<stop offset=\"" + Num(s / 10.0) + "\" stop-color=\"" + Hex(tint(s / 10.0)) + "\"/>";
    return text + "</linearGradient>\n";
}

// Total ink: white at none, black at every ink full.
Rgb InkTint(double share) {
    // Half ink gives 127.5, rounded to grey 128. Shares outside 0..1 are clamped before
    // conversion.
    const int grey = int(std::lround(255.0 * (1.0 - std::clamp(share, 0.0, 1.0))));
    return {grey, grey, grey};
}

// A difference: white at none, deep red at the scale's top.
Rgb DifferenceTint(double share) {
    // Red falls only from 255 to 176 while green and blue fall to 0. At half the scale the colour
    // is 216, 128, 128.
    const double v = std::clamp(share, 0.0, 1.0);
    return {int(std::lround(255 - 79 * v)), int(std::lround(255 * (1 - v))), int(std::lround(255 * (1 - v)))};
}

// The top of a scale that holds v: 1, 2 or 5 times a power of ten.
double ScaleTop(double v) {
    // Written as a negation so that NaN is caught along with zero and negative values. It keeps
    // the logarithm defined and gives callers a top they can divide by when there is no difference
    // at all.
    if (!(v > 0)) return 1;
    // For 0.037 the power is 0.01; the steps 0.01 and 0.02 are too small, so the top is 0.05.
    const double power = std::pow(10.0, std::floor(std::log10(v)));
    for (double step : {1.0, 2.0, 5.0, 10.0}) {
        // The small tolerance stops a value lying on a step from moving up to the next one through
        // rounding in the power.
        if (v <= step * power * (1 + 1e-12)) return step * power;
    }
    return 10 * power;
}

// ---- Panels -----------------------------------------------------------------

const double kMapSide = 160;
// Room for one map with its labels: 206 px wide, which puts four in a row, and 246 px high, which
// leaves space for the ticks, the scale bar and the line of text under the ink map.
const double kMapCellW = kMapSide + kAxisRoom + 12, kMapCellH = kMapSide + 86;

struct Names {
    std::vector<std::string> in, out;
    std::string inSpace, outSpace;
};

// What 0 to 1 on an axis of the space's channels means: percent, or for
// Lab the range of L* and of a* and b* (version 2 Lab: L* 100 at 0xFF00, a
// hair below the top).
std::string ScaleText(uint32_t space, int count) {
    return space == colour::kLabSpace && count == 3 ? "L* 0 to 100, a* b* -128 to +127" : "%";
}

// The values fill Names in the order its members are declared. Inputs and outputs have the same
// types, so a changed order would still compile and swap them.
Names NamesOf(const colour::LinkModel& link) {
    return {colour::ChannelNames(link.InputSpace(), link.Inputs()), colour::ChannelNames(link.OutputSpace(), link.Outputs()),
            colour::SpaceName(link.InputSpace()), colour::SpaceName(link.OutputSpace())};
}

// The title (description, or summary where there is none) and a muted line.
double Heading(Svg& svg, const std::string& description, const std::string& summary, const std::string& line) {
    // A description that is blank after cleaning counts as missing. The returned y is 34 px below
    // the muted line, where the caller's next content starts.
    double y = kMargin + 8;
    const std::string title = Cleaned(description);
    svg.Text(kMargin, y, title.empty() ? summary : title, "font-size=\"18\" font-weight=\"bold\"");
    y += 20;
    svg.Text(kMargin, y, line, kMuted);
    return y + 34;
}

std::string ChannelsText(const colour::LinkModel& link, const Names& n) {
    return std::to_string(link.Inputs()) + " input channels (" + JoinNames(n.in, " ") + "), " +
           std::to_string(link.Outputs()) + " output channels (" + JoinNames(n.out, " ") + ")";
}

// The curves of the transform's first and last stage, input and output side
// by side: for a lut16 its input and output curves.
void CurvesPanel(Svg& svg, const colour::LinkModel& link, const Names& n, const CopyFacts& copy, double* y) {
    // Makes one series per channel, limited to the curves actually supplied, so a stage without
    // curves gives an empty plot and legend instead of a bad index.
    auto curveSeries = [&](const colour::CurveSamples& curves, int count, uint32_t space,
                           const std::vector<std::string>& names) {
        std::vector<Series> series;
        for (int k = 0; k < count && std::size_t(k) < curves.samples.size(); ++k)
            series.push_back({names[std::size_t(k)], colour::CurveColour(space, count, k), curves.samples[std::size_t(k)]});
        return series;
    };
    const double plotW = 330, plotH = 226;
    const colour::CurveSamples inSamples = link.InputCurves(kCurveSamples);
    const colour::CurveSamples outSamples = link.OutputCurves(kCurveSamples);
    const std::vector<Series> inCurves = curveSeries(inSamples, link.Inputs(), link.InputSpace(), n.in);
    const std::vector<Series> outCurves = curveSeries(outSamples, link.Outputs(), link.OutputSpace(), n.out);
    for (int side = 0; side < 2; ++side) {
        const bool in = side == 0;
        const Box b{kMargin + kAxisRoom + side * 500.0, *y + 8, plotW, plotH};
        const std::vector<std::string>& names = in ? n.in : n.out;
        // A nonzero version means the entry counts shown are those of the lut16 copy. The curves
        // themselves are sampled from the link in either case.
        const bool throughCopy = copy.version != 0;
        const int entries = throughCopy ? (in ? copy.inputEntries : copy.outputEntries)
                                        : (in ? inSamples.entries : outSamples.entries);
        svg.Open(in ? "input-curves" : "output-curves", in ? "input curves" : "output curves");
        svg.Text(b.x - kAxisRoom, *y - 6,
                 std::string(in ? "Input curves: " : "Output curves: ") + JoinNames(names, " ") + "  (" +
                     (entries > 0 ? std::to_string(entries) + " entries each" + (throughCopy ? " in the lut16 copy)" : ")")
                                  : "none)"),
                 "font-weight=\"bold\"");
        const std::string scale = in ? ScaleText(link.InputSpace(), link.Inputs()) : ScaleText(link.OutputSpace(), link.Outputs());
        Axes(svg, b, "in " + scale, "out " + scale, 10);
        Curves(svg, b, in ? inCurves : outCurves, in ? "curve input" : "curve output", 1.6);
        Legend(svg, b.x + b.w + 12, b.y + 10, in ? inCurves : outCurves, true);
        svg.Close();
    }
    *y += plotH + 8 + 58;
}

// The ramps: the neutral ramp, the primaries and, up to 4 inputs, the
// secondaries, each as the output channels along it. With a second set, its
// curves are drawn dashed over the first's.
void RampsPanel(Svg& svg, const colour::LinkModel& link, const Names& n, const std::vector<colour::Transform>& transforms,
                const std::string& note, double* y) {
    // Needs at least one transform, because the first set decides which ramps are laid out. The
    // sets are matched by index, which works because each is built with the same input count and
    // steps and filtered in the same way.
    const int inputs = link.Inputs(), outputs = link.Outputs();
    const bool secondaries = inputs <= 4;
    std::vector<std::vector<colour::Ramp>> sets;
    for (const colour::Transform& t : transforms) {
        std::vector<colour::Ramp> ramps = colour::Ramps(inputs, t, kRampSteps);
        // Above four inputs the pairs would crowd the panel. Removing ramps with two channels
        // cannot hit the neutral one here, since that one raises every input.
        if (!secondaries) {
            ramps.erase(std::remove_if(ramps.begin(), ramps.end(), [](const colour::Ramp& r) { return r.channels.size() == 2; }),
                        ramps.end());
        }
        sets.push_back(std::move(ramps));
    }
    std::vector<Series> legendSeries;
    // These series have no samples: they serve the legend, and are copied for each ramp as a
    // template with names and colours set.
    for (int o = 0; o < outputs; ++o)
        legendSeries.push_back({n.out[std::size_t(o)], colour::CurveColour(link.OutputSpace(), outputs, o), {}});
    svg.Open("ramps", "ramps");
    const std::string inScale = link.InputSpace() == colour::kLabSpace && inputs == 3
                                    ? ScaleText(link.InputSpace(), inputs)
                                    : "0 to 100 %";
    svg.Text(kMargin, *y - 6,
             std::string("Ramps: ") + n.outSpace + " along the neutral, primary" + (secondaries ? " and secondary" : "") +
                 " ramps of " + n.inSpace + " (input " + inScale + " across, output " +
                 ScaleText(link.OutputSpace(), outputs) + " up)" + note,
             "font-weight=\"bold\"");
    Legend(svg, kMargin + 4, *y + 12, legendSeries, false);
    *y += 30;
    const double rampW = 150, rampH = 104, rampCellW = rampW + kAxisRoom + 12, rampCellH = rampH + 52;
    const int perRow = int((kWidth - 2 * kMargin) / rampCellW);
    const std::vector<colour::Ramp>& ramps = sets[0];
    for (std::size_t r = 0; r < ramps.size(); ++r) {
        // Places ramps left to right, then down. With five in a row, ramp 7 lands in column 2 of
        // row 1, counting from 0.
        const Box b{kMargin + kAxisRoom + double(r % std::size_t(perRow)) * rampCellW,
                    *y + 16 + double(r / std::size_t(perRow)) * rampCellH, rampW, rampH};
        std::vector<std::string> rising;
        for (int k : ramps[r].channels) rising.push_back(n.in[std::size_t(k)]);
        // Neutral means that all inputs rise together. With a single input that is also its
        // primary ramp, so it is labelled by the channel name alone.
        const bool neutral = int(ramps[r].channels.size()) == inputs && inputs > 1;
        const std::string name = neutral ? "neutral: " + JoinNames(rising, " = ") : JoinNames(rising, " + ");
        svg.Open("ramp", "ramp " + name);
        svg.Text(b.x, b.y - 5, name, "font-size=\"11\" font-weight=\"bold\"");
        Axes(svg, b, "", "", 8);
        for (std::size_t set = 0; set < sets.size(); ++set) {
            std::vector<Series> series = legendSeries;
            for (int o = 0; o < outputs; ++o) {
                // Turns the data round: the ramp holds a list of channels for each step, while
                // Curves wants a list of steps for each channel.
                for (const std::vector<double>& at : sets[set][r].output) series[std::size_t(o)].y.push_back(at[std::size_t(o)]);
            }
            // The second set dashed throughout: its paths that share a
            // segment set their own dashes, which stay dashes.
            if (set > 0) svg.Raw("<g stroke-dasharray=\"3 2\">\n");
            Curves(svg, b, series, set == 0 ? "curve ramp" : "curve ramp other", set == 0 ? 1.4 : 1.2);
            if (set > 0) svg.Raw("</g>\n");
        }
        svg.Close();
    }
    svg.Close();
    *y += double((ramps.size() + std::size_t(perRow) - 1) / std::size_t(perRow)) * rampCellH + 30;
}

// The total ink over the slice (CMYK output): white at none, black at all
// four inks full.
void InkMap(Svg& svg, const SliceSamples& s, const Slice& slice, const Names& n, const Box& b, Findings* f) {
    // The total with every output at 100 %, 400 for four inks. Both the tint and the scale labels
    // are relative to it, so 250 % becomes a share of 0.625 and a grey of 96.
    const double full = 100.0 * double(n.out.size());
    std::vector<double> ink;
    f->ink = true;
    // Starts below any real total, so the first point is recorded even when it carries no ink. The
    // comparison is strict, so among equal totals the earliest in row order is kept.
    f->mostInk = -1;
    for (std::size_t p = 0; p < s.out.size(); ++p) {
        double total = 0;
        for (double v : s.out[p]) total += 100.0 * v;
        ink.push_back(total);
        if (total > f->mostInk) f->mostInk = total, f->mostInkAt = s.in[p];
    }
    svg.Open("ink", "total ink over " + SliceText(slice, n.in));
    svg.Text(b.x, b.y - 5, "total ink", "font-weight=\"bold\"");
    CellMap(svg, b, s, slice, n.in, [&](std::size_t p) { return InkTint(ink[p] / full); });
    std::vector<std::pair<double, std::string>> labels;
    for (int k = 0; k <= 4; ++k) labels.push_back({k / 4.0, Num(full * k / 4.0)});
    // The id has to match the gradient that LinkSvg defines when it decides to draw this map.
    ScaleBar(svg, b, b.y + b.h + 28, "scale-ink", labels, "total ink %");
    svg.Text(b.x, b.y + b.h + 70,
             "most " + Num(f->mostInk) + " % at " + PointText(f->mostInkAt, n.in), "font-size=\"9\" fill=\"#555\"");
    svg.Close();
}

}  // namespace

// Varies the first two inputs and holds the rest at 0. A single input gets across = -1, which the
// slice code treats as a strip.
Slice DefaultSlice(int inputs) {
    Slice s;
    s.down = 0;
    s.across = inputs > 1 ? 1 : -1;
    s.at.assign(std::size_t(std::max(inputs, 0)), 0.0);
    return s;
}

// Cleans first, so blanks are collapsed as well as markup escaped. Working byte by byte is fine
// because the five special characters are ASCII and never occur inside a multi-byte UTF-8
// sequence. Svg::Text and Svg::Open call this themselves, so text given to them must not be
// escaped beforehand, or the entities would show.
std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (char c : Cleaned(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// Draws the heading, curves and ramps, then the maps. Of the findings it sets side, and for CMYK
// output the ink fields; the others keep whatever the caller had in them.
std::string LinkSvg(const colour::LinkModel& link, const std::string& description, const Slice& slice, Findings* findings,
                    const CopyFacts& copy) {
    // A local stand-by lets the rest of the function write its findings without testing the
    // pointer each time.
    Findings unused;
    Findings& f = findings != nullptr ? *findings : unused;
    const int outputs = link.Outputs(), grid = link.GridPoints();
    const uint32_t outputSpace = link.OutputSpace();
    const Names n = NamesOf(link);
    Svg svg;

    const std::string summary =
        n.inSpace + " to " + n.outSpace + ", " + (grid > 0 ? std::to_string(grid) + " grid points" : "no colour table");
    const std::string printed =
        copy.version != 0 ? "; version " + std::to_string(int(copy.version)) + " (printed through a lut16 copy)" : "";
    double y = Heading(svg, description, summary, summary + "; " + ChannelsText(link, n) + printed);
    CurvesPanel(svg, link, n, copy, &y);
    RampsPanel(svg, link, n, {[&link](std::span<const double> in) { return link.Evaluate(in); }}, "", &y);

    // The link's output over the slice, one map per output channel tinted by
    // its channel, then for CMYK output the total ink.
    const int side = SliceSide(grid, outputs, true);
    f.side = side;
    const SliceSamples s = SampleSlice(slice, side, [&link](std::span<const double> in) { return link.Evaluate(in); });
    const std::string over = SliceText(slice, n.in);
    svg.Text(kMargin, y - 6,
             "Output over a slice: one map per output channel (" + over + "; " + std::to_string(side) +
                 " points a side)",
             "font-weight=\"bold\"");
    y += 14;
    const int perRow = int((kWidth - 2 * kMargin) / kMapCellW);
    std::string defs = "<defs>\n";
    for (int o = 0; o < outputs; ++o)
        defs += Gradient("scale" + std::to_string(o), [&](double v) { return colour::Tint(outputSpace, outputs, o, v); });
    // Both the space and the channel count must agree before the channel sum is shown as ink. The
    // same flag governs the gradient, the extra map and the row count, so they stay in step.
    const bool ink = outputSpace == colour::Signature("CMYK") && outputs == 4;
    if (ink) defs += Gradient("scale-ink", InkTint);
    svg.Raw(defs + "</defs>\n");
    const bool lab = outputSpace == colour::kLabSpace && outputs == 3;
    const int maps = outputs + (ink ? 1 : 0);
    // Captures y by reference, so y must not change until the last map is placed. With four maps
    // in a row, slot 4 starts the second row; for CMYK output that is the ink map.
    auto boxOf = [&](int m) {
        return Box{kMargin + kAxisRoom + double(m % perRow) * kMapCellW, y + 16 + double(m / perRow) * kMapCellH,
                   kMapSide, kMapSide};
    };
    for (int o = 0; o < outputs; ++o) {
        const Box b = boxOf(o);
        const std::string name = n.out[std::size_t(o)];
        svg.Open("slice", "output channel " + name + " over " + over);
        svg.Text(b.x, b.y - 5, name, "font-weight=\"bold\"");
        CellMap(svg, b, s, slice, n.in, [&](std::size_t p) {
            // An output vector shorter than the channel count is read as 0 for the absent
            // channels.
            const double v = std::size_t(o) < s.out[p].size() ? s.out[p][std::size_t(o)] : 0.0;
            return colour::Tint(outputSpace, outputs, o, v);
        });
        std::vector<std::pair<double, std::string>> labels;
        // For a* and b* the scale runs from -128 to +127, 255 units wide, so the zero label sits
        // at 128 / 255, just right of the middle. L* keeps the labels 0 to 100.
        if (lab && o > 0) {
            labels = {{0, "-128"}, {128.0 / 255.0, "0"}, {1, "+127"}};
        } else {
            for (int k = 0; k <= 4; ++k) labels.push_back({k / 4.0, std::to_string(25 * k)});
        }
        ScaleBar(svg, b, b.y + b.h + 28, "scale" + std::to_string(o), labels,
                 lab && o == 0 ? name + " 0 to 100" : lab ? name : name + " %");
        svg.Close();
    }
    if (ink) InkMap(svg, s, slice, n, boxOf(outputs), &f);
    // Adds the rows of maps, rounded up: five maps at four a row take (5 + 3) / 4 = 2 rows, or 492
    // px.
    y += double((maps + perRow - 1) / perRow) * kMapCellH + 8;
    return svg.Finish(kWidth, int(y));
}

// The link is used for channel names, spaces and grid size only; all colours come from the two
// sides' transforms. Both must therefore take and return channels in the link's layout.
std::string ComparisonSvg(const colour::LinkModel& link, const std::string& heading, const Side& a, const Side& b,
                          const std::function<double(std::span<const double>, std::span<const double>)>& distance,
                          const std::string& unit, const Slice& slice, Findings* findings) {
    Findings unused;
    Findings& f = findings != nullptr ? *findings : unused;
    const Names n = NamesOf(link);
    Svg svg;

    // The difference over the slice first: the heading reports it.
    const int side = SliceSide(link.GridPoints(), link.Outputs(), false);
    // Both sides are sampled with the same slice and side, so index p is the same input point in
    // each and the outputs can be compared pairwise.
    const SliceSamples sa = SampleSlice(slice, side, a.transform);
    const SliceSamples sb = SampleSlice(slice, side, b.transform);
    std::vector<double> difference;
    f.side = side;
    f.difference = true;
    f.unit = unit;
    // Below any real distance, so that even a zero difference at the first point sets worstAt.
    // Ties keep the earliest point.
    f.largest = -1;
    double sum = 0;
    for (std::size_t p = 0; p < sa.out.size(); ++p) {
        const double d = distance(sa.out[p], sb.out[p]);
        difference.push_back(d);
        sum += d;
        if (d > f.largest) f.largest = d, f.worstAt = sa.in[p];
    }
    f.mean = difference.empty() ? 0 : sum / double(difference.size());
    const std::string over = SliceText(slice, n.in);
    // Differences as channel fractions of 0..1 are much smaller numbers than dE2000 values, so
    // they get five decimals instead of three.
    const int decimals = unit == "dE2000" ? 3 : 5;

    double y = Heading(svg, heading, heading,
                       n.inSpace + " to " + n.outSpace + "; " + ChannelsText(link, n));
    svg.Open("compared", "what is compared");
    svg.Text(kMargin, y - 14, "solid: " + Cleaned(a.description));
    svg.Text(kMargin, y + 2, "dashed: " + Cleaned(b.description));
    svg.Close();
    y += 34;
    // The order matters: RampsPanel draws the first transform solid and the second dashed, as the
    // two lines above tell the reader.
    RampsPanel(svg, link, n, {a.transform, b.transform}, "; solid and dashed as above", &y);

    const double mapSide = 264;
    svg.Text(kMargin, y - 6,
             "Difference over a slice, in " + unit + (unit == "dE2000" ? "" : " (the largest channel difference, 0..1)") +
                 " (" + over + "; " + std::to_string(side) + " points a side)",
             "font-weight=\"bold\"");
    y += 14;
    // The scale is fitted to the largest difference, so tints cannot be compared between pictures
    // without reading the labels. A largest value of 0.037 gives a top of 0.05 and a tint share of
    // 0.74. With no difference the top is 1 and the map stays white.
    const double top = ScaleTop(f.largest);
    svg.Raw("<defs>\n" + Gradient("scale-difference", DifferenceTint) + "</defs>\n");
    const Box box{kMargin + kAxisRoom, y + 16, mapSide, mapSide};
    svg.Open("difference", "difference in " + unit + " over " + over);
    svg.Text(box.x, box.y - 5, "difference", "font-weight=\"bold\"");
    // The samples of side a give only the map's shape here; the colour comes from the difference
    // list, which was filled in the same point order.
    CellMap(svg, box, sa, slice, n.in, [&](std::size_t p) { return DifferenceTint(difference[p] / top); });
    std::vector<std::pair<double, std::string>> labels;
    for (int k = 0; k <= 4; ++k) labels.push_back({k / 4.0, numbers::General(top * k / 4.0, 3)});
    ScaleBar(svg, box, box.y + box.h + 28, "scale-difference", labels, unit);
    const double tx = box.x + box.w + 40;
    svg.Text(tx, box.y + 14, "largest " + numbers::Fixed(f.largest, decimals) + " " + unit);
    svg.Text(tx, box.y + 30, "at " + PointText(f.worstAt, n.in), kMuted);
    svg.Text(tx, box.y + 50, "mean " + numbers::Fixed(f.mean, decimals) + " " + unit);
    svg.Text(tx, box.y + 66, "over " + std::to_string(difference.size()) + " points of the slice", kMuted);
    svg.Close();
    // The 60 px below the map hold the tick labels and the scale bar, whose lowest text is 58 px
    // down.
    y += 16 + mapSide + 60;
    return svg.Finish(kWidth, int(y));
}

}  // namespace picture
