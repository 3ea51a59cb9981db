// inspect: a device link's lut16 table as the tool itself reads it, the size
// of the VCD that its translation makes, what its header and tags say, and
// an SVG picture of what the link does. A version 4 link is read through the
// lut16 copy that translate stages for it, with the copy's accuracy.
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "colour/channels.h"
#include "commands.h"
#include "icc_inspection.h"
#include "library_names.h"
#include "link_file.h"
#include "numbers.h"
#include "result_text.h"
#include "output.h"
#include "paths.h"
#if defined(OSTREL41_LITTLE_CMS)
#include "colour/lut16_copy.h"
#include "svg_picture.h"
#endif
#include "windows_directory.h"

namespace {

// The library's text of the colour directory, where its VCD paths start.
std::string LibraryColourDirectory() {
#if defined(_WIN32)
    return ColourDirectory() + "\\";
#else
    return host::ColourDirectoryText(host::StandInWindowsDirectory());
#endif
}

#if defined(OSTREL41_LITTLE_CMS)
std::string Number(const char* format, double v) {
    char text[48];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// A point's inputs, each after its channel's name: "R 0.0625 G 0.1250 B 1.0000".
std::string Inputs(const std::vector<double>& at, const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t k = 0; k < at.size(); ++k)
        text += (k ? " " : "") + (k < names.size() ? DisplayText(names[k]) + " " : "") + Number("%.4f", at[k]);
    return text;
}

// What Little CMS reads of the link: the header's facts, the tags, the copy
// a version 4 link is translated through, and for CMYK output the most ink.
int Facts(LinkFile& file, Json* doc, std::vector<std::string>* lines) {
    const colour::LinkModel* original = nullptr;
    // A lut16 that the library reads and Little CMS does not is inspected
    // all the same, without what Little CMS would add.
    if (std::string why; file.Model(&original, &why) != kExitOk) {
        (*doc)["little_cms"] = JsonText(why);
        lines->push_back("Little CMS   " + DisplayText(why));
        return kExitOk;
    }
    const colour::ProfileFacts f = original->Facts();
    const std::vector<std::string> names = colour::ChannelNames(original->InputSpace(), original->Inputs());
    static const char* const kIntents[] = {"perceptual", "relative colorimetric", "saturation", "absolute colorimetric"};
    const std::string intent = f.intent < 4 ? kIntents[f.intent] : "intent " + std::to_string(f.intent);
    (*doc)["icc_version"] = Number("%.1f", f.version);
    (*doc)["rendering_intent"] = intent;
    if (f.creator != 0) (*doc)["creator"] = JsonText(host::SignatureText(f.creator));
    if (f.created) (*doc)["date"] = colour::DateText(*f.created);
    if (!f.profileId.empty()) (*doc)["profile_id"] = f.profileId;
    Json tags = Json::array();
    std::string tagText;
    for (const colour::ProfileFacts::Tag& t : f.tags) {
        tags.push_back({{"tag", JsonText(host::SignatureText(t.signature))}, {"type", JsonText(host::SignatureText(t.type))},
                        {"bytes", t.size}});
        tagText += (tagText.empty() ? "" : ", ") + DisplayText(host::SignatureText(t.signature)) + " '" +
                   DisplayText(host::SignatureText(t.type)) + "' " + std::to_string(t.size);
    }
    (*doc)["tags"] = tags;
    lines->push_back("ICC          version " + Number("%.1f", f.version) + ", " + intent +
                     (f.creator != 0 ? ", made by '" + DisplayText(host::SignatureText(f.creator)) + "'" : "") +
                     (f.created ? ", " + colour::DateText(*f.created) : ""));
    if (!f.profileId.empty()) lines->push_back("profile ID   " + f.profileId);
    lines->push_back("tags         " + tagText);

    if (file.throughCopy()) {
        const colour::LinkModel* copy = nullptr;
        if (int r = file.TranslatedModel(&copy); r != kExitOk) return r;
        const colour::CopyAccuracy a = colour::MeasureCopy(*original, *copy, file.copyGridPoints());
        const std::string major = std::to_string(int(file.originalVersion()));
        (*doc)["translated_through"] = {{"copy", "lut16"},
                                        {"grid_points", file.copyGridPoints()},
                                        {"largest_difference", numbers::Rounded(a.largest, 6)},
                                        {"mean_difference", numbers::Rounded(a.mean, 6)},
                                        {"worst_at", a.worstAt},
                                        {"points", a.points}};
        lines->push_back("version " + major + ": translated through a lut16 copy sampled at " +
                         std::to_string(file.copyGridPoints()) + " points");
        lines->push_back("copy         against Little CMS on the original: largest " + Number("%.6f", a.largest) +
                         " at " + Inputs(a.worstAt, names) + ", mean " + Number("%.6f", a.mean) + " (0..1 units, " +
                         std::to_string(a.points) + " points)");
    }

    if (original->OutputSpace() == colour::Signature("CMYK")) {
        // The most ink over the grid the library translates.
        const colour::LinkModel* translated = nullptr;
        if (int r = file.TranslatedModel(&translated); r != kExitOk) return r;
        const int g = file.link().info.gridPoints, n = translated->Inputs();
        uint64_t nodes = 1;
        for (int k = 0; k < n && nodes < (uint64_t(1) << 40); ++k) nodes *= uint64_t(g);
        const uint64_t step = nodes / 200000 + 1;
        double most = -1;
        std::vector<double> in(static_cast<std::size_t>(n)), at;
        for (uint64_t node = 0; node < nodes; node += step) {
            uint64_t rest = node;
            for (int k = n - 1; k >= 0; --k) {
                in[std::size_t(k)] = double(rest % uint64_t(g)) / double(g - 1);
                rest /= uint64_t(g);
            }
            double ink = 0;
            for (double v : translated->Evaluate(in)) ink += 100.0 * v;
            if (ink > most) most = ink, at = in;
        }
        Json channels = Json::array();
        for (const std::string& name : names) channels.push_back(JsonText(name));
        (*doc)["most_ink"] = {{"percent", std::round(most * 10) / 10}, {"at", at}, {"channels", channels}};
        lines->push_back("most ink     " + Number("%.1f", most) + " % at " + Inputs(at, names) + " (over the grid)");
    }
    return kExitOk;
}
#endif

}  // namespace

