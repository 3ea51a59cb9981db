// profiles and translate: the catalogue of the colour directory, and the VCD
// of a device link, read back through chunk reads as a host reads it.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "icc_inspection.h"
#include "interruption.h"
#if !defined(_WIN32)
#include "platform/posix/path_resolution.h"
#endif
#include "link_argument.h"
#include "link_file.h"
#include "result_text.h"
#include "exported_functions.h"
#include "trace_capture.h"
#include "output.h"
#include "paths.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kCatalogueCapacity = 512;  // profiles the library catalogues at most
constexpr uint32_t kChunkBytes = 65536;
constexpr char kTraceVariable[] = "CLRINFO41_DEBUG_LOG";  // where CLRINFO41 appends its trace

struct Profile {
    RynPI_ProfileHandle handle = nullptr;
    std::string deviceClass, model, description;
    std::string libraryPath;  // the library's text
    std::string path;         // the same in the platform's form
    uint64_t attributes = 0;
    std::string translation;  // how a link that needs a lut16 copy is translated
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
        char description[260] = {};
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

std::vector<LeftOut> LeftOutFiles(const std::vector<Profile>& profiles) {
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
            file.reason = "not named *.icm, *.icc or *.dlp";
        } else {
            inspection::FileSource source(file.path);
            const inspection::HeaderVerdict verdict = inspection::JudgeHeader(source);
            file.reason = !verdict.accepted                        ? verdict.reason
                          : profiles.size() >= kCatalogueCapacity ? "past the catalogue's 512 profiles"
                                                                   : "left out by the library";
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
    return doc;
}

// For a device link the library takes only through a lut16 copy: how.
std::string TranslationNote(const Profile& p) {
#if defined(OSTREL41_LITTLE_CMS)
    if (p.deviceClass != "link") return "";
    std::vector<unsigned char> bytes;
    std::string why;
    if (!colour::ReadWholeFile(p.path, &bytes, &why) || !colour::NeedsLut16Copy(bytes)) return "";
    const auto link = colour::LinkModel::FromIcc(bytes, &why);
    if (link == nullptr) return "no lut16 table, and Little CMS cannot read it: " + why;
    return "version " + std::to_string(int(link->Version())) + ": translated through a lut16 copy sampled at " +
           std::to_string(colour::CopyGridPoints(*link)) + " points";
#else
    (void)p;
    return "";
#endif
}

// The VCD path the library derives from a profile's: everything from the file
// name's last '.' replaced by ".VCD".
std::string VcdPathOf(const std::string& profilePath) {
    const std::string name = FileNameOf(profilePath);
    const auto dot = name.rfind('.');
    return profilePath.substr(0, profilePath.size() - name.size()) + name.substr(0, dot) + ".VCD";
}

}  // namespace

