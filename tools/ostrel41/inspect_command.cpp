// inspect: a device link's lut16 table as the tool itself reads it, the size
// of the VCD that its translation makes, and an SVG picture of its curves and
// colour table.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "common/byte_order.h"
#include "icc_inspection.h"
#include "link_argument.h"
#include "result_text.h"
#include "output.h"
#include "paths.h"
#include "windows_directory.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCurveSamples = 256;  // the samples the VCD keeps of a curve

// The library's text of the colour directory, where its VCD paths start.
std::string LibraryColourDirectory() {
#if defined(_WIN32)
    return ColourDirectory() + "\\";
#else
    return host::StandInWindowsDirectory() + "\\SYSTEM32\\SPOOL\\DRIVERS\\COLOR\\";
#endif
}

// A small SVG writer: elements appended to one text, attributes escaped.
class Svg {
public:
    Svg(int width, int height) {
        text_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
                std::to_string(width) + " " + std::to_string(height) +
                "\" font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    }
    // A group; crisp edges keep the seams between a slice's cells from showing.
    void Open(const std::string& cls, const std::string& title, bool crisp = false) {
        text_ += "<g class=\"" + cls + "\"" + (crisp ? " shape-rendering=\"crispEdges\"" : "") + ">\n<title>" +
                 XmlText(title) + "</title>\n";
    }
    void Close() { text_ += "</g>\n"; }
    void Text(double x, double y, const std::string& content, const char* anchor = "start") {
        text_ += "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" text-anchor=\"" + anchor + "\">" + XmlText(content) +
                 "</text>\n";
    }
    void Rect(double x, double y, double w, double h, const std::string& fill, const char* stroke = "none") {
        text_ += "<rect x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" width=\"" + Num(w) + "\" height=\"" + Num(h) +
                 "\" fill=\"" + fill + "\" stroke=\"" + stroke + "\"/>\n";
    }
    void Path(const std::string& cls, const std::string& d, const std::string& colour) {
        text_ += "<path class=\"" + cls + "\" d=\"" + d + "\" fill=\"none\" stroke=\"" + colour +
                 "\" stroke-width=\"1.5\"/>\n";
    }
    std::string Finish() { return text_ + "</svg>\n"; }

    static std::string Num(double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", v);
        return text;
    }

private:
    std::string text_;
};

const char* const kChannelColours[] = {"#0093c9", "#d4006f", "#d9b500", "#222222", "#d2452b", "#3a9a3a", "#3a55c8"};
constexpr std::size_t kChannelColourCount = std::size(kChannelColours);

constexpr int kMargin = 20;
constexpr int kPlot = 260;        // a curve plot's side
constexpr int kSlice = 180;       // a colour-table slice's side
constexpr int kSlicesPerRow = 4;
constexpr int kLabelRoom = 40;
constexpr double kLargestValue = 65535.0;

void CurvePanel(Svg& svg, double x, double y, const std::vector<std::vector<unsigned char>>& curves, const char* kind) {
    svg.Open(std::string(kind) + "-curves", std::string(kind) + " curves");
    svg.Text(x, y - 6, std::string(kind) + " curves");
    svg.Rect(x, y, kPlot, kPlot, "none", "#999999");
    for (std::size_t k = 0; k < curves.size(); ++k) {
        const std::vector<unsigned char>& c = curves[k];
        const int entries = int(c.size() / 2);
        // A long curve is drawn through the samples the VCD keeps of it.
        const bool whole = entries <= kCurveSamples;
        const int samples = whole ? entries : kCurveSamples;
        std::string d;
        for (int s = 0; s < samples; ++s) {
            const double v = whole ? ostrel::LoadBE16(c.data() + 2 * s) : icc::SampleCurve(c.data(), entries, s, kCurveSamples);
            d += (s == 0 ? "M" : " L") + Svg::Num(x + kPlot * double(s) / (samples - 1)) + "," +
                 Svg::Num(y + kPlot - kPlot * v / kLargestValue);
        }
        svg.Path(std::string("curve ") + kind, d, kChannelColours[k % kChannelColourCount]);
    }
    svg.Close();
}

// For each output channel, the colour table over the first two inputs (the
// others at their first grid point), each cell shaded by the value: the
// darker, the more of that channel.
void Slices(Svg& svg, icc::LinkReader& reader, const icc::Lut16Info& lut, double top) {
    const uint32_t g = uint32_t(lut.gridPoints);
    const uint32_t inputs = uint32_t(lut.inputChannels), outputs = uint32_t(lut.outputChannels);
    const uint32_t rows = inputs >= 2 ? g : 1;
    uint64_t stride = 1;  // grid points between neighbours of the second input
    for (uint32_t k = 2; k < inputs; ++k) stride *= g;
    for (uint32_t out = 0; out < outputs; ++out) {
        const double x = kMargin + double(out % kSlicesPerRow) * (kSlice + kMargin);
        const double y = top + double(out / kSlicesPerRow) * (kSlice + kLabelRoom);
        svg.Open("slice", "output channel " + std::to_string(out + 1) + " over input channels 1 and 2", true);
        svg.Text(x, y - 6, "output " + std::to_string(out + 1));
        const double cell = double(kSlice) / g;
        for (uint32_t a = 0; a < g; ++a) {
            for (uint32_t b = 0; b < rows; ++b) {
                const uint64_t point = inputs >= 2 ? (uint64_t(a) * g + b) * stride : a;
                // Inside the file: the reader has checked that the table ends there.
                const uint64_t at = uint64_t(lut.clutAt) + 2 * (point * outputs + out);
                const uint16_t value = ostrel::LoadBE16(reader.ReadTable(uint32_t(at), 2));
                const int shade = 255 - (value >> 8);
                char fill[24];
                std::snprintf(fill, sizeof fill, "rgb(%d,%d,%d)", shade, shade, shade);
                if (rows == 1) {  // one input: a strip along it
                    svg.Rect(x + a * cell, y, cell, kSlice, fill);
                } else {
                    svg.Rect(x + b * cell, y + a * cell, cell, cell, fill);
                }
            }
        }
        svg.Close();
    }
}

std::string Picture(icc::LinkReader& reader, const inspection::Link& link) {
    const icc::Lut16Info& lut = link.info;
    const int sliceRows = (lut.outputChannels + kSlicesPerRow - 1) / kSlicesPerRow;
    const int width = kMargin + kSlicesPerRow * (kSlice + kMargin);
    const int curvesTop = kMargin + kLabelRoom;
    const int slicesTop = curvesTop + kPlot + kLabelRoom + kMargin;
    const int height = slicesTop + sliceRows * (kSlice + kLabelRoom);
    Svg svg(width, height);
    svg.Text(kMargin, kMargin + 4,
             link.description + "  (" + host::SignatureText(link.inputSpace) + " to " +
                 host::SignatureText(link.outputSpace) + ", " + std::to_string(lut.gridPoints) + " grid points)");
    CurvePanel(svg, kMargin, curvesTop, link.inputCurves, "input");
    CurvePanel(svg, 2 * kMargin + kPlot + kMargin, curvesTop, link.outputCurves, "output");
    svg.Text(kMargin, slicesTop - kLabelRoom + 8,
             lut.inputChannels >= 2 ? "colour table: input 1 down, input 2 across, other inputs at 0; darker is more"
                                    : "colour table: input 1 across; darker is more");
    Slices(svg, reader, lut, slicesTop);
    return svg.Finish();
}

}  // namespace

