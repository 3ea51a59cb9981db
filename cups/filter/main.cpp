// ostrel41-setup: the CUPS filter of the Ostrel 4100. PostScript in,
// PostScript out: it writes into the job's setup section the PostScript
// fragments of the chosen option values (MODELDB41) and the VCD of the chosen
// device link (CLRINFO41), each guarded as CUPS guards option code, and passes
// the rest of the job through.
//
// usage: ostrel41-setup job-id user title copies options [file]
#include <cups/cups.h>
#include <cups/ppd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/device_links.h"
#include "ppd_keywords.h"
#include "filter/job_colour_directory.h"
#include "filter/setup_section.h"
#include "filter/trace_words.h"
#include "filter/whole_vcd.h"
#include "library_names.h"
#include "owned_file.h"
#include "stop_signals.h"
#include "trace_capture.h"
#include "windows_directory.h"

// libcups marks PPD options through its PPD API, deprecated in favour of IPP
// Everywhere, which a PostScript driver cannot use.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

using namespace ostrel41cups;
using host::EqualIgnoringCase;
using host::FindChoice;
using host::kDeviceLinkKeyword;
using host::PpdChoice;
using host::PpdOption;
using host::ReadPrinterOptions;

constexpr char kWindowsDirectoryAttribute[] = "OstrelWindowsDirectory";
constexpr int kOptionsArgument = 5;
constexpr int kFileArgument = 6;

// CUPS cancels a job with SIGTERM: the filter's own flow then leaves the
// stage it is in, its owners remove the temporary files, and main ends the
// process by that signal (the hosts' one pattern, hostsupport/stop_signals.h).
using host::Stopped;

// Text for a log line. cupsd acts on the lines a filter writes (PPD:, ATTR:,
// ...), so a job's option value must not start a line of its own: every byte
// outside printable ASCII becomes '?'.
std::string LogText(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return out;
}

// The library's debug trace, passed on to the job's log, so a warning can
// say why a link failed.
class TraceLog {
public:
    TraceLog() : capture_(host::TraceCapture::Forward::kNowhere) {}

    // Logs the trace lines written since the last call; gives the last one.
    std::string Drain() {
        std::string last;
        for (std::string text : capture_.NewLines()) {
            while (!text.empty() && text.back() == '\r') text.pop_back();
            text = LogText(TraceInWords(text));
            std::fprintf(stderr, "DEBUG: CLRINFO41: %s\n", text.c_str());
            if (!text.empty()) last = text;
        }
        return last;
    }

private:
    host::TraceCapture capture_;
};

// The job's options as libcups parsed them, freed with them.
class JobOptions {
public:
    explicit JobOptions(const char* text) : count_(cupsParseOptions(text, 0, &options_)) {}
    ~JobOptions() { cupsFreeOptions(count_, options_); }
    JobOptions(const JobOptions&) = delete;
    JobOptions& operator=(const JobOptions&) = delete;

    int count() const { return count_; }
    cups_option_t* options() const { return options_; }

private:
    cups_option_t* options_ = nullptr;
    int count_;
};

struct PpdCloser {
    void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};
using OwnedPpd = std::unique_ptr<ppd_file_t, PpdCloser>;

struct Feature {
    std::string keyword, choice, code;
};

// The device link's VCD, translated and read through whole once.
struct ChosenLink {
    std::string choice;
    WholeVcd vcd;
};

// A feature that fails part-way leaves what it had pushed: the VCD its
// dictionary on the dictionary stack, and code failing inside "<<" objects
// above a second mark, where cleartomark stops. So the depths of both stacks
// are kept in userdict before the filter's features and brought back after.
constexpr char kSaveStackDepths[] = "count countdictstack 2 array astore userdict exch/Ostrel41StackDepths exch put";
constexpr char kRestoreStackDepths[] =
    "userdict/Ostrel41StackDepths get aload pop countdictstack exch sub{end}repeat\n"
    "count 1 sub exch sub{pop}repeat userdict/Ostrel41StackDepths undef";

bool IsBlank(const std::string& code) { return code.find_first_not_of(" \t\r\n") == std::string::npos; }

// A guarded feature as CUPS writes option code: an interpreter that fails on
// it goes on with the job.
bool WriteFeature(std::FILE* out, const Feature& f) {
    return std::fprintf(out, "[{\n%%%%BeginFeature: *%s %s\n%s\n%%%%EndFeature\n} stopped cleartomark\n",
                        f.keyword.c_str(), f.choice.c_str(), f.code.c_str()) > 0;
}

