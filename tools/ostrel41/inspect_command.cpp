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
#include <string_view>
#include <vector>

#include "commands.h"
#include "icc_file.h"
#include "link_argument.h"
#include "output.h"
#include "paths.h"
#include "windows_directory.h"

namespace fs = std::filesystem;

namespace {

// The VCD text, piece by piece, as the library writes it; only the lengths
// count here, and a test holds them to the library's files.
constexpr std::string_view kSourceHead = "\r%%Source: ";
constexpr std::string_view kLineEnd = "\r";
constexpr std::string_view kPrologue[] = {
    "\r/rynvcd 8 dict def\r",
    "/rynvcdp1 {dup 0 exch 2 copy {2 sub put 1 add 2 copy} forall pop pop pop /ASCII85Decode filter} bind def\r",
    "/rynvcdp2 {get exch 255 mul round cvi 2 mul 2 copy 1 add get 3 1 roll get 256 mul add 65535 div} bind def\r",
    "/rynvcdrp {readstring pop} bind def /rynvcdsd {string def} bind def\r",
    "rynvcd begin\r",
};
constexpr std::string_view kCurveHead = "/e [\r";  // and the curve's number
constexpr std::string_view kCurveTail = "] def\r";
constexpr std::string_view kDeviceHead =
    "<</DeviceRenderingInfo currentpagedevice 1 index get 1 dict copy dup /VirtualColorDevice "
    "<</Type 2 /SourceColorModel /CMYK\r/Encode [";  // CMYK: any four-character model
constexpr std::string_view kCurveProc = "{rynvcd /e get exch 255 mul round cvi get .001 mul}\r";  // and the number
constexpr std::string_view kDecodeHead = "]\r/Decode [";
constexpr std::string_view kTableWidth = "]\r/PrimaryInterpolationTableWidth  /PrimaryInterpolationTableSize [";
constexpr std::string_view kTableHead = "]\r/PrimaryInterpolationTable [";
constexpr std::string_view kStringHead = "<\r";
constexpr std::string_view kStringTail = ">\r";
constexpr std::string_view kDeviceTail = "]>> put >>setpagedevice end\r";
constexpr uint64_t kEntriesPerClutLine = 80;
constexpr int kCurveSamples = 256;
constexpr int kCurveLines = 16;
constexpr uint64_t kNumberWidth = 4;    // " %3d"
constexpr int kFourDigitNumber = 1000;  // takes one column more
constexpr double kThousandthsPerStep = 0.015259021896696423;  // 1000 / 65535

uint64_t Digits(uint64_t n) { return std::to_string(n).size(); }

// Sample i of the curve resampled to kCurveSamples points, as the library
// computes it: linear between neighbouring entries.
double SampleCurve(const std::vector<uint16_t>& table, int i) {
    const int n = int(table.size());
    const double x = double(uint32_t(n - 1) * uint32_t(i)) / double(kCurveSamples - 1);
    const int e = int(x);
    const double y0 = table[std::size_t(e)];
    const double y1 = e < n - 1 ? double(table[std::size_t(e) + 1]) : y0;
    return (y1 - y0) * (x - e) + y0;
}

// One curve array of the VCD: its head, 16 lines of 16 numbers, its tail.
uint64_t CurveBytes(const std::vector<uint16_t>& curve, int number) {
    uint64_t bytes = kCurveHead.size() + Digits(uint64_t(number)) + kCurveTail.size();
    bytes += kCurveLines * kLineEnd.size();
    for (int s = 0; s < kCurveSamples; ++s) {
        const int t = int(SampleCurve(curve, s) * kThousandthsPerStep + 0.5);
        bytes += kNumberWidth + (t >= kFourDigitNumber ? 1 : 0);
    }
    return bytes;
}

struct Curves {
    std::vector<std::vector<uint16_t>> input, output;
};

// The VCD's size apart from the path its first line names.
uint64_t VcdBytesWithoutPath(const icc::Lut16& lut, const Curves& curves) {
    uint64_t bytes = kSourceHead.size() + kLineEnd.size();
    for (std::string_view text : kPrologue) bytes += text.size();
    for (uint32_t k = 0; k < lut.inputs; ++k) bytes += CurveBytes(curves.input[k], int(k + 1));
    for (uint32_t k = 0; k < lut.outputs; ++k) bytes += CurveBytes(curves.output[k], int(k + 1));
    bytes += kDeviceHead.size() + kDecodeHead.size() + kTableWidth.size() + Digits(lut.outputs) + kTableHead.size();
    for (uint32_t k = 1; k <= lut.inputs; ++k) bytes += kCurveProc.size() + Digits(k);
    for (uint32_t k = 1; k <= lut.outputs; ++k) bytes += kCurveProc.size() + Digits(k);
    bytes += lut.inputs * (1 + Digits(lut.grid));  // " %d" per input
    // One string per grid point of the first input: two digits a value, 80 values a line.
    const uint64_t perString = lut.clutEntries / lut.grid;
    const uint64_t lines = (perString + kEntriesPerClutLine - 1) / kEntriesPerClutLine;
    bytes += lut.grid * (kStringHead.size() + 2 * perString + lines * kLineEnd.size() + kStringTail.size());
    return bytes + kDeviceTail.size();
}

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

void CurvePanel(Svg& svg, double x, double y, const std::vector<std::vector<uint16_t>>& curves, const char* kind) {
    svg.Open(std::string(kind) + "-curves", std::string(kind) + " curves");
    svg.Text(x, y - 6, std::string(kind) + " curves");
    svg.Rect(x, y, kPlot, kPlot, "none", "#999999");
    for (std::size_t k = 0; k < curves.size(); ++k) {
        const std::vector<uint16_t>& c = curves[k];
        // A long curve is drawn through the samples the VCD keeps of it.
        const bool whole = c.size() <= std::size_t(kCurveSamples);
        const int samples = whole ? int(c.size()) : kCurveSamples;
        std::string d;
        for (int s = 0; s < samples; ++s) {
            const double v = whole ? c[std::size_t(s)] : SampleCurve(c, s);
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
bool Slices(Svg& svg, const icc::File& file, const icc::Lut16& lut, double top) {
    const uint32_t g = lut.grid;
    const uint32_t rows = lut.inputs >= 2 ? g : 1;
    uint64_t stride = 1;  // grid points between neighbours of the second input
    for (uint32_t k = 2; k < lut.inputs; ++k) stride *= g;
    for (uint32_t out = 0; out < lut.outputs; ++out) {
        const double x = kMargin + double(out % kSlicesPerRow) * (kSlice + kMargin);
        const double y = top + double(out / kSlicesPerRow) * (kSlice + kLabelRoom);
        svg.Open("slice", "output channel " + std::to_string(out + 1) + " over input channels 1 and 2", true);
        svg.Text(x, y - 6, "output " + std::to_string(out + 1));
        const double cell = double(kSlice) / g;
        for (uint32_t a = 0; a < g; ++a) {
            for (uint32_t b = 0; b < rows; ++b) {
                const uint64_t point = lut.inputs >= 2 ? (uint64_t(a) * g + b) * stride : a;
                uint16_t value = 0;
                if (!file.Read16(lut.ClutAt() + 2 * (point * lut.outputs + out), &value)) return false;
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
    return true;
}

std::string Picture(const icc::File& file, const icc::Lut16& lut, const Curves& curves, bool* ok) {
    const int sliceRows = int((lut.outputs + kSlicesPerRow - 1) / kSlicesPerRow);
    const int width = kMargin + kSlicesPerRow * (kSlice + kMargin);
    const int curvesTop = kMargin + kLabelRoom;
    const int slicesTop = curvesTop + kPlot + kLabelRoom + kMargin;
    const int height = slicesTop + sliceRows * (kSlice + kLabelRoom);
    Svg svg(width, height);
    svg.Text(kMargin, kMargin + 4,
             lut.description + "  (" + icc::SignatureText(lut.inputSpace) + " to " + icc::SignatureText(lut.outputSpace) +
                 ", " + std::to_string(lut.grid) + " grid points)");
    CurvePanel(svg, kMargin, curvesTop, curves.input, "input");
    CurvePanel(svg, 2 * kMargin + kPlot + kMargin, curvesTop, curves.output, "output");
    svg.Text(kMargin, slicesTop - kLabelRoom + 8,
             lut.inputs >= 2 ? "colour table: input 1 down, input 2 across, other inputs at 0; darker is more"
                             : "colour table: input 1 across; darker is more");
    *ok = Slices(svg, file, lut, slicesTop);
    return svg.Finish();
}

}  // namespace

int InspectCommand(const Options& o, const Args& args) {
    if (args.size() != 1) return Fail(kExitUsage, "usage: inspect LINK [--svg FILE]");
    if (o.svg == "-" && o.json)
        return Fail(kExitUsage, "with --svg - standard output carries the picture only: leave out --json");
    std::string path;
    if (int r = LinkFile(args[0], &path); r != kExitOk) return r;
    const icc::File file(path);
    if (!file.open()) return Fail(kExitFailure, "cannot read " + DisplayText(path) + ": " + std::strerror(file.openError()));
    icc::Lut16 lut;
    std::string why;
    if (!icc::ReadLut16(file, &lut, &why)) return Fail(kExitFailure, DisplayText(path) + ": " + why);
    Curves curves;
    curves.input.resize(lut.inputs);
    curves.output.resize(lut.outputs);
    bool read = true;
    for (uint32_t k = 0; k < lut.inputs; ++k) read = read && icc::ReadCurve(file, lut.InputTableAt(k), lut.inputEntries, &curves.input[k]);
    for (uint32_t k = 0; k < lut.outputs; ++k)
        read = read && icc::ReadCurve(file, lut.OutputTableAt(k), lut.outputEntries, &curves.output[k]);
    if (!read) return Fail(kExitFailure, DisplayText(path) + ": a curve table cannot be read");

    const uint64_t withoutPath = VcdBytesWithoutPath(lut, curves);
    // Where the library would write the VCD: beside a link of the colour directory.
    std::string vcdLibraryPath;
    if (InColourDirectory(path)) {
        const std::string name = FileNameOf(path);
        vcdLibraryPath = LibraryColourDirectory() + name.substr(0, name.rfind('.')) + ".VCD";
    }

    if (!o.svg.empty()) {
        bool ok = true;
        const std::string picture = Picture(file, lut, curves, &ok);
        if (!ok) return Fail(kExitFailure, DisplayText(path) + ": the colour table cannot be read");
        if (o.svg == "-") return StandardOutput().Write(picture) ? kExitOk : Fail(kExitFailure, StandardOutput().error());
        host::OwnedFile f = host::OpenFile(o.svg.c_str(), "wb");
        if (f == nullptr) return Fail(kExitFailure, "cannot write " + DisplayText(o.svg) + ": " + std::strerror(errno));
        OutputStream svgFile(std::move(f), DisplayText(o.svg));
        if (!svgFile.Write(picture) || !svgFile.Finish()) return Fail(kExitFailure, svgFile.error());
    }

    OutputStream& out = StandardOutput();
    const std::string input = host::SignatureText(lut.inputSpace), output = host::SignatureText(lut.outputSpace);
    if (o.json) {
        out.Print("{\"path\": %s, \"description\": %s, \"input_space\": %s, \"output_space\": %s, "
                  "\"input_channels\": %u, \"output_channels\": %u, \"grid_points\": %u, \"clut_values\": %" PRIu64
                  ", \"input_curve_entries\": %u, \"output_curve_entries\": %u, \"vcd_bytes_without_path\": %" PRIu64
                  ", \"vcd_bytes\": %s, \"vcd_library_path\": %s%s}\n",
                  JsonString(path).c_str(), JsonString(lut.description).c_str(), JsonString(input).c_str(),
                  JsonString(output).c_str(), lut.inputs, lut.outputs, lut.grid, lut.clutEntries, lut.inputEntries,
                  lut.outputEntries, withoutPath,
                  vcdLibraryPath.empty() ? "null" : std::to_string(withoutPath + vcdLibraryPath.size()).c_str(),
                  vcdLibraryPath.empty() ? "null" : JsonString(vcdLibraryPath).c_str(),
                  o.svg.empty() ? "" : (", \"svg\": " + JsonString(o.svg)).c_str());
        return kExitOk;
    }
    out.Print("link         %s\ndescription  %s\ncolour       %s to %s\nchannels     %u in, %u out\n",
              DisplayText(path).c_str(), DisplayText(lut.description).c_str(), DisplayText(input).c_str(),
              DisplayText(output).c_str(), lut.inputs, lut.outputs);
    out.Print("grid         %u points per input, %" PRIu64 " values in the colour table\n", lut.grid, lut.clutEntries);
    out.Print("curves       %u entries per input curve, %u per output curve\n", lut.inputEntries, lut.outputEntries);
    if (vcdLibraryPath.empty()) {
        out.Print("VCD          %" PRIu64 " bytes and the length of its own path, which its first line names\n",
                  withoutPath);
    } else {
        out.Print("VCD          %" PRIu64 " bytes (%s)\n", withoutPath + vcdLibraryPath.size(),
                  DisplayText(PlatformPath(vcdLibraryPath)).c_str());
    }
    if (!o.svg.empty()) out.Print("picture      %s\n", DisplayText(o.svg).c_str());
    return kExitOk;
}
