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

bool Noncharacter(uint32_t cp) { return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE; }

// The text with every character XML cannot carry replaced, and runs of
// blanks made one, none at either end.
std::string Cleaned(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        uint32_t cp = 0;
        std::size_t length = utf8::SequenceAt(text, at, &cp);
        if (length == 0) {
            cp = kReplacement;
            length = 1;
        }
        if (cp == '\t' || cp == '\n' || cp == '\r') cp = ' ';
        if (cp < 0x20 && cp != ' ') cp = kReplacement;
        if ((cp >= 0x7F && cp <= 0x9F) || Noncharacter(cp)) cp = kReplacement;
        at += length;
        if (cp == ' ' && (out.empty() || out.back() == ' ')) continue;
        utf8::Append(out, cp);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// ---- The SVG writer ---------------------------------------------------------

std::string Num(double v) {
    std::string s = numbers::Fixed(v, 1);
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s == "-0" ? "0" : s;
}

std::string Hex(Rgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r & 0xFF, c.g & 0xFF, c.b & 0xFF);
    return text;
}

class Svg {
public:
    void Open(const std::string& cls, const std::string& title, const std::string& extra = "") {
        text_ += "<g class=\"" + cls + "\"" + extra + ">\n<title>" + XmlEscaped(title) + "</title>\n";
    }
    void Close() { text_ += "</g>\n"; }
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
constexpr int kMaxSliceSide = 33;    // grid points along a slice's side at most
constexpr int kSliceCellBudget = 8192;  // cells of all slices together, past 4 channels
constexpr double kCoincide = 0.006;  // curves closer than this (in 0..1) are drawn as one

const char kMuted[] = "fill=\"#666\"";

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
        svg.Raw("<text transform=\"translate(" + Num(b.x - 26) + "," + Num(b.y + b.h / 2) +
                ") rotate(-90)\" text-anchor=\"middle\" " + small + ">" + XmlEscaped(yName) + "</text>\n");
    }
}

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
        if (points < 2) continue;
        // For each segment: how many curves share it, and this one's rank among them.
        std::vector<std::pair<int, int>> share(points - 1);
        for (std::size_t s = 0; s + 1 < points; ++s) {
            int count = 0, rank = 0;
            for (std::size_t j = 0; j < series.size(); ++j) {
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
            std::size_t e = s + 1;
            while (e + 1 < points && share[e] == share[s]) ++e;
            std::string d;
            for (std::size_t p = s; p <= e; ++p) {
                const double x = double(p) / double(points - 1);
                d += (p == s ? "M" : " ") + Num(b.X(x)) + "," + Num(b.Y(std::clamp(y[p], 0.0, 1.0)));
            }
            const auto [count, rank] = share[s];
            std::string dash;
            if (rank > 0) {
                const double dashLength = 5;
                dash = " stroke-dasharray=\"" + Num(dashLength) + " " + Num(dashLength * (count - 1)) +
                       "\" stroke-dashoffset=\"" + Num(dashLength * (count - rank)) + "\"";
            }
            svg.Raw("<path d=\"" + d + "\" fill=\"none\" stroke=\"" + Hex(series[k].colour) + "\" stroke-width=\"" +
                    Num(rank > 0 ? width + 0.6 : width) + "\"" + dash + "/>\n");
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
        at += column ? 15 : 30 + 8.0 * double(s.name.size());
    }
    svg.Close();
}

// A curve of entries 16-bit values (none: the identity) at samples points.
std::string JoinNames(const std::vector<std::string>& names, const char* separator) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : separator) + n;
    return text;
}

}  // namespace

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