// The VCD as the library delivers it, guarded like a feature. It was read
// whole once; a second read that gives other bytes than the first (the file
// was changed in the job's own folder) fails the job, since part of it is
// already in the output.
bool WriteLink(std::FILE* out, ChosenLink& link, TraceLog& trace) {
    bool ok = std::fprintf(out, "[{\n%%%%BeginFeature: *%s %s\n", kDeviceLinkKeyword, link.choice.c_str()) > 0;
    bool outputFailed = false;
    char last = '\n';
    const uint64_t written = ok ? link.vcd.Write(out, Stopped, outputFailed, last) : 0;
    trace.Drain();
    if (!ok || outputFailed || Stopped()) return false;
    if (written != link.vcd.size() || link.vcd.changed()) {
        std::fprintf(stderr, "ERROR: The VCD of the device link %s changed while it was written into the job "
                             "(%llu of %llu bytes)\n", link.choice.c_str(), static_cast<unsigned long long>(written),
                     static_cast<unsigned long long>(link.vcd.size()));
        return false;
    }
    if (last != '\n') ok = std::fputc('\n', out) != EOF;
    ok = ok && std::fputs("%%EndFeature\n} stopped cleartomark\n", out) >= 0;
    std::fprintf(stderr, "DEBUG: Wrote the VCD of the device link %s, %llu bytes\n", link.choice.c_str(),
                 static_cast<unsigned long long>(written));
    return ok;
}

// Logs the job's choices of the filter's options that are no choice of the
// PPD: CUPS ignores them and the option keeps its default.
void ReportInvalidChoices(ppd_file_t* ppd, int numOptions, cups_option_t* options,
                          const std::vector<std::string>& own) {
    for (int i = 0; i < numOptions; ++i) {
        bool isOwn = false;
        for (const std::string& k : own) isOwn = isOwn || EqualIgnoringCase(k, options[i].name);
        ppd_option_t* option = isOwn ? ppdFindOption(ppd, options[i].name) : nullptr;
        if (option == nullptr || ppdFindChoice(option, options[i].value) != nullptr) continue;
        ppd_choice_t* marked = ppdFindMarkedChoice(ppd, option->keyword);
        if (marked != nullptr && EqualIgnoringCase(option->keyword, kDeviceLinkKeyword) &&
            EqualIgnoringCase(WithoutExtension(options[i].value), WithoutExtension(marked->choice)))
            continue;  // named the marked link by its file name
        std::fprintf(stderr, "WARNING: %s=%s is not a choice of %s; printing with %s\n", LogText(options[i].name).c_str(),
                     LogText(options[i].value).c_str(), option->keyword, marked != nullptr ? marked->choice : "no choice");
    }
}

// A link is named by its file name with or without its extension, so a job's
// DeviceLink value that is no choice of the PPD but names the same file as one
// selects that choice.
void MarkLinkByFileName(ppd_file_t* ppd, int numOptions, cups_option_t* options) {
    const char* value = cupsGetOption(kDeviceLinkKeyword, numOptions, options);
    ppd_option_t* option = ppdFindOption(ppd, kDeviceLinkKeyword);
    if (value == nullptr || option == nullptr || ppdFindChoice(option, value) != nullptr) return;
    const std::string_view stem = WithoutExtension(value);
    const ppd_choice_t* named = nullptr;
    for (int i = 0; i < option->num_choices; ++i) {
        const std::string_view choice = option->choices[i].choice;
        if (!EqualIgnoringCase(choice, stem) && !EqualIgnoringCase(WithoutExtension(choice), stem)) continue;
        if (named != nullptr) return;  // names more than one: no choice
        named = &option->choices[i];
    }
    if (named == nullptr) return;
    std::fprintf(stderr, "DEBUG: DeviceLink=%s names the choice %s\n", LogText(value).c_str(), named->choice);
    ppdMarkOption(ppd, kDeviceLinkKeyword, named->choice);
}

// Logs that the job prints without the link, and why.
void WithoutLink(const std::string& choice, const std::string& what, const std::string& why = "") {
    std::fprintf(stderr, "WARNING: Printing without the device link %s: %s%s%s\n", choice.c_str(), what.c_str(),
                 why.empty() ? "" : ": ", why.c_str());
}

// The link that choice names among links: its index, or nothing (and a
// warning that says why).
std::optional<std::size_t> FindChosen(const std::vector<CataloguedLink>& links, const std::string& choice,
                                      const char* where) {
    std::size_t index = 0;
    switch (FindLink(links, choice, &index)) {
        case LinkMatch::kUnknown:
            WithoutLink(choice, std::string("no device link of that name in ") + where);
            return std::nullopt;
        case LinkMatch::kAmbiguous:
            WithoutLink(choice, std::string("it names more than one device link of ") + where);
            return std::nullopt;
        case LinkMatch::kFound:
            break;
    }
    return index;
}

