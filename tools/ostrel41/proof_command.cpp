// proof: a page of a document as the printer prints it through a device
// link (or through what the printer makes of the link's VCD), on screen, and
// how far that lies from the page without the link (or from the link), a
// row at a time from the renderer to the picture.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "numbers.h"
#include "output.h"

#if defined(OSTREL41_LITTLE_CMS)
#include <lcms2.h>

#include "colour/channels.h"
#include "colour/proof.h"
#include "link_file.h"
#include "page_source.h"
#include "paths.h"
#include "proof_picture.h"
#include "stop_signals.h"
#endif

namespace {

constexpr char kUsage[] =
    "usage: proof DOCUMENT --link LINK [--vcd] [--page N] [--resolution DPI] [--printer-profile ICC] [--compare] "
    "[--ink-limit PERCENT] [--colorants FILE] [-o FILE|-]";

#if defined(OSTREL41_LITTLE_CMS)

constexpr int kDefaultResolution = 150;
constexpr int kMinResolution = 10, kMaxResolution = 1200;
constexpr int kMaxPage = 100000;
// The error text for --ink-limit spells this bound out as 400, so the two must change together.
constexpr double kMaxInkLimit = 400.0;
// The largest printer profile taken into memory.
constexpr uintmax_t kMaxProfileBytes = uintmax_t(64) << 20;

constexpr Rgb kBackground = {235, 235, 235};
// The lettering's largest dot, in pixels: the titles and the legend stay a
// few thousand pixels wide whatever the resolution, and so does their memory.
constexpr int kMaxTextScale = 4;
constexpr std::size_t kLegendCharacters = 90;
constexpr Rgb kInk = {0, 0, 0};

// A whole number from lowest to highest, or what is wrong.
std::string WholeNumber(const char* option, const std::string& text, int lowest, int highest, int* value) {
    // An empty return means success. The range is tested only after ReadInteger has succeeded, and
    // both bounds are allowed: --resolution accepts 10 and 1200 and refuses 9 and 1201. A number
    // out of range has still been stored in *value, so callers must give up at once.
    if (!numbers::ReadInteger(text, value) || *value < lowest || *value > highest)
        return std::string(option) + " takes a whole number from " + std::to_string(lowest) + " to " +
               std::to_string(highest) + ", not '" + DisplayText(text) + "'";
    return "";
}

// Fills bytes with the file at path, or returns false with the reason in why. The size is checked
// before the file is opened, so one that is too large takes no memory. An empty file counts as
// read and leaves bytes empty.
bool ReadWhole(const std::string& path, std::vector<unsigned char>* bytes, std::string* why) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kMaxProfileBytes) {
        *why = error ? error.message() : "larger than " + std::to_string(kMaxProfileBytes >> 20) + " MiB";
        return false;
    }
    host::OwnedFile f = host::OpenFile(path.c_str(), "rbe");
    if (f == nullptr) {
        *why = std::strerror(errno);
        return false;
    }
    // The length measured above is the length expected: a file that has shrunk since then gives a
    // short read, and that is a failure, not a shorter profile.
    bytes->resize(std::size_t(size));
    if (std::fread(bytes->data(), 1, bytes->size(), f.get()) != bytes->size()) {
        *why = "cannot read it whole";
        return false;
    }
    return true;
}

// Asks Little CMS for the device class and the colour space of the profile. A file that Little CMS
// cannot open counts as no, so a damaged file in the colour directory is passed over without an
// error.
bool IsCmykPrinterProfile(const std::string& path) {
    cmsHPROFILE p = cmsOpenProfileFromFile(path.c_str(), "r");
    if (p == nullptr) return false;
    const bool yes = cmsGetDeviceClass(p) == cmsSigOutputClass && cmsGetColorSpace(p) == cmsSigCmykData;
    cmsCloseProfile(p);
    return yes;
}

// Ghostscript's own CMYK profile, which it renders CMYK pages with.
std::string GhostscriptCmykProfile() {
    // With an error_code a missing directory gives an iterator already at its end, so the loop
    // runs zero times and the result is an empty string.
    std::error_code error;
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share/ghostscript", error)) {
        const std::filesystem::path p = entry.path() / "iccprofiles" / "default_cmyk.icc";
        if (std::filesystem::is_regular_file(p, error)) found.push_back(p.string());
    }
    // Directories are listed in no set order; sorting makes the choice repeatable when several
    // match.
    std::sort(found.begin(), found.end());
    return found.empty() ? "" : found.back();
}

