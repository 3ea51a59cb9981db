// profiles and translate: the catalogue of the colour directory, and the VCD
// of a device link, read back through chunk reads as a host reads it.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/ascii.h"
#include "icc/vcd_emitter.h"
#include "commands.h"
#include "icc_inspection.h"
#if !defined(_WIN32)
#include "platform/posix/path_resolution.h"
#endif
#include "library_names.h"
#include "link_argument.h"
#include "link_file.h"
#include "result_text.h"
#include "exported_functions.h"
#include "icc_file.h"
#include "trace_capture.h"
#include "trace_words.h"
#include "output.h"
#include "paths.h"
#include "whole_files.h"
#include "stop_signals.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kChunkBytes = 65536;

struct Profile {
    RynPI_ProfileHandle handle = nullptr;
    std::string deviceClass, model, description;
    std::string libraryPath;  // the library's text
    std::string path;         // the same in the platform's form
    uint64_t attributes = 0;
    std::string translation;  // how a link that needs a lut16 copy is translated
    int copyGrid = 0;         // the grid points of that copy, 0 without one
};

// Builds the catalogue and reads every entry. dataOnStandardOutput: the
// command's data goes to standard output, and progress must not mix with it.
int Catalogue(const host::ColourFunctions& api, std::vector<Profile>* out, bool dataOnStandardOutput) {
    {
        Progress progress("scanning the colour directory", dataOnStandardOutput);
        if (api.RynPI_Initialize() != 1) return Fail(kExitFailure, "the catalogue could not be built");
    }
    uint32_t count = 0;
    if (int32_t r = api.RynPI_GetNumProfiles(&count); r != 0) return Fail(kExitFailure, "no catalogue: " + ResultText(r));
    for (uint32_t i = 0; i < count; ++i) {
        Profile p;
        uint32_t cls = 0, model = 0;
        char description[PV_DESCRIPTION_SIZE] = {};
        char path[PV_PATH_SIZE] = {};
        int32_t r = api.RynPI_GetProfileHandle(i, &p.handle);
        if (r == 0) r = api.RynPI_GetProfileValue(p.handle, PV_DEVICE_CLASS, &cls);
        if (r == 0) r = api.RynPI_GetProfileValue(p.handle, PV_MODEL, &model);
        if (r == 0) r = api.RynPI_GetProfileValue(p.handle, PV_ATTRIBUTES, &p.attributes);
        if (r == 0) r = api.RynPI_GetProfileValue(p.handle, PV_DESCRIPTION, description);
        if (r == 0) r = api.RynPI_GetProfileValue(p.handle, PV_PATH, path);
        if (r != 0) return Fail(kExitFailure, "profile " + std::to_string(i) + " could not be read: " + ResultText(r));
        p.deviceClass = host::SignatureText(cls);
        p.model = model == 0 ? "-" : host::SignatureText(model);
        p.description.assign(description, strnlen(description, sizeof description));
        p.libraryPath.assign(path, strnlen(path, sizeof path));
        p.path = PlatformPath(p.libraryPath);
        out->push_back(p);
    }
    return kExitOk;
}

int NoColourDirectory() {
    return Fail(kExitFailure, "the colour directory " + DisplayText(ColourDirectory()) +
                                  " does not exist (--windir names the Windows directory)");
}

bool ColourDirectoryExists() {
    std::error_code ec;
    return fs::is_directory(ColourDirectory(), ec);
}

// Whether a Windows folder could hold a file of this name: the stand-in's own
// rule, as it yields no other; on Windows every name listed is one.
bool IsWindowsName(const std::string& name) {
#if defined(_WIN32)
    (void)name;
    return true;
#else
    return platform::posix::WindowsCanName(name.c_str());
#endif
}

// A file of the colour directory that the catalogue left out, and why.
struct LeftOut {
    std::string name, path, reason;
};

// The library's own word on a file it left out, in words: the line of its
// scan's trace that names the file ("File too short: X.ICM!" is "X.ICM is
// too short for an ICC profile"); empty when it said nothing of the file.
std::string LibraryReason(const std::vector<std::string>& scanTrace, const std::string& name) {
    for (const std::string& line : scanTrace) {
        const auto said = host::ReadTrace(line);
        if (said && std::any_of(said->fields.begin(), said->fields.end(),
                                [&](const host::TraceReading::Field& f) { return !f.number && f.text == name; }))
            return host::TraceInWords(line);
    }
    return "";
}