// The catalogued link a choice names, staged into the job's own colour
// directory, translated there and read through whole; nothing (and a
// warning that says why) when any step fails. CLRINFO41 has catalogued the
// colour directory of systemWindows when this is called; it catalogues the
// job's one after.
std::optional<ChosenLink> TranslateLink(const host::ColourFunctions& library, const std::string& choice,
                                        const std::string& systemWindows, JobColourDirectory& jobColour,
                                        TraceLog& trace) {
    std::vector<CataloguedLink> links;
    std::string error;
    if (!ReadDeviceLinks(library, links, error)) {
        WithoutLink(choice, error, trace.Drain());
        return std::nullopt;
    }
    const std::optional<std::size_t> chosen = FindChosen(links, choice, "the colour directory");
    if (!chosen) return std::nullopt;
    const std::string fileName = links[*chosen].fileName;
    const std::string source = ColourFilePath(systemWindows, fileName);
    if (!jobColour.Create(error) || !jobColour.Stage(source, fileName, error)) {
        WithoutLink(choice, "it cannot be staged for the job", LogText(error));
        return std::nullopt;
    }
    if (Stopped()) return std::nullopt;

    // From here on CLRINFO41 sees the job's colour directory alone.
    setenv("WINDIR", jobColour.windowsDirectory().c_str(), 1);
    library.RynPI_Reset();
    if (!ReadDeviceLinks(library, links, error)) {
        WithoutLink(choice, error, trace.Drain());
        return std::nullopt;
    }
    trace.Drain();
    const std::optional<std::size_t> staged = FindChosen(links, fileName, "the job's colour directory");
    if (!staged || Stopped()) return std::nullopt;
    RynPI_VcdHandle vcd = library.RynPI_TranslateDLP(links[*staged].handle);
    const std::string why = trace.Drain();
    if (vcd == nullptr || Stopped()) {
        if (!Stopped()) WithoutLink(choice, fileName + " could not be translated", why);
        return std::nullopt;
    }

    // The whole VCD is read once before any of it goes into the job: a VCD
    // that cannot be read whole is left out, never sent in part.
    const std::string path = host::VcdPathOf(jobColour.colourDirectory() + "/" + fileName);
    ChosenLink chosenLink{choice, WholeVcd()};
    const bool whole = chosenLink.vcd.Check(library, vcd, path, Stopped, error);
    const std::string readWhy = trace.Drain();
    if (Stopped()) return std::nullopt;
    if (!whole) {
        WithoutLink(choice, error, readWhy);
        return std::nullopt;
    }
    return chosenLink;
}