int InspectCommand(const Options& o, const Args& args) {
    if (args.size() != 1) return Fail(kExitUsage, "usage: inspect LINK [--svg FILE]");
    if (o.svg == "-" && o.json)
        return Fail(kExitUsage, "with --svg - standard output carries the picture only: leave out --json");
    LinkFile linkFile;
    if (int r = linkFile.Open(args[0]); r != kExitOk) return r;
    const std::string& path = linkFile.path();
    const inspection::Link& link = linkFile.link();
    icc::LinkReader& reader = linkFile.reader();
    const icc::Lut16Info& lut = link.info;

    // The VCD's size, counted by the emitter that writes it: with the path
    // its first line names, and without.
    const uint64_t withoutPath = inspection::VcdBytes(link, reader, "");
    // Where the library would write the VCD: beside a link of the colour directory.
    std::string vcdLibraryPath;
    if (InColourDirectory(path)) {
        const std::string name = FileNameOf(path);
        vcdLibraryPath = host::VcdPathOf(LibraryColourDirectory() + name);
    }

    if (!o.svg.empty()) {
        // What picture LINK -o FILE draws: the slice over the first two inputs.
#if defined(OSTREL41_LITTLE_CMS)
        const colour::LinkModel* model = nullptr;
        if (int r = linkFile.Model(&model); r != kExitOk) return r;
        const std::string svg = picture::LinkSvg(*model, link.description, picture::DefaultSlice(model->Inputs()), nullptr,
                                                 CopyFactsOf(linkFile));
        if (int r = WritePicture(svg, o.svg); r != kExitOk) return r;
        if (o.svg == "-") return kExitOk;
#else
        return Fail(kExitFailure, "the picture is drawn through Little CMS, which this build of ostrel41 does not have");
#endif
    }

    OutputStream& out = StandardOutput();
    const std::string input = host::SignatureText(link.inputSpace), output = host::SignatureText(link.outputSpace);
    const uint64_t vcdBytes = vcdLibraryPath.empty() ? 0 : inspection::VcdBytes(link, reader, vcdLibraryPath);
    Json doc = {{"path", JsonText(path)},
                {"description", JsonText(link.description)},
                {"input_space", JsonText(input)},
                {"output_space", JsonText(output)},
                {"input_channels", lut.inputChannels},
                {"output_channels", lut.outputChannels},
                {"grid_points", lut.gridPoints},
                {"clut_values", uint64_t(lut.clutEntries)},
                {"input_curve_entries", lut.inputEntries},
                {"output_curve_entries", lut.outputEntries},
                {"vcd_bytes_without_path", withoutPath}};
    if (!vcdLibraryPath.empty()) {
        doc["vcd_bytes"] = vcdBytes;
        doc["vcd_library_path"] = JsonText(vcdLibraryPath);
    }
    if (!o.svg.empty()) doc["svg"] = JsonText(o.svg);
    std::vector<std::string> lines;  // further lines of the text form
#if defined(OSTREL41_LITTLE_CMS)
    if (int r = Facts(linkFile, &doc, &lines); r != kExitOk) return r;
#endif
    if (o.json) {
        out.Write(JsonLine(doc) + "\n");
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
    for (const std::string& line : lines) out.Print("%s\n", line.c_str());
    if (!o.svg.empty()) out.Print("picture      %s\n", DisplayText(o.svg).c_str());
    return kExitOk;
}