// The files of the colour directory that the catalogue left out, and why: the
// directory search's rules for a name, then the library's word on the file,
// and for a file it left out without one, what its header shows (a profile
// class the catalogue does not take) or the catalogue's limit.
std::vector<LeftOut> LeftOutFiles(const std::vector<Profile>& profiles, const std::vector<std::string>& scanTrace) {
    std::vector<LeftOut> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(ColourDirectory(), ec)) {
        const std::string name = entry.path().filename().string();
        const bool catalogued = std::any_of(profiles.begin(), profiles.end(),
                                            [&](const Profile& p) { return FileNameOf(p.libraryPath) == name; });
        if (catalogued) continue;
        LeftOut file{name, entry.path().string(), ""};
        std::error_code kind;
        if (!entry.is_regular_file(kind) && !entry.is_directory(kind)) {
            file.reason = "not a regular file";
        } else if (!IsWindowsName(name)) {
            file.reason = "a name no Windows file can have (a control character or one of < > : \" / \\ | ? *)";
        } else if (entry.is_directory(kind)) {
            file.reason = "a folder";
        } else if (!HasCatalogueExtension(name)) {
            file.reason = "not named " + host::CataloguePatternsText();
        } else if (std::string said = LibraryReason(scanTrace, name); !said.empty()) {
            file.reason = said;
        } else if (profiles.size() >= RYNPI_MAX_PROFILES) {
            file.reason = "past the catalogue's " + std::to_string(RYNPI_MAX_PROFILES) + " profiles";
        } else {
            inspection::FileSource source(file.path);
            const inspection::HeaderVerdict verdict = inspection::JudgeHeader(source);
            file.reason = verdict.accepted ? "left out by the library" : verdict.reason;
        }
        files.push_back(file);
    }
    std::sort(files.begin(), files.end(), [](const LeftOut& a, const LeftOut& b) { return a.name < b.name; });
    return files;
}

Json ProfileJson(const Profile& p, std::size_t index) {
    Json doc = {{"index", index},
                {"class", JsonText(p.deviceClass)},
                {"model", JsonText(p.model)},
                {"attributes", Hex64(p.attributes)},
                {"description", JsonText(p.description)},
                {"path", JsonText(p.path)},
                {"library_path", JsonText(p.libraryPath)}};
    if (!p.translation.empty()) doc["translation"] = p.translation;
    if (p.copyGrid != 0) doc["lut16_copy_grid_points"] = p.copyGrid;
    return doc;
}

// For a device link the library takes only through a lut16 copy: how, and
// the copy's grid points where it can be made. The description becomes the
// one Little CMS reads: the catalogue reads only a version 2 text, and names
// a version 4 link by its file.
std::string TranslationNote(Profile& p, int* copyGrid) {
#if defined(OSTREL41_LITTLE_CMS)
    if (p.deviceClass != "link") return "";
    if (!LinkNeedsLut16Copy(p.path)) return "";
    std::error_code ec;
    if (const uint64_t size = fs::file_size(p.path, ec); ec || size > kMaxLinkBytes)
        return "no lut16 table, and larger than the " + std::to_string(kMaxLinkBytes >> 20) +
               " MB the tool reads for a lut16 copy";
    std::vector<unsigned char> bytes;
    std::string why;
    if (!host::ReadWholeFile(p.path, kMaxLinkBytes, &bytes, &why)) return "";
    const auto link = colour::LinkModel::FromIcc(bytes, &why);
    if (link == nullptr) return "no lut16 table, and Little CMS cannot read it: " + why;
    *copyGrid = colour::CopyGridPoints(*link);
    if (std::string description = link->Description(); !description.empty()) p.description = std::move(description);
    return "version " + std::to_string(int(link->Version())) + ": translated through a lut16 copy sampled at " +
           std::to_string(*copyGrid) + " points";
#else
    (void)p;
    (void)copyGrid;
    return "";
#endif
}


}  // namespace