int Run(int argc, char** argv) {
    host::OwnedFile file;
    if (argc == kFileArgument + 1 && (file = host::OpenFile(argv[kFileArgument], "rb")) == nullptr) {
        std::fprintf(stderr, "ERROR: Unable to open the print file: %s\n", std::strerror(errno));
        return 1;
    }
    std::FILE* in = file != nullptr ? file.get() : stdin;
    const JobOptions job(argv[kOptionsArgument]);
    const int numOptions = job.count();
    cups_option_t* options = job.options();
    const char* ppdPath = std::getenv("PPD");
    const OwnedPpd ownedPpd(ppdPath != nullptr ? ppdOpenFile(ppdPath) : nullptr);
    ppd_file_t* ppd = ownedPpd.get();
    if (ppd == nullptr) {
        std::fprintf(stderr, "ERROR: The filter needs the queue's PPD (PPD=%s)\n", ppdPath ? ppdPath : "");
        return 1;
    }
    ppdMarkDefaults(ppd);
    cupsMarkOptions(ppd, numOptions, options);

    const host::LoadedLibrary modelLibrary(host::ModelLibraryFile());
    const host::ModelFunctions table(modelLibrary);
    if (!modelLibrary.loaded() || !table.CompleteAsModelDb41()) {
        std::fprintf(stderr, "ERROR: %s\n",
                     modelLibrary.error().empty() ? "MODELDB41 lacks an export" : modelLibrary.error().c_str());
        return 1;
    }
    // The PPD's printer is the table's printer of its model name.
    uint32_t printers = 0, printer = 0;
    table.PM_GetPrinterCount(&printers);
    for (; printer < printers; ++printer) {
        char name[256] = {};  // PM_GetPrinterName's fixed width
        if (table.PM_GetPrinterName(printer, name) == PM_OK && ppd->modelname != nullptr &&
            std::strcmp(name, ppd->modelname) == 0)
            break;
    }
    std::vector<PpdOption> model;
    std::string error;
    if (printer == printers) {
        std::fprintf(stderr, "ERROR: MODELDB41 has no printer \"%s\"\n", ppd->modelname ? ppd->modelname : "");
        return 1;
    }
    if (!ReadPrinterOptions(table, printer, host::ReservedMainKeywords(), model, error)) {
        std::fprintf(stderr, "ERROR: %s\n", error.c_str());
        return 1;
    }

    std::vector<std::string> own{kDeviceLinkKeyword};
    for (const PpdOption& option : model) own.push_back(option.keyword);
    MarkLinkByFileName(ppd, numOptions, options);
    ReportInvalidChoices(ppd, numOptions, options, own);

    std::vector<Feature> features;
    for (const PpdOption& option : model) {
        const PpdChoice* choice = &option.choices.at(option.defaultValue);
        const PpdOption* found = nullptr;
        if (ppd_choice_t* marked = ppdFindMarkedChoice(ppd, option.keyword.c_str()))
            FindChoice(model, option.keyword, marked->choice, &found, &choice);
        if (!IsBlank(choice->code)) features.push_back({option.keyword, choice->keyword, choice->code});
    }

    ppd_choice_t* linkChoice = ppdFindMarkedChoice(ppd, kDeviceLinkKeyword);
    // (Declared first, so it goes last: the library and the trace file are
    // gone before the folder is removed.)
    JobColourDirectory jobColour;
    std::optional<ChosenLink> link;
    std::optional<host::LoadedLibrary> colourLibrary;
    std::optional<host::ColourFunctions> colour;
    TraceLog trace;
    if (linkChoice != nullptr && !EqualIgnoringCase(linkChoice->choice, kNoLinkChoice)) {
        // A relative directory would depend on where cupsd starts the filter.
        ppd_attr_t* dir = ppdFindAttr(ppd, kWindowsDirectoryAttribute, nullptr);
        if (dir != nullptr && dir->value != nullptr && dir->value[0] == '/')
            setenv("WINDIR", dir->value, 1);
        else if (dir != nullptr)
            std::fprintf(stderr, "WARNING: *%s is not an absolute path; using WINDIR or CLRINFO41's default, %s\n",
                         kWindowsDirectoryAttribute, LogText(host::StandInWindowsDirectory()).c_str());
        colourLibrary.emplace(host::ColourLibraryFile());
        colour.emplace(*colourLibrary);
        if (colourLibrary->handle() == nullptr || !colour->Complete())
            std::fprintf(stderr, "WARNING: Printing without the device link %s: %s\n", linkChoice->choice,
                         colourLibrary->error().empty() ? "CLRINFO41 lacks an export" : colourLibrary->error().c_str());
        else
            link = TranslateLink(*colour, linkChoice->choice, host::StandInWindowsDirectory(), jobColour, trace);
    }
    if (Stopped()) return 1;

    bool linkFailed = false;
    const SetupWriter write = [&](std::FILE* out) {
        if (features.empty() && !link) return true;
        bool ok = std::fprintf(out, "%s\n", kSaveStackDepths) > 0;
        for (const Feature& f : features) {
            ok = ok && WriteFeature(out, f);
            std::fprintf(stderr, "DEBUG: Wrote *%s %s\n", f.keyword.c_str(), f.choice.c_str());
        }
        if (ok && link && !WriteLink(out, *link, trace)) {
            linkFailed = true;
            return false;
        }
        return ok && std::fprintf(out, "%s\n", kRestoreStackDepths) > 0;
    };
    const bool ok = CopyWithSetup(in, stdout, own, write);
    if (!ok && !linkFailed && !Stopped())
        std::fprintf(stderr, "ERROR: Unable to copy the print job: %s\n", std::strerror(errno));
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);  // a closed output is reported as a write error
    std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit fails the write, it does not kill the job
    host::CatchStopSignals();
    if (argc != kFileArgument && argc != kFileArgument + 1) {
        std::fputs("usage: ostrel41-setup job-id user title copies options [file]\n"
                   "The Ostrel 4100's CUPS filter: PostScript in, PostScript out, with the chosen\n"
                   "option values and the chosen device link's VCD in the document setup section.\n",
                   stderr);
        return 1;
    }
    const int status = Run(argc, argv);
    if (const int signal = host::StopSignal()) {
        // Every temporary file is gone with Run's owners; end as the signal would have.
        std::fprintf(stderr, "DEBUG: Stopped by signal %d; the job's temporary files are removed\n", signal);
        host::EndAsStopped();
    }
    return status;
}