// The printer profile by default: the colour directory's first CMYK
// printer profile by file name, else Ghostscript's CMYK profile.
std::string DefaultPrinterProfile() {
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(ColourDirectory(), error)) {
        if (entry.is_regular_file(error) && HasCatalogueExtension(entry.path().filename().string()))
            names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    // The first name that fits ends the search, so later profiles are not opened.
    for (const std::string& path : names) {
        if (IsCmykPrinterProfile(path)) return path;
    }
    return GhostscriptCmykProfile();
}

// Joins names and values in pairs: input {0.5, 0.25} with names {C, M} gives "C 0.5000 M 0.2500".
// It stops at the shorter of the two lists.
std::string InputText(const std::vector<double>& input, const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t k = 0; k < input.size() && k < names.size(); ++k)
        text += (k ? " " : "") + names[k] + " " + numbers::Fixed(input[k], 4);
    return text;
}

// The picture's layout: the proof alone, or the reference, the proof and
// the difference map side by side, titled above and with a legend below.
struct Layout {
    bool compare = false;
    int64_t page = 0, gap = 0, width = 0, titleHeight = 0, legendHeight = 0;
    int scale = 1;

    Layout(int64_t pageWidth, bool sideBySide, bool ink) : compare(sideBySide), page(pageWidth), width(pageWidth) {
        if (!compare) return;
        // For a page 1240 pixels wide 1240 / 250 gives scale 4, so gap is 16, width is 3 * 1240 +
        // 4 * 16 = 3784 and the titles take 28 + 64 = 92 rows. Pages narrower than 500 pixels get
        // scale 1.
        scale = int(std::clamp<int64_t>(pageWidth / 250, 1, kMaxTextScale));
        gap = 4 * scale;
        width = 3 * page + 4 * gap;
        titleHeight = Canvas::TextHeight(scale) + 4 * gap;
        const int64_t line = Canvas::TextHeight(scale) + 2 * gap;
        // One line more than Legend letters: the spare line is the margin at the bottom. At scale
        // 4 a line is 28 + 32 = 60 rows, so the legend takes 272 rows with the ink line and 212
        // without.
        legendHeight = 2 * gap + line * (ink ? 4 : 3);
    }
    int64_t Height(int64_t pageHeight) const { return compare ? titleHeight + pageHeight + legendHeight : pageHeight; }
    // Left edge of panel k, counted from 0: with page 1240 and gap 16 the panels start at 16, 1272
    // and 2528, and 16 columns remain after the last. Without compare gap is 0, so panel 0 starts
    // at the left edge.
    int64_t PanelX(int k) const { return gap + k * (page + gap); }
};

// Writes the canvases as rows of the picture's width, each canvas at its
// left edge, the background elsewhere.
bool WriteStrip(PngWriter* png, const Layout& l, const std::vector<std::pair<int64_t, const Canvas*>>& parts,
                std::string* why) {
    // The first canvas sets the strip's height, so the others must be at least as tall: each is
    // asked for its row at each y. No canvases means no rows.
    const int64_t height = parts.empty() ? 0 : parts[0].second->Height();
    std::vector<uint8_t> row(std::size_t(l.width) * 3);
    for (int64_t y = 0; y < height; ++y) {
        for (std::size_t k = 0; k < row.size(); k += 3) std::memcpy(&row[k], kBackground.data(), 3);
        for (const auto& [x, canvas] : parts) {
            const std::span<const uint8_t> from = canvas->Row(y);
            // A canvas reaching past the right edge is cut there. x must not exceed the picture's
            // width, or the unsigned subtraction wraps round and the limit is lost.
            std::memcpy(&row[std::size_t(x) * 3], from.data(), std::min<std::size_t>(from.size(), row.size() - std::size_t(x) * 3));
        }
        if (!png->Row(row, why)) return false;
    }
    return true;
}