int InspectCommand(const Options& o, const Args& args) {
    if (args.size() != 1) return Fail(kExitUsage, "usage: inspect LINK [--svg FILE]");
    if (o.svg == "-" && o.json)
        return Fail(kExitUsage, "with --svg - standard output carries the picture only: leave out --json");
    std::string path;
    if (int r = LinkFile(args[0], &path); r != kExitOk) return r;
    inspection::FileSource file(path);
    if (!file.open()) return Fail(kExitFailure, "cannot read " + DisplayText(path) + ": " + std::strerror(file.openError()));
    inspection::ReasonEvents events;
    icc::LinkReader reader(file, events);
    inspection::Link link;
    std::string why;
    if (!inspection::ReadLink(file, reader, events, FileNameOf(path), &link, &why))
        return Fail(kExitFailure, DisplayText(path) + ": " + why);
    const icc::Lut16Info& lut = link.info;

    // The VCD's size, counted by the emitter that writes it: with the path
    // its first line names, and without.
    const uint64_t withoutPath = inspection::VcdBytes(link, reader, "");
    // Where the library would write the VCD: beside a link of the colour directory.
    std::string vcdLibraryPath;
    if (InColourDirectory(path)) {
        const std::string name = FileNameOf(path);
        vcdLibraryPath = LibraryColourDirectory() + name.substr(0, name.rfind('.')) + ".VCD";
    }

    if (!o.svg.empty()) {
        const std::string picture = Picture(reader, link);
        if (o.svg == "-") return StandardOutput().Write(picture) ? kExitOk : Fail(kExitFailure, StandardOutput().error());
        host::OwnedFile f = host::OpenFile(o.svg.c_str(), "wb");
        if (f == nullptr) return Fail(kExitFailure, "cannot write " + DisplayText(o.svg) + ": " + std::strerror(errno));
        OutputStream svgFile(std::move(f), DisplayText(o.svg));
        if (!svgFile.Write(picture) || !svgFile.Finish()) return Fail(kExitFailure, svgFile.error());
    }

    OutputStream& out = StandardOutput();
    const std::string input = host::SignatureText(link.inputSpace), output = host::SignatureText(link.outputSpace);
    const uint64_t vcdBytes = vcdLibraryPath.empty() ? 0 : inspection::VcdBytes(link, reader, vcdLibraryPath);
    if (o.json) {
        out.Print("{\"path\": %s, \"description\": %s, \"input_space\": %s, \"output_space\": %s, "
                  "\"input_channels\": %d, \"output_channels\": %d, \"grid_points\": %d, \"clut_values\": %" PRIu64
                  ", \"input_curve_entries\": %d, \"output_curve_entries\": %d, \"vcd_bytes_without_path\": %" PRIu64
                  ", \"vcd_bytes\": %s, \"vcd_library_path\": %s%s}\n",
                  JsonString(path).c_str(), JsonString(link.description).c_str(), JsonString(input).c_str(),
                  JsonString(output).c_str(), lut.inputChannels, lut.outputChannels, lut.gridPoints,
                  uint64_t(lut.clutEntries), lut.inputEntries, lut.outputEntries, withoutPath,
                  vcdLibraryPath.empty() ? "null" : std::to_string(vcdBytes).c_str(),
                  vcdLibraryPath.empty() ? "null" : JsonString(vcdLibraryPath).c_str(),
                  o.svg.empty() ? "" : (", \"svg\": " + JsonString(o.svg)).c_str());
        return kExitOk;
    }
    out.Print("link         %s\ndescription  %s\ncolour       %s to %s\nchannels     %d in, %d out\n",
              DisplayText(path).c_str(), DisplayText(link.description).c_str(), DisplayText(input).c_str(),
              DisplayText(output).c_str(), lut.inputChannels, lut.outputChannels);
    out.Print("grid         %d points per input, %" PRIu64 " values in the colour table\n", lut.gridPoints,
              uint64_t(lut.clutEntries));
    out.Print("curves       %d entries per input curve, %d per output curve\n", lut.inputEntries, lut.outputEntries);
    if (vcdLibraryPath.empty()) {
        out.Print("VCD          %" PRIu64 " bytes and the length of its own path, which its first line names\n",
                  withoutPath);
    } else {
        out.Print("VCD          %" PRIu64 " bytes (%s)\n", vcdBytes,
                  DisplayText(PlatformPath(vcdLibraryPath)).c_str());
    }
    if (!o.svg.empty()) out.Print("picture      %s\n", DisplayText(o.svg).c_str());
    return kExitOk;
}