int ProfilesCommand(const host::LoadedLibrary& lib, const Options& o, const Args& args) {
    if (!args.empty()) return Fail(kExitUsage, "profiles takes no arguments");
    const host::ColourFunctions api(lib);
    if (!api.Complete()) return Fail(kExitFailure, lib.path() + " is not CLRINFO41");
    if (!ColourDirectoryExists()) return NoColourDirectory();
    std::vector<Profile> profiles;
    std::vector<std::string> scanTrace;
    {
        host::TraceCapture trace;
        if (int r = Catalogue(api, &profiles, false); r != kExitOk) return r;
        scanTrace = trace.Lines();
    }
    const std::vector<LeftOut> leftOut = o.all ? LeftOutFiles(profiles, scanTrace) : std::vector<LeftOut>{};

    for (Profile& p : profiles) p.translation = TranslationNote(p, &p.copyGrid);

    OutputStream& out = StandardOutput();
    if (o.json) {
        Json list = Json::array();
        for (std::size_t i = 0; i < profiles.size(); ++i) list.push_back(ProfileJson(profiles[i], i));
        Json doc = list;
        if (o.all) {
            Json left = Json::array();
            for (const LeftOut& f : leftOut)
                left.push_back({{"file", JsonText(f.name)}, {"path", JsonText(f.path)}, {"reason", JsonText(f.reason)}});
            doc = {{"profiles", list}, {"left_out", left}};
        }
        out.Write(JsonLine(doc) + "\n");
        return kExitOk;
    }
    out.Print("%3s  %-5s %-5s %-18s  %-34s  %s\n", "#", "class", "model", "attributes", "description", "path");
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const Profile& p = profiles[i];
        out.Print("%3zu  %-5s %-5s %-18s  %-34s  %s\n", i, DisplayText(p.deviceClass).c_str(), DisplayText(p.model).c_str(),
                  Hex64(p.attributes).c_str(), DisplayText(p.description).c_str(), DisplayText(p.path).c_str());
        if (!p.translation.empty()) out.Print("     %s\n", DisplayText(p.translation).c_str());
    }
    out.Print("%zu profile%s\n", profiles.size(), profiles.size() == 1 ? "" : "s");
    if (o.all) {
        out.Print("%zu other file%s%s\n", leftOut.size(), leftOut.size() == 1 ? "" : "s", leftOut.empty() ? "" : ":");
        for (const LeftOut& f : leftOut) out.Print("  %-20s  %s\n", DisplayText(f.name).c_str(), f.reason.c_str());
    }
    return kExitOk;
}