bool WriteTitles(PngWriter* png, const Layout& l, const std::vector<std::string>& titles, std::string* why) {
    std::vector<Canvas> canvases;
    // Titles too wide for their panel lose characters from the end, so that they do not run into
    // the next one; at least one character stays.
    for (std::string t : titles) {
        while (t.size() > 1 && Canvas::TextWidth(t, l.scale) > l.page) t.pop_back();
        canvases.emplace_back(Canvas::TextWidth(t, l.scale), l.titleHeight, kBackground);
        canvases.back().Text(0, 2 * l.gap, t, l.scale, kInk);
    }
    // Pointers are taken only once canvases is complete, since a growing vector moves its
    // elements.
    std::vector<std::pair<int64_t, const Canvas*>> parts;
    for (std::size_t k = 0; k < canvases.size(); ++k) parts.emplace_back(l.PanelX(int(k)), &canvases[k]);
    return WriteStrip(png, l, parts, why);
}

// Draws the strip under the panels: the figures, the colour scale and, when the proof has its ink
// overlay, the key to it. It needs the final figures, so it can be made only after the page's last
// row. Whatever does not fit is clipped by the canvas.
Canvas Legend(const Layout& l, const colour::Proof& proof, const colour::ProofFigures& f, double inkLimit) {
    Canvas c(std::min<int64_t>(l.width, Canvas::TextWidth(std::string(kLegendCharacters, ' '), l.scale) + l.gap),
             l.legendHeight, kBackground);
    const int64_t textHeight = Canvas::TextHeight(l.scale), line = textHeight + 2 * l.gap;
    int64_t y = 2 * l.gap;
    const int64_t x = l.gap;
    c.Text(x, y,
           "DE2000: LARGEST " + numbers::Fixed(f.largest, 2) + " AT " + std::to_string(f.largestX) + "," +
               std::to_string(f.largestY) + "   MEAN " + numbers::Fixed(f.mean, 2) + "   95TH PERCENTILE " +
               numbers::Fixed(f.percentile95, 2),
           l.scale, kInk);
    y += line;
    // The map's scale: a bar from 0 to its end, labelled at both ends.
    const int64_t barWidth = std::min<int64_t>(l.page, 100 * l.scale);
    int64_t at = x + c.Text(x, y, "0 ", l.scale, kInk);
    for (int64_t i = 0; i < barWidth; ++i) {
        // Dividing by barWidth - 1 puts 0 on the first column and the full scale on the last: with
        // 400 columns, i runs from 0 to 399 and is divided by 399.
        const auto rgb = colour::DifferenceColour(proof.DifferenceScale() * double(i) / double(barWidth - 1),
                                                  proof.DifferenceScale());
        c.Fill(at + i, y, 1, textHeight, rgb);
    }
    c.Fill(at, y + textHeight, barWidth, 1, kInk);
    at += barWidth;
    c.Text(at, y, " " + numbers::Fixed(proof.DifferenceScale(), 0) + " OR MORE", l.scale, kInk);
    y += line;
    if (proof.InkOverlay()) {
        // A sample of the overlay's stripes, three text heights wide; the lettering starts at
        // four, which leaves one as space. The pattern is counted from the sample's own corner,
        // not from its place in the picture.
        for (int64_t j = 0; j < textHeight; ++j) {
            for (int64_t i = 0; i < 3 * textHeight; ++i)
                c.Fill(x + i, y + j, 1, 1, colour::InInkOverlayStripe(i, j) ? colour::kInkOverlayColour : Rgb{255, 255, 255});
        }
        const double share = f.pixels ? 100.0 * double(f.overInkLimit) / double(f.pixels) : 0.0;
        c.Text(x + 4 * textHeight, y,
               "TOTAL INK OVER " + numbers::Fixed(inkLimit, 0) + "% ON " + numbers::Fixed(share, 2) +
                   "% OF THE PAGE, MOST " + numbers::Fixed(f.mostInk, 1) + "%",
               l.scale, kInk);
    }
    return c;
}

#endif

}  // namespace

