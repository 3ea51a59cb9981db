// inspect: a device link's lut16 table as the tool itself reads it, the size
// of the VCD that its translation makes, and an SVG picture of what the link
// does.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands.h"
#include "icc_inspection.h"
#include "library_names.h"
#include "link_file.h"
#include "result_text.h"
#include "output.h"
#include "paths.h"
#include "svg_picture.h"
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
        colour::Lut16Table table;
        if (int r = linkFile.ReadTable(&table); r != kExitOk) return r;
        const std::string picture = picture::LinkSvg(colour::Lut16Evaluator(std::move(table)), link.description);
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