std::string LinkSvg(const colour::LinkModel& link, const std::string& description) {
    const int inputs = link.Inputs(), outputs = link.Outputs(), grid = link.GridPoints();
    const uint32_t inputSpace = link.InputSpace(), outputSpace = link.OutputSpace();
    const std::vector<std::string> inNames = colour::ChannelNames(inputSpace, inputs);
    const std::vector<std::string> outNames = colour::ChannelNames(outputSpace, outputs);
    const std::string inSpace = colour::SpaceName(inputSpace), outSpace = colour::SpaceName(outputSpace);
    Svg svg;

    // Title: the description, then what the link joins.
    double y = kMargin + 8;
    const std::string summary =
        inSpace + " to " + outSpace + ", " + (grid > 0 ? std::to_string(grid) + " grid points" : "no colour table");
    const std::string title = Cleaned(description);
    svg.Text(kMargin, y, title.empty() ? summary : title, "font-size=\"18\" font-weight=\"bold\"");
    y += 20;
    svg.Text(kMargin, y,
             summary + "; " + std::to_string(inputs) + " input channels (" + JoinNames(inNames, " ") + "), " +
                 std::to_string(outputs) + " output channels (" + JoinNames(outNames, " ") + ")",
             kMuted);
    y += 34;

    // The curves of the transform's first and last stage, input and output
    // side by side: for a lut16 its input and output curves.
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
    const std::vector<Series> inCurves = curveSeries(inSamples, inputs, inputSpace, inNames);
    const std::vector<Series> outCurves = curveSeries(outSamples, outputs, outputSpace, outNames);
    for (int side = 0; side < 2; ++side) {
        const bool in = side == 0;
        const Box b{kMargin + kAxisRoom + side * 500.0, y + 8, plotW, plotH};
        const std::vector<std::string>& names = in ? inNames : outNames;
        const int entries = in ? inSamples.entries : outSamples.entries;
        svg.Open(in ? "input-curves" : "output-curves", in ? "input curves" : "output curves");
        svg.Text(b.x - kAxisRoom, y - 6,
                 std::string(in ? "Input curves: " : "Output curves: ") + JoinNames(names, " ") + "  (" +
                     (entries > 0 ? std::to_string(entries) + " entries each)" : "none)"),
                 "font-weight=\"bold\"");
        Axes(svg, b, "in %", "out %", 10);
        Curves(svg, b, in ? inCurves : outCurves, in ? "curve input" : "curve output", 1.6);
        Legend(svg, b.x + b.w + 12, b.y + 10, in ? inCurves : outCurves, true);
        svg.Close();
    }
    y += plotH + 8 + 58;

    // The ramps: the neutral ramp, the primaries and, up to 4 inputs, the
    // secondaries, each as the output channels along it.
    std::vector<colour::Ramp> ramps = colour::Ramps(link, kRampSteps);
    const bool secondaries = inputs <= 4;
    if (!secondaries) {
        ramps.erase(std::remove_if(ramps.begin(), ramps.end(), [](const colour::Ramp& r) { return r.channels.size() == 2; }),
                    ramps.end());
    }
    std::vector<Series> legendSeries;
    for (int o = 0; o < outputs; ++o)
        legendSeries.push_back({outNames[std::size_t(o)], colour::CurveColour(outputSpace, outputs, o), {}});
    svg.Open("ramps", "ramps");
    svg.Text(kMargin, y - 6,
             std::string("Ramps: ") + outSpace + " along the neutral, primary" + (secondaries ? " and secondary" : "") +
                 " ramps of " + inSpace + " (input 0 to 100 % across, output % up)",
             "font-weight=\"bold\"");
    Legend(svg, kMargin + 4, y + 12, legendSeries, false);
    y += 30;
    const double rampW = 150, rampH = 104, rampCellW = rampW + kAxisRoom + 12, rampCellH = rampH + 52;
    const int perRow = int((kWidth - 2 * kMargin) / rampCellW);
    for (std::size_t r = 0; r < ramps.size(); ++r) {
        const colour::Ramp& ramp = ramps[r];
        const Box b{kMargin + kAxisRoom + double(r % std::size_t(perRow)) * rampCellW,
                    y + 16 + double(r / std::size_t(perRow)) * rampCellH, rampW, rampH};
        std::vector<std::string> rising;
        for (int k : ramp.channels) rising.push_back(inNames[std::size_t(k)]);
        const bool neutral = int(ramp.channels.size()) == inputs && inputs > 1;
        const std::string name = neutral ? "neutral: " + JoinNames(rising, " = ") : JoinNames(rising, " + ");
        svg.Open("ramp", "ramp " + name);
        svg.Text(b.x, b.y - 5, name, "font-size=\"11\" font-weight=\"bold\"");
        Axes(svg, b, "", "", 8);
        std::vector<Series> series = legendSeries;
        for (int o = 0; o < outputs; ++o) {
            for (const std::vector<double>& at : ramp.output) series[std::size_t(o)].y.push_back(at[std::size_t(o)]);
        }
        Curves(svg, b, series, "curve ramp", 1.4);
        svg.Close();
    }
    svg.Close();
    y += double((ramps.size() + std::size_t(perRow) - 1) / std::size_t(perRow)) * rampCellH + 30;

    // One slice of the colour table per output channel, over the first two
    // inputs with the others at their first grid point, through at most
    // kMaxSliceSide grid points along each side.
    if (grid == 0) return svg.Finish(kWidth, int(y));
    int side = std::min(grid, kMaxSliceSide);
    if (outputs > 4) side = std::min(side, std::max(2, int(std::sqrt(double(kSliceCellBudget) / outputs))));
    std::vector<std::size_t> picks;  // the grid points shown
    for (int k = 0; k < side; ++k)
        picks.push_back(std::size_t(std::lround(double(k) * (grid - 1) / double(side - 1))));
    const bool strip = inputs == 1;
    std::string over = strip ? inNames[0] + " across" : inNames[0] + " down, " + inNames[1] + " across";
    if (inputs > 2) {
        std::vector<std::string> rest(inNames.begin() + 2, inNames.end());
        over += ", " + JoinNames(rest, " and ") + " at 0";
    }
    svg.Text(kMargin, y - 6,
             "Colour table: one slice per output channel (" + over + "; " + std::to_string(side) + " of " +
                 std::to_string(grid) + " grid points a side)",
             "font-weight=\"bold\"");
    y += 14;
    const double sliceSide = 160, sliceCellW = sliceSide + kAxisRoom + 12, sliceCellH = sliceSide + 86;
    const int slicesPerRow = int((kWidth - 2 * kMargin) / sliceCellW);
    std::string defs = "<defs>\n";
    for (int o = 0; o < outputs; ++o) {
        defs += "<linearGradient id=\"scale" + std::to_string(o) + "\">";
        for (int s = 0; s <= 10; ++s)
            defs += "<stop offset=\"" + Num(s / 10.0) + "\" stop-color=\"" +
                    Hex(colour::Tint(outputSpace, outputs, o, s / 10.0)) + "\"/>";
        defs += "</linearGradient>\n";
    }
    svg.Raw(defs + "</defs>\n");
    const bool lab = outputSpace == colour::kLabSpace && outputs == 3;
    for (int o = 0; o < outputs; ++o) {
        const Box b{kMargin + kAxisRoom + double(o % slicesPerRow) * sliceCellW,
                    y + 16 + double(o / slicesPerRow) * sliceCellH, sliceSide, sliceSide};
        const std::string name = outNames[std::size_t(o)];
        svg.Open("slice", "output channel " + name + " over " + over);
        svg.Text(b.x, b.y - 5, name, "font-weight=\"bold\"");
        const double cell = sliceSide / double(side);
        // Cells of one unit, scaled: crisp edges keep their seams from showing.
        svg.Raw("<g transform=\"translate(" + Num(b.x) + "," + Num(b.y) + ") scale(" + std::to_string(cell) +
                ")\" shape-rendering=\"crispEdges\">\n");
        std::vector<int> node(std::size_t(inputs), 0);
        for (std::size_t a = 0; a < picks.size(); ++a) {
            for (std::size_t c = 0; c < (strip ? 1 : picks.size()); ++c) {
                node[0] = int(picks[a]);
                if (!strip) node[1] = int(picks[c]);
                const std::vector<double> values = link.TableAt(node);
                const double v = std::size_t(o) < values.size() ? values[std::size_t(o)] : 0.0;
                const std::string fill = Hex(colour::Tint(outputSpace, outputs, o, v));
                if (strip) {
                    svg.Raw("<rect x=\"" + std::to_string(a) + "\" width=\"1\" height=\"" + std::to_string(side) +
                            "\" fill=\"" + fill + "\"/>");
                } else {
                    svg.Raw("<rect x=\"" + std::to_string(c) + "\" y=\"" + std::to_string(a) +
                            "\" width=\"1\" height=\"1\" fill=\"" + fill + "\"/>");
                }
            }
            svg.Raw("\n");
        }
        svg.Raw("</g>\n");
        svg.Rect(b.x, b.y, b.w, b.h, "none", "#999");
        // Tick labels along the inputs: down the first, across the second.
        const std::string small = "font-size=\"8\" fill=\"#555\"";
        for (int k = 0; k <= 4; ++k) {
            const double v = k / 4.0;
            svg.Text(b.x + b.w * v, b.y + b.h + 10, std::to_string(25 * k), small, "middle");
            if (!strip) svg.Text(b.x - 3, b.y + b.h * v + 3, std::to_string(25 * k), small, "end");
        }
        svg.Text(b.x + b.w, b.y + b.h + 20, (strip ? inNames[0] : inNames[1]) + " %", small, "end");
        if (!strip) svg.Text(b.x - kAxisRoom + 2, b.y + 8, inNames[0] + " %", small);
        // The scale: what the tints mean.
        const double sy = b.y + b.h + 28;
        svg.Rect(b.x, sy, b.w, 9, "url(#scale" + std::to_string(o) + ")", "#999");
        if (lab && o > 0) {
            svg.Text(b.x, sy + 19, "-128", small, "middle");
            svg.Text(b.x + b.w * 128.0 / 255.0, sy + 19, "0", small, "middle");
            svg.Text(b.x + b.w, sy + 19, "+127", small, "middle");
        } else {
            for (int k = 0; k <= 4; ++k) svg.Text(b.x + b.w * k / 4.0, sy + 19, std::to_string(25 * k), small, "middle");
        }
        svg.Text(b.x + b.w, sy + 30, lab && o == 0 ? name + " 0 to 100" : lab ? name : name + " %", small, "end");
        svg.Close();
    }
    y += double((outputs + slicesPerRow - 1) / slicesPerRow) * sliceCellH + 8;
    return svg.Finish(kWidth, int(y));
}

}  // namespace picture