// Options are checked first, then the link, the printer profile and the page are opened, and only
// then the output files, because opening those for writing empties them: a bad option or an
// unreadable link leaves an earlier picture as it was. After that the rows stream through, the
// figures are read and the report is printed.
int ProofCommand(const Options& o, const Args& args) {
    if (args.size() != 1) return Fail(kExitUsage, kUsage);
    if (o.link.empty()) return Fail(kExitUsage, "proof needs --link LINK: the device link the page goes through");
    if (o.output == "-" && o.json)
        return Fail(kExitUsage, "with -o - standard output carries the picture only: leave out --json");
    if (o.colorants == "-") return Fail(kExitUsage, "--colorants writes to a file");
#if !defined(OSTREL41_LITTLE_CMS)
    return Fail(kExitFailure, "proof runs pages through Little CMS, which this build of ostrel41 does not have");
#else
    PageRequest request;
    request.path = args[0];
    if (!o.page.empty()) {
        if (std::string problem = WholeNumber("--page", o.page, 1, kMaxPage, &request.page); !problem.empty())
            return Fail(kExitUsage, problem);
    }
    request.dpi = kDefaultResolution;
    if (!o.resolution.empty()) {
        if (std::string problem = WholeNumber("--resolution", o.resolution, kMinResolution, kMaxResolution, &request.dpi);
            !problem.empty())
            return Fail(kExitUsage, problem);
    }
    double inkLimit = colour::kPrinterInkLimitPercent;
    if (!o.inkLimit.empty()) {
        // Digits and points only, so a sign, an exponent or a word such as inf is refused before
        // ReadDecimal: 300 passes, 1e2 does not. With no minus sign possible, only the upper bound
        // needs a test.
        const bool decimal = o.inkLimit.find_first_not_of("0123456789.") == std::string::npos;
        if (!decimal || !numbers::ReadDecimal(o.inkLimit, &inkLimit) || inkLimit > kMaxInkLimit)
            return Fail(kExitUsage, "--ink-limit takes a percent from 0 to 400, not '" + DisplayText(o.inkLimit) + "'");
    }

    LinkFile file;
    if (int r = file.Open(o.link); r != kExitOk) return r;
    const colour::LinkModel* link = nullptr;
    if (int r = file.Model(&link); r != kExitOk) return r;
    // Stays null without --vcd. From here on the pointer itself tells the two modes apart: the
    // titles, the name of the reference and the report go by it.
    std::unique_ptr<colour::VcdModel> vcd;
    if (o.vcd) {
        if (int r = VcdModelOf(file, &vcd); r != kExitOk) return r;
    }
    const std::string profilePath = o.printerProfile.empty() ? DefaultPrinterProfile() : o.printerProfile;
    std::vector<unsigned char> profile;
    std::string why;
    // Only a link with CMYK on either side needs the profile. For an RGB to RGB link the profile
    // is not read, its bytes stay empty and a missing one is no error.
    const bool needsProfile = link->InputSpace() == colour::Signature("CMYK") || link->OutputSpace() == colour::Signature("CMYK");
    if (needsProfile) {
        if (profilePath.empty())
            return Fail(kExitFailure, "no CMYK printer profile in the colour directory, and Ghostscript's is missing: "
                                      "give one with --printer-profile");
        if (!ReadWhole(profilePath, &profile, &why))
            return Fail(kExitFailure, "cannot read the printer profile " + DisplayText(profilePath) + ": " + why);
    }
    std::unique_ptr<colour::Proof> proof = colour::Proof::Make(*link, vcd.get(), profile, inkLimit, &why);
    if (proof == nullptr) return Fail(kExitFailure, DisplayText(file.path()) + ": " + why);

    // The page must come with as many channels as the link takes, since its row buffer below is
    // sized by link->Inputs().
    request.channels = link->Inputs();
    request.ghostscriptCmykProfile = GhostscriptCmykProfile();
    std::unique_ptr<PageSource> page = OpenPage(request, &why);
    if (page == nullptr) return Fail(kExitFailure, DisplayText(request.path) + ": " + why);
    const int64_t width = page->Width(), height = page->Height();

    // Where the picture and the colorants go.
    std::unique_ptr<OutputStream> pictureFile, colorantFile;
    // Null means no picture is wanted: the page still runs through the proof for its figures.
    // pictureFile is set only for a named file, so for standard output picture is set and
    // pictureFile stays null.
    OutputStream* picture = nullptr;
    if (o.output == "-") {
        picture = &StandardOutput();
    } else if (!o.output.empty()) {
        host::OwnedFile f = host::OpenFile(o.output.c_str(), "wbe");
        if (f == nullptr) return Fail(kExitFailure, "cannot write " + DisplayText(o.output) + ": " + std::strerror(errno));
        pictureFile = std::make_unique<OutputStream>(std::move(f), DisplayText(o.output));
        picture = pictureFile.get();
    }
    if (!o.colorants.empty()) {
        host::OwnedFile f = host::OpenFile(o.colorants.c_str(), "wbe");
        if (f == nullptr) return Fail(kExitFailure, "cannot write " + DisplayText(o.colorants) + ": " + std::strerror(errno));
        colorantFile = std::make_unique<OutputStream>(std::move(f), DisplayText(o.colorants));
        const uint32_t space = link->OutputSpace();
        const std::string tuple = space == colour::Signature("CMYK") ? "CMYK"
                                  : space == colour::Signature("RGB ") ? "RGB"
                                  : space == colour::Signature("GRAY") ? "GRAYSCALE"
                                                                        : "COLORANTS";
        if (!WritePamHeader(colorantFile.get(), width, height, link->Outputs(), tuple))
            return Fail(kExitFailure, colorantFile->error());
    }

    const Layout layout(width, o.compare, proof->InkOverlay());
    PngWriter png;
    if (picture != nullptr) {
        // A PNG states its height before its rows, so the titles, the page and the legend written
        // later must add up to layout.Height(height): for 1754 page rows at scale 4 with the ink
        // line, 92 + 1754 + 272 = 2118.
        if (!png.Start(picture, layout.width, layout.Height(height), &why)) return Fail(kExitFailure, why);
        if (o.compare) {
            const std::vector<std::string> titles =
                vcd ? std::vector<std::string>{"THE LINK", "ITS VCD", "DIFFERENCE (DE2000)"}
                    : std::vector<std::string>{"WITHOUT THE LINK", "WITH THE LINK", "DIFFERENCE (DE2000)"};
            if (!WriteTitles(&png, layout, titles, &why)) return Fail(kExitFailure, why);
        }
    }

    // One row of each: the page, the colorants, the picture's row.
    const std::size_t w = std::size_t(width);
    std::vector<uint8_t> in(w * std::size_t(link->Inputs()));
    std::vector<uint16_t> colorants(colorantFile ? w * std::size_t(link->Outputs()) : 0);
    std::vector<uint8_t> row(std::size_t(layout.width) * 3);
    // Painted once: the same row serves each y and the loop does not repaint the gaps, so whatever
    // fills the panels must leave them alone.
    for (std::size_t k = 0; k < row.size(); k += 3) std::memcpy(&row[k], kBackground.data(), 3);
    colour::ProofRow out;
    out.colorants = colorantFile ? colorants.data() : nullptr;
    if (picture != nullptr) {
        // These point into row, so row must not be resized from here on. Without compare only
        // proof is set, at the row's left edge.
        out.proof = &row[std::size_t(layout.PanelX(o.compare ? 1 : 0)) * 3];
        if (o.compare) {
            out.reference = &row[std::size_t(layout.PanelX(0)) * 3];
            out.difference = &row[std::size_t(layout.PanelX(2)) * 3];
        }
    }
    for (int64_t y = 0; y < height; ++y) {
        // Checked once a row, so that a stop does not have to wait for the end of a long page.
        if (host::Stopped()) return kExitFailure;
        if (!page->NextRow(in, &why)) return Fail(kExitFailure, DisplayText(request.path) + ": " + why);
        // Fills the buffers that out points at, so the colorant and picture rows must be written
        // after it and before the next page row replaces them.
        proof->Row(in, y, out);
        if (colorantFile && !WritePamRow(colorantFile.get(), colorants)) return Fail(kExitFailure, colorantFile->error());
        if (picture != nullptr && !png.Row(row, &why)) return Fail(kExitFailure, why);
    }
    if (!page->Finish(&why)) return Fail(kExitFailure, DisplayText(request.path) + ": " + why);
    // The figures cover the whole page, so they are read only after its last row. The PNG is
    // written from the top down, and a legend that shows them can therefore stand only below the
    // panels.
    const colour::ProofFigures f = proof->Figures();
    if (picture != nullptr) {
        if (o.compare) {
            const Canvas legend = Legend(layout, *proof, f, inkLimit);
            if (!WriteStrip(&png, layout, {{0, &legend}}, &why)) return Fail(kExitFailure, why);
        }
        // The PNG's end goes through the stream, so it must be written before the stream is
        // finished; bytesWritten is read for the report after both.
        if (!png.Finish(&why)) return Fail(kExitFailure, why);
        if (pictureFile && !pictureFile->Finish()) return Fail(kExitFailure, pictureFile->error());
    }
    if (colorantFile && !colorantFile->Finish()) return Fail(kExitFailure, colorantFile->error());
    // Standard output already holds the PNG, and a report would be appended to it.
    if (o.output == "-") return kExitOk;

    const std::vector<std::string> names = colour::ChannelNames(link->InputSpace(), link->Inputs());
    const std::string reference = vcd ? "the link" : "the page without the link";
    // A page without pixels gives 0 instead of a division by zero; 1500 of 60000 pixels over the
    // limit give 2.5.
    const double share = f.pixels ? 100.0 * double(f.overInkLimit) / double(f.pixels) : 0.0;
    OutputStream& stdout_ = StandardOutput();
    if (o.json) {
        Json doc = {{"document", JsonText(request.path)}, {"kind", page->Kind()}};
        if (std::string(page->Kind()) == "PDF" || std::string(page->Kind()) == "PostScript") {
            doc["page"] = request.page;
            doc["resolution"] = request.dpi;
        }
        doc["link"] = JsonText(file.path());
        doc["through"] = vcd ? "VCD" : "link";
        if (needsProfile) doc["printer_profile"] = JsonText(profilePath);
        doc["intent"] = "relative colorimetric";
        doc["width"] = width;
        doc["height"] = height;
        if (!o.output.empty()) {
            doc["picture"] = JsonText(o.output);
            doc["bytes"] = pictureFile ? pictureFile->bytesWritten() : 0;
        }
        if (!o.colorants.empty()) doc["colorants"] = JsonText(o.colorants);
        Json input = Json::object();
        for (std::size_t k = 0; k < f.largestInput.size() && k < names.size(); ++k)
            input[JsonText(names[k])] = f.largestInput[k];
        doc["difference"] = {{"against", reference}, {"unit", "dE2000"}, {"largest", f.largest}, {"mean", f.mean},
                             {"percentile_95", f.percentile95},
                             {"worst_at", {{"x", f.largestX}, {"y", f.largestY}, {"input", input}}}};
        if (f.ink) {
            // The most ink is rounded to a tenth: 287.46 becomes 2874.6, then 2875, then 287.5.
            // Without the overlay the limit goes in as null and is then erased, so the key is
            // absent from the output.
            doc["ink"] = {{"limit", proof->InkOverlay() ? Json(inkLimit) : Json()}, {"most", std::round(f.mostInk * 10) / 10},
                          {"pixels_over", f.overInkLimit}, {"percent_over", share}};
            if (!proof->InkOverlay()) doc["ink"].erase("limit");
        }
        stdout_.Write(JsonLine(doc) + "\n");
        return kExitOk;
    }
    stdout_.Print("document     %s (%s", DisplayText(request.path).c_str(), page->Kind());
    if (std::string(page->Kind()) == "PDF" || std::string(page->Kind()) == "PostScript")
        stdout_.Print(", page %d at %d dpi", request.page, request.dpi);
    stdout_.Print(")\nlink         %s%s\n", DisplayText(file.path()).c_str(), vcd ? ", through its VCD" : "");
    if (needsProfile) stdout_.Print("shown        through %s, relative colorimetric\n", DisplayText(profilePath).c_str());
    stdout_.Print("page         %lld x %lld pixels\n", static_cast<long long>(width), static_cast<long long>(height));
    if (pictureFile) stdout_.Print("picture      %s (%llu bytes)\n", DisplayText(o.output).c_str(),
                                   static_cast<unsigned long long>(pictureFile->bytesWritten()));
    stdout_.Print("difference   against %s, in dE2000: largest %.4f at x %lld y %lld (%s), mean %.4f, "
                  "95th percentile %.2f\n",
                  reference.c_str(), f.largest, static_cast<long long>(f.largestX), static_cast<long long>(f.largestY),
                  DisplayText(InputText(f.largestInput, names)).c_str(), f.mean, f.percentile95);
    // f.ink decides whether ink is reported at all, InkOverlay whether the limit is: without the
    // overlay the line gives the most ink alone.
    if (f.ink) {
        stdout_.Print("most ink     %.1f %%", f.mostInk);
        if (proof->InkOverlay())
            stdout_.Print(", over %s %% on %llu pixels (%.2f %%)", numbers::Fixed(inkLimit, 0).c_str(),
                          static_cast<unsigned long long>(f.overInkLimit), share);
        stdout_.Print("\n");
    }
    return kExitOk;
#endif
}