int ProfilesCommand(const host::LoadedLibrary& lib, const Options& o, const Args& args) {
    if (!args.empty()) return Fail(kExitUsage, "profiles takes no arguments");
    const host::ColourFunctions api(lib);
    if (!api.Complete()) return Fail(kExitFailure, lib.path() + " is not CLRINFO41");
    if (!ColourDirectoryExists()) return NoColourDirectory();
    std::vector<Profile> profiles;
    if (int r = Catalogue(api, &profiles, false); r != kExitOk) return r;
    const std::vector<LeftOut> leftOut = o.all ? LeftOutFiles(profiles) : std::vector<LeftOut>{};

    for (Profile& p : profiles) p.translation = TranslationNote(p);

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

int TranslateCommand(const host::LoadedLibrary& lib, const Options& o, const Args& args) {
    if (args.size() != 1) return Fail(kExitUsage, "usage: translate LINK [-o FILE|-]");
    const std::string& which = args[0];
    if (o.output == "-" && o.json)
        return Fail(kExitUsage, "with -o - standard output carries the VCD text only: leave out --json, or write to a file");
    const host::ColourFunctions api(lib);
    if (!api.Complete()) return Fail(kExitFailure, lib.path() + " is not CLRINFO41");

    // A path to a file outside the colour directory is staged into a
    // temporary one before the library builds its catalogue.
    uint64_t index = 0;
    const bool byIndex = ParseNumber(which, &index);
    std::error_code ec;
    // A path names what exists as it is spelled; one that does not finds the
    // file as the library would (another letter case, '\\' as separator).
    std::string onDisk = which;
    fs::file_status status;
    if (!byIndex) {
        status = fs::status(onDisk, ec);
        if (!fs::exists(status)) {
            onDisk = PlatformPath(which);
            status = fs::status(onDisk, ec);
        }
    }
    if (fs::exists(status) && !fs::is_regular_file(status))
        return Fail(kExitFailure, DisplayText(which) + ": not a regular file");
    const bool isFile = fs::is_regular_file(status);
    // A link the library takes only through a lut16 copy (a version 4 link)
    // is staged as its copy, wherever it lies.
    std::string stagedFrom = onDisk;
    int copyGrid = 0;
    double copyVersion = 0;
#if defined(OSTREL41_LITTLE_CMS)
    CopyForStaging copy;
    std::string linkPath = isFile ? onDisk : "";
    if (!isFile && !byIndex) {
        std::string resolved;
        if (ResolveLinkArgument(which, &resolved) != kExitOk) return kExitUsage;
        if (fs::is_regular_file(resolved, ec)) linkPath = resolved;
    }
    if (!linkPath.empty() && CopyForStaging::Needed(linkPath)) {
        if (int r = copy.Make(linkPath); r != kExitOk) return r;
        onDisk = linkPath;
        stagedFrom = copy.path();
        copyGrid = copy.gridPoints();
        copyVersion = copy.originalVersion();
    }
#endif
    const bool staging = (isFile && !InColourDirectory(onDisk)) || copyGrid != 0;
    StagedLink staged;
    if (std::string error; staging && !staged.Stage(stagedFrom, &error)) return Fail(kExitFailure, error);
    if (!ColourDirectoryExists()) return NoColourDirectory();

    const bool dataOnStandardOutput = o.output == "-";
    // The capture's log is removed should a signal end the run. While the
    // capture lives, the log variable names its file.
    const char* logBefore = std::getenv(kTraceVariable);
    const std::string userLog = logBefore != nullptr ? logBefore : "";
    interruption::RemovedOnSignal traceRemoved;
    std::optional<interruption::HeldSignals> held(std::in_place);
    host::TraceCapture trace;
    if (const char* log = std::getenv(kTraceVariable); log != nullptr && (logBefore == nullptr || userLog != log))
        traceRemoved.Register(log, interruption::RemovedOnSignal::Kind::kFile);
    held.reset();
    std::vector<Profile> profiles;
    if (int r = Catalogue(api, &profiles, dataOnStandardOutput); r != kExitOk) return r;
    const Profile* chosen = nullptr;
    for (std::size_t i = 0; i < profiles.size() && chosen == nullptr; ++i) {
        const Profile& p = profiles[i];
        const std::string name = FileNameOf(p.libraryPath);
        const bool hit = staging  ? name == staged.fileName()
                         : byIndex ? index == i
                         : isFile  ? name == FileNameOf(onDisk)
                                   : EqualsIgnoringCase(p.libraryPath, which) || EqualsIgnoringCase(name, which);
        if (hit) chosen = &p;
    }
    if (chosen == nullptr && !staging && !byIndex && !isFile) {
        std::vector<const Profile*> links;
        std::vector<std::string> names;
        for (const Profile& p : profiles) {
            if (p.deviceClass != "link") continue;
            links.push_back(&p);
            names.push_back(FileNameOf(p.libraryPath));
        }
        std::size_t k = links.size();
        if (int r = FindLinkByName(names, which, &k); r != kExitOk) return r;
        if (k < links.size()) chosen = links[k];
    }
    if (chosen == nullptr && staging) {
        std::string why = DisplayText(which) + ": left out by the library's catalogue";
        for (const std::string& line : trace.Lines()) why += "\n  " + DisplayText(line);
        return Fail(kExitFailure, why);
    }
    if (chosen == nullptr)
        return Fail(kExitUsage, "no catalogued profile, device link name or file '" + DisplayText(which) + "' (see: ostrel41 profiles)");
    const std::string shownPath = staging ? which : chosen->path;
    if (chosen->deviceClass != "link")
        return Fail(kExitFailure, DisplayText(shownPath) + " is not a device link (class '" + chosen->deviceClass + "')");

    RynPI_VcdHandle vcd = nullptr;
    {
        Progress progress("translating " + DisplayText(FileNameOf(shownPath)), dataOnStandardOutput);
        vcd = api.RynPI_TranslateDLP(chosen->handle);
    }
    if (vcd == nullptr) {
        std::string why = "the translation of " + DisplayText(shownPath) + " failed";
        for (const std::string& line : trace.Lines()) why += "\n  " + DisplayText(line);
#if defined(OSTREL41_LITTLE_CMS)
        if (copyGrid == 0 && CopyForStaging::Needed(chosen->path))
            why += "\n(it has no lut16 table: name it by its PPD name, file name or path, and translate stages the\n"
                   "lut16 copy that Little CMS samples from it)";
#endif
        return Fail(kExitFailure, why);
    }
    const std::string vcdLibraryPath = VcdPathOf(chosen->libraryPath);
    const std::string vcdPath = PlatformPath(vcdLibraryPath);

    // Where the text goes: -o, or for a staged link beside the link itself.
    // Beside the link it takes its name only when whole, and replaces what
    // stands there (another user's symbolic link too) instead of writing
    // through it.
    std::string target = o.output;
    const bool besideLink = target.empty() && staging;
    if (besideLink) target = (fs::path(onDisk).parent_path() / FileNameOf(vcdLibraryPath)).string();
    OutputStream* out = nullptr;
    std::unique_ptr<OutputStream> file;
    ReplacingFile replacing;
    if (target == "-") {
        out = &StandardOutput();
    } else if (besideLink) {
        std::string error;
        host::OwnedFile f = replacing.Create(target, &error);
        if (f == nullptr) return Fail(kExitFailure, error);
        file = std::make_unique<OutputStream>(std::move(f), DisplayText(target));
        out = file.get();
    } else if (!target.empty()) {
        host::OwnedFile f = host::OpenFile(target.c_str(), "wb");
        if (f == nullptr) return Fail(kExitFailure, "cannot write " + DisplayText(target) + ": " + std::strerror(errno));
        file = std::make_unique<OutputStream>(std::move(f), DisplayText(target));
        out = file.get();
    }

    // Read the text back in chunks, as a host does.
    uint64_t total = 0;
    {
        Progress progress("reading the VCD", dataOnStandardOutput);
        std::vector<char> chunk(kChunkBytes);
        for (uint32_t got; (got = api.RynPI_GetVcdChunk(vcd, chunk.data(), kChunkBytes, uint32_t(total))) != 0;) {
            if (out != nullptr && !out->Write(chunk.data(), got)) break;
            total += got;
            progress.SetBytes(total);
        }
    }
    if (out != nullptr && out != &StandardOutput() && !out->Finish()) return Fail(kExitFailure, out->error());
    if (out != nullptr && !out->ok()) return Fail(kExitFailure, out->error());
    // A chunk read gives 0 at the end and on failure alike: the file's size tells them apart.
    if (const uint64_t size = fs::file_size(vcdPath, ec); !ec && size != total)
        return Fail(kExitFailure, "only " + std::to_string(total) + " of the VCD's " + std::to_string(size) +
                                      " bytes could be read back");
    if (std::string error; besideLink && !replacing.Commit(&error)) return Fail(kExitFailure, error);
    if (target == "-") return kExitOk;

    const std::string shownVcd = staging ? target : vcdPath;
    const std::string shownProfile = copyGrid != 0 ? onDisk : shownPath;
    const std::string through = copyGrid == 0 ? ""
                                              : "version " + std::to_string(int(copyVersion)) +
                                                    ": translated through a lut16 copy sampled at " +
                                                    std::to_string(copyGrid) + " points";
    OutputStream& summary = StandardOutput();
    if (o.json) {
        Json doc = {{"profile", JsonText(shownProfile)},
                    {"profile_library_path", JsonText(chosen->libraryPath)},
                    {"staged", staging},
                    {"vcd", JsonText(shownVcd)},
                    {"vcd_library_path", JsonText(vcdLibraryPath)},
                    {"bytes", total}};
        if (!target.empty()) doc["output"] = JsonText(target);
        if (staging) doc["staged_name"] = JsonText(staged.fileName());
        if (copyGrid != 0) {
            doc["lut16_copy_grid_points"] = copyGrid;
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
        if (copyGrid != 0) summary.Print("         %s\n", through.c_str());
        summary.Print("VCD      %s\nsize     %" PRIu64 " bytes, read back in chunks\n", DisplayText(shownVcd).c_str(),
                      total);
        if (!o.output.empty()) summary.Print("written  %s\n", DisplayText(target).c_str());
    }
    return kExitOk;
}