namespace {

// What translate's LINK names: a catalogue index, a name to look up in the
// catalogue, or a file, which is staged when it lies outside the colour
// directory.
struct LinkArgument {
    std::string text;     // as given
    bool byIndex = false;
    uint64_t index = 0;
    bool isFile = false;
    bool staging = false;
    std::string onDisk;   // the file's path as found on disk
    std::string stagedFrom;  // what is staged: the file, or its lut16 copy
    int copyGrid = 0;        // the lut16 copy's grid points, 0 without a copy
    double copyVersion = 0;  // the original's ICC version, with a copy
#if defined(OSTREL41_LITTLE_CMS)
    std::unique_ptr<CopyForStaging> copy;
#endif
};

int ReadLinkArgument(const std::string& which, LinkArgument* a) {
    a->text = which;
    a->byIndex = ParseNumber(which, &a->index);
    if (a->byIndex) return kExitOk;
    // A path names what exists as it is spelled; one that does not finds the
    // file as the library would (another letter case, '\\' as separator).
    std::error_code ec;
    a->onDisk = which;
    fs::file_status status = fs::status(a->onDisk, ec);
    if (!fs::exists(status)) {
        a->onDisk = PlatformPath(which);
        status = fs::status(a->onDisk, ec);
    }
    if (fs::exists(status) && !fs::is_regular_file(status))
        return Fail(kExitFailure, DisplayText(which) + ": not a regular file");
    a->isFile = fs::is_regular_file(status);
    a->stagedFrom = a->onDisk;
#if defined(OSTREL41_LITTLE_CMS)
    // A link the library takes only through a lut16 copy (a version 4 link)
    // is staged as its copy, wherever it lies.
    std::string linkPath = a->isFile ? a->onDisk : "";
    if (!a->isFile) {
        std::string resolved;
        if (ResolveLinkArgument(which, &resolved) != kExitOk) return kExitUsage;
        if (fs::is_regular_file(resolved, ec)) linkPath = resolved;
    }
    if (!linkPath.empty() && CopyForStaging::Needed(linkPath)) {
        a->copy = std::make_unique<CopyForStaging>();
        if (int r = a->copy->Make(linkPath); r != kExitOk) return r;
        a->onDisk = linkPath;
        a->stagedFrom = a->copy->path();
        a->copyGrid = a->copy->gridPoints();
        a->copyVersion = a->copy->originalVersion();
    }
#endif
    a->staging = (a->isFile && !InColourDirectory(a->onDisk)) || a->copyGrid != 0;
    return kExitOk;
}

// The catalogued profile that the argument names, or the failure reported.
int ChooseProfile(const std::vector<Profile>& profiles, const LinkArgument& a, const StagedLink& staged,
                  const host::TraceCapture& trace, const Profile** chosen) {
    *chosen = nullptr;
    for (std::size_t i = 0; i < profiles.size() && *chosen == nullptr; ++i) {
        const Profile& p = profiles[i];
        const std::string name = FileNameOf(p.libraryPath);
        const bool hit = a.staging  ? name == staged.fileName()
                         : a.byIndex ? a.index == i
                         : a.isFile  ? name == FileNameOf(a.onDisk)
                                     : ostrel::EqualIgnoringCase(p.libraryPath, a.text) ||
                                           ostrel::EqualIgnoringCase(name, a.text);
        if (hit) *chosen = &p;
    }
    if (*chosen == nullptr && !a.staging && !a.byIndex && !a.isFile) {
        std::vector<const Profile*> links;
        std::vector<std::string> names;
        for (const Profile& p : profiles) {
            if (p.deviceClass != "link") continue;
            links.push_back(&p);
            names.push_back(FileNameOf(p.libraryPath));
        }
        std::size_t k = links.size();
        if (int r = FindLinkByName(names, a.text, &k); r != kExitOk) return r;
        if (k < links.size()) *chosen = links[k];
    }
    if (*chosen == nullptr && a.staging) {
        std::string why = DisplayText(a.text) + ": left out by the library's catalogue";
        for (const std::string& line : trace.Lines()) why += "\n  " + DisplayText(line);
        return Fail(kExitFailure, why);
    }
    if (*chosen == nullptr)
        return Fail(kExitUsage,
                    "no catalogued profile, device link name or file '" + DisplayText(a.text) + "' (see: ostrel41 profiles)");
    return kExitOk;
}

// Where the VCD text goes: standard output (-o -), a file (-o FILE), beside
// a staged link, or nowhere (a catalogued link's VCD stays in the colour
// directory). Beside the link it takes its name only when whole, and
// replaces what stands there (another user's symbolic link too) instead of
// writing through it.
class VcdTarget {
public:
    int Open(const std::string& target, bool besideLink) {
        target_ = target;
        besideLink_ = besideLink;
        if (target == "-") {
            out_ = &StandardOutput();
        } else if (!target.empty()) {
            std::string error;
            host::OwnedFile f = besideLink ? replacing_.Create(target, &error) : host::OpenFile(target.c_str(), "wb");
            if (f == nullptr)
                return Fail(kExitFailure, besideLink ? error : "cannot write " + DisplayText(target) + ": " + std::strerror(errno));
            // A FIFO whose reader stalls must not hold the tool after a stop.
            fd_ = fileno(f.get());
            // A regular file that would hold part of a VCD goes when the rest cannot be had.
            std::error_code ec;
            removedUnlessWhole_ = !besideLink && fs::is_regular_file(target, ec);
            host::EndWaitsOnStop(fd_);
            file_ = std::make_unique<OutputStream>(std::move(f), DisplayText(target));
            out_ = file_.get();
        }
        return kExitOk;
    }
    VcdTarget() = default;
    VcdTarget(const VcdTarget&) = delete;
    VcdTarget& operator=(const VcdTarget&) = delete;
    ~VcdTarget() {
        if (fd_ >= 0) host::ForgetOnStop(fd_);
        if (removedUnlessWhole_) {
            file_.reset();
            std::error_code ec;
            fs::remove(target_, ec);
        }
    }

    // The stream, or null when the text goes nowhere.
    OutputStream* stream() { return out_; }
    // Finishes the text written so far, when all was read back.
    int Finish() {
        if (fd_ >= 0) host::ForgetOnStop(std::exchange(fd_, -1));
        if (file_ != nullptr && !file_->Finish()) return Fail(kExitFailure, file_->error());
        if (out_ != nullptr && !out_->ok()) return Fail(kExitFailure, out_->error());
        if (std::string error; besideLink_ && !replacing_.Commit(&error)) return Fail(kExitFailure, error);
        removedUnlessWhole_ = false;
        return kExitOk;
    }

private:
    std::string target_;
    bool besideLink_ = false;
    bool removedUnlessWhole_ = false;
    int fd_ = -1;
    OutputStream* out_ = nullptr;
    std::unique_ptr<OutputStream> file_;
    ReplacingFile replacing_;
};

// The lines the library traced since the last look, without the empty ones.
std::vector<std::string> NewTraceLines(host::TraceCapture& trace) {
    std::vector<std::string> lines;
    for (std::string& line : trace.NewLines()) {
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

// The VCD's first line, "\r%%Source: PATH\r", as the library's emitter
// writes it for vcdPath.
std::string SourceLine(const std::string& vcdPath) {
    icc::StringSink line;
    auto emitter = std::make_unique<icc::VcdEmitter>(line);
    emitter->EmitSourceLine(vcdPath.c_str());
    emitter->Flush();
    return line.text();
}

// Reads the VCD back in chunks, as a host does, into out (when not null).
// A chunk read gives 0 at the end and on a failure alike; a 0 that comes
// with a trace ("is no longer the VCD this library made", "is gone") is a
// failure, as is a text shorter than the file. With source, the text's first
// line names that VCD instead of the file the library read: total counts the
// library's bytes, written those handed to out.
int ReadVcdBack(const host::ColourFunctions& api, RynPI_VcdHandle vcd, const std::string& vcdPath,
                const std::string& source, OutputStream* out, host::TraceCapture& trace, bool dataOnStandardOutput,
                uint64_t* total, uint64_t* written) {
    *total = 0;
    *written = 0;
    NewTraceLines(trace);
    {
        Progress progress("reading the VCD", dataOnStandardOutput);
        std::vector<char> chunk(kChunkBytes);
        for (uint32_t got; !host::Stopped() && (got = api.RynPI_GetVcdChunk(vcd, chunk.data(), kChunkBytes, uint32_t(*total))) != 0;) {
            const char* from = chunk.data();
            uint32_t count = got;
            if (*total == 0 && !source.empty()) {
                // The library's line is "\r%%Source: ...\r", far shorter than a chunk.
                const char* end = count > 1 ? static_cast<const char*>(std::memchr(from + 1, '\r', count - 1)) : nullptr;
                if (chunk[0] != '\r' || end == nullptr)
                    return Fail(kExitFailure, "the VCD does not begin with its source line");
                const std::string line = SourceLine(source);
                if (out != nullptr && !out->Write(line.data(), line.size())) return Fail(kExitFailure, out->error());
                *written += line.size();
                count -= uint32_t(end + 1 - from);
                from = end + 1;
            }
            if (out != nullptr && !out->Write(from, count)) return Fail(kExitFailure, out->error());
            *written += count;
            *total += got;
            progress.SetBytes(*total);
        }
    }
    if (host::Stopped()) return kExitFailure;
    if (const std::vector<std::string> lines = NewTraceLines(trace); !lines.empty()) {
        std::string why = "the VCD could not be read back whole (" + std::to_string(*total) + " bytes read)";
        for (const std::string& line : lines) why += "\n  " + DisplayText(line);
        return Fail(kExitFailure, why);
    }
    std::error_code ec;
    if (const uint64_t size = fs::file_size(vcdPath, ec); !ec && size != *total)
        return Fail(kExitFailure, "only " + std::to_string(*total) + " of the VCD's " + std::to_string(size) +
                                      " bytes could be read back");
    return kExitOk;
}

void PrintTranslation(const Options& o, const LinkArgument& a, const StagedLink& staged, const Profile& chosen,
                      const std::string& shownPath, const std::string& vcdPath, const std::string& vcdLibraryPath,
                      const std::string& target, uint64_t total) {
    const bool staging = a.staging;
    const std::string shownVcd = staging ? target : vcdPath;
    const std::string shownProfile = a.copyGrid != 0 ? a.onDisk : shownPath;
    const std::string through = a.copyGrid == 0 ? ""
                                                : "version " + std::to_string(int(a.copyVersion)) +
                                                      ": translated through a lut16 copy sampled at " +
                                                      std::to_string(a.copyGrid) + " points";
    OutputStream& summary = StandardOutput();
    if (o.json) {
        Json doc = {{"profile", JsonText(shownProfile)},
                    {"profile_library_path", JsonText(chosen.libraryPath)},
                    {"staged", staging},
                    {"vcd", JsonText(shownVcd)},
                    {"vcd_library_path", JsonText(vcdLibraryPath)},
                    {"bytes", total}};
        if (!target.empty()) doc["output"] = JsonText(target);
        if (staging) doc["staged_name"] = JsonText(staged.fileName());
        if (a.copyGrid != 0) {
            doc["lut16_copy_grid_points"] = a.copyGrid;
            doc["translation"] = through;
        }
        summary.Write(JsonLine(doc) + "\n");
    } else {
        const std::string where = !staging         ? ""
                                  : staged.renamed() ? " (translated in a temporary colour directory as " +
                                                           DisplayText(staged.fileName()) +
                                                           ", a name Windows allows)"
                                                     : " (translated in a temporary colour directory)";
        summary.Print("profile  %s%s\n", DisplayText(shownProfile).c_str(), where.c_str());
        if (a.copyGrid != 0) summary.Print("         %s\n", through.c_str());
        summary.Print("VCD      %s\nsize     %" PRIu64 " bytes, read back in chunks\n", DisplayText(shownVcd).c_str(),
                      total);
        if (!o.output.empty()) summary.Print("written  %s\n", DisplayText(target).c_str());
    }
}

// The shared ICC reader's verdict on a catalogued link, judged before the
// library translates it: the library's DLL on Windows says why it refuses
// a link only through the debugger's output, which the tool cannot read.
struct LinkVerdict {
    bool translatable = true;
    bool noLut16 = false;  // a link with no lut16 table (a version 4 link)
    std::string reason;    // in the words of the library's own trace
};

LinkVerdict JudgeLink(const std::string& path) {
    LinkVerdict v;
    host::IccFile file{path};
    const host::HeaderVerdict header = host::JudgeHeader(file);
    if (!header.accepted) {
        v.translatable = false;
        v.reason = header.reason;
        return v;
    }
    // The reader's lut16 detection, as NeedsLut16Copy would use it.
    class Events final : public icc::LinkEvents {
    public:
        void SeekFailed(uint32_t p) override { reasons.SeekFailed(p); }
        void ReadFailed(uint32_t p, uint32_t n) override { reasons.ReadFailed(p, n); }
        void Lut16NotFound() override {
            noLut16 = true;
            reasons.Lut16NotFound();
        }
        void BadColorModel() override { reasons.BadColorModel(); }
        void BadLut16() override { reasons.BadLut16(); }
        host::LinkReasons reasons;
        bool noLut16 = false;
    } events;
    const auto reader = std::make_unique<icc::LinkReader>(file, events);  // two table buffers: not on the stack
    icc::Lut16Info info;
    if (reader->Locate(header.headerAt) && reader->ReadInfo(&info)) return v;
    v.translatable = false;
    v.noLut16 = events.noLut16;
    v.reason = events.reasons.reason;
    return v;
}

}  // namespace

int TranslateCommand(const host::LoadedLibrary& lib, const Options& o, const Args& args) {
    if (args.size() != 1) return Fail(kExitUsage, "usage: translate LINK [-o FILE|-]");
    if (o.output == "-" && o.json)
        return Fail(kExitUsage, "with -o - standard output carries the VCD text only: leave out --json, or write to a file");
    const host::ColourFunctions api(lib);
    if (!api.Complete()) return Fail(kExitFailure, lib.path() + " is not CLRINFO41");

    // A path to a file outside the colour directory is staged into a
    // temporary one before the library builds its catalogue.
    LinkArgument argument;
    if (int r = ReadLinkArgument(args[0], &argument); r != kExitOk) return r;
    StagedLink staged;
    if (std::string error; argument.staging && !staged.Stage(argument.stagedFrom, &error)) return Fail(kExitFailure, error);
    if (host::Stopped()) return kExitFailure;
    if (!ColourDirectoryExists()) return NoColourDirectory();

    const bool dataOnStandardOutput = o.output == "-";
    host::TraceCapture trace;
    std::vector<Profile> profiles;
    if (int r = Catalogue(api, &profiles, dataOnStandardOutput); r != kExitOk) return r;
    const Profile* chosen = nullptr;
    if (int r = ChooseProfile(profiles, argument, staged, trace, &chosen); r != kExitOk) return r;
    const std::string shownPath = argument.staging ? argument.text : chosen->path;
    if (chosen->deviceClass != "link")
        return Fail(kExitFailure, DisplayText(shownPath) + " is not a device link (class '" + chosen->deviceClass + "')");

    const LinkVerdict verdict = JudgeLink(PlatformPath(chosen->libraryPath));
    RynPI_VcdHandle vcd = nullptr;
    {
        Progress progress("translating " + DisplayText(FileNameOf(shownPath)), dataOnStandardOutput);
        vcd = api.RynPI_TranslateDLP(chosen->handle);
    }
    if (host::Stopped()) return kExitFailure;
    if (vcd == nullptr) {
        std::string why = "the translation of " + DisplayText(shownPath) + " failed";
        for (const std::string& line : trace.Lines()) why += "\n  " + DisplayText(line);
        // The reader's reason in the words hosts show, also where no trace
        // was captured (the Windows DLL's goes to the debugger only).
        if (!verdict.translatable && !verdict.reason.empty()) why += "\n  " + DisplayText(verdict.reason);
        if (verdict.noLut16) {
            why += "\n(the library translates lut16 tables only: make the link a version 2 lut16 link with\n"
                   "linkicc -r 2.1";
#if defined(OSTREL41_LITTLE_CMS)
            if (argument.copyGrid == 0)
                why += ", or name it by its PPD name, file name or path, and translate stages the\n"
                       "lut16 copy that Little CMS samples from it";
#endif
            why += ")";
        }
        return Fail(kExitFailure, why);
    }
    const std::string vcdLibraryPath = host::VcdPathOf(chosen->libraryPath);
    const std::string vcdPath = PlatformPath(vcdLibraryPath);

    const bool besideLink = o.output.empty() && argument.staging;
    const fs::path linksVcd = fs::path(argument.onDisk).parent_path() / FileNameOf(vcdLibraryPath);
    const std::string target = besideLink ? linksVcd.string() : o.output;
    // A staged link's VCD names the VCD beside the link it was made from, as
    // a catalogued link's does, and not the temporary colour directory,
    // which is gone when the tool ends: the same link gives the same text.
    std::string source;
    if (argument.staging) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(linksVcd, ec);
        source = (ec ? linksVcd : absolute).string();
    }
    VcdTarget out;
    if (int r = out.Open(target, besideLink); r != kExitOk) return r;
    uint64_t total = 0, written = 0;
    if (int r = ReadVcdBack(api, vcd, vcdPath, source, out.stream(), trace, dataOnStandardOutput, &total, &written);
        r != kExitOk)
        return r;
    if (int r = out.Finish(); r != kExitOk) return r;
    if (target == "-") return kExitOk;
    PrintTranslation(o, argument, staged, *chosen, shownPath, vcdPath, vcdLibraryPath, target, written);
    return kExitOk;
}
