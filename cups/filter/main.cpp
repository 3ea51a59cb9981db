// ostrel41-setup: the CUPS filter of the Ostrel 4100. PostScript in,
// PostScript out: it writes into the job's setup section the PostScript
// fragments of the chosen option values (MODELDB41) and the VCD of the chosen
// device link (CLRINFO41), each guarded as CUPS guards option code, and passes
// the rest of the job through.
//
// usage: ostrel41-setup job-id user title copies options [file]
#include <cups/cups.h>
#include <cups/ppd.h>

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
#include "filter/setup_section.h"
#include "owned_file.h"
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
// The VCD is read in chunks of this size, whatever its length.
constexpr uint32_t kVcdChunkSize = 64 * 1024;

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
            std::fprintf(stderr, "DEBUG: CLRINFO41: %s\n", LogText(text).c_str());
            if (!text.empty()) last = LogText(text);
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

// The device link's VCD, translated and ready to be read.
struct ChosenLink {
    std::string choice;
    const host::ColourFunctions* library;
    RynPI_VcdHandle vcd;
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

// The VCD as the library delivers it, guarded like a feature.
bool WriteLink(std::FILE* out, const ChosenLink& link, TraceLog& trace) {
    std::vector<char> buffer(kVcdChunkSize);
    char* chunk = buffer.data();
    uint32_t offset = 0;
    uint32_t got = link.library->RynPI_GetVcdChunk(link.vcd, chunk, kVcdChunkSize, offset);
    if (got == 0) {
        const std::string why = trace.Drain();
        std::fprintf(stderr, "WARNING: Printing without the device link %s: its VCD could not be read%s%s\n",
                     link.choice.c_str(), why.empty() ? "" : ": ", why.c_str());
        return true;
    }
    bool ok = std::fprintf(out, "[{\n%%%%BeginFeature: *%s %s\n", kDeviceLinkKeyword, link.choice.c_str()) > 0;
    char last = '\n';
    while (ok && got > 0) {
        ok = std::fwrite(chunk, 1, got, out) == got;
        last = chunk[got - 1];
        offset += got;
        got = link.library->RynPI_GetVcdChunk(link.vcd, chunk, kVcdChunkSize, offset);
    }
    if (ok && last != '\n') ok = std::fputc('\n', out) != EOF;
    ok = ok && std::fputs("%%EndFeature\n} stopped cleartomark\n", out) >= 0;
    trace.Drain();
    std::fprintf(stderr, "DEBUG: Wrote the VCD of the device link %s, %u bytes\n", link.choice.c_str(), offset);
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

// The catalogued link a choice names, translated; nothing (and a warning that
// says why) when it is not catalogued or its translation fails.
std::optional<ChosenLink> TranslateLink(const host::ColourFunctions& library, const std::string& choice, TraceLog& trace) {
    std::vector<CataloguedLink> links;
    std::string error;
    std::size_t index = 0;
    if (!ReadDeviceLinks(library, links, error)) {
        const std::string why = trace.Drain();
        std::fprintf(stderr, "WARNING: Printing without the device link %s: %s%s%s\n", choice.c_str(), error.c_str(),
                     why.empty() ? "" : ": ", why.c_str());
        return std::nullopt;
    }
    switch (FindLink(links, choice, &index)) {
        case LinkMatch::kUnknown:
            std::fprintf(stderr, "WARNING: Printing without the device link %s: no device link of that name in "
                                 "the colour directory\n", choice.c_str());
            return std::nullopt;
        case LinkMatch::kAmbiguous:
            std::fprintf(stderr, "WARNING: Printing without the device link %s: it names more than one device link "
                                 "of the colour directory\n", choice.c_str());
            return std::nullopt;
        case LinkMatch::kFound:
            break;
    }
    RynPI_VcdHandle vcd = library.RynPI_TranslateDLP(links[index].handle);
    const std::string why = trace.Drain();
    if (vcd == nullptr) {
        std::fprintf(stderr, "WARNING: Printing without the device link %s: %s could not be translated%s%s\n",
                     choice.c_str(), links[index].fileName.c_str(), why.empty() ? "" : ": ", why.c_str());
        return std::nullopt;
    }
    return ChosenLink{choice, &library, vcd};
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
            link = TranslateLink(*colour, linkChoice->choice, trace);
    }

    const SetupWriter write = [&](std::FILE* out) {
        if (features.empty() && !link) return true;
        bool ok = std::fprintf(out, "%s\n", kSaveStackDepths) > 0;
        for (const Feature& f : features) {
            ok = ok && WriteFeature(out, f);
            std::fprintf(stderr, "DEBUG: Wrote *%s %s\n", f.keyword.c_str(), f.choice.c_str());
        }
        ok = ok && (!link || WriteLink(out, *link, trace));
        return ok && std::fprintf(out, "%s\n", kRestoreStackDepths) > 0;
    };
    const bool ok = CopyWithSetup(in, stdout, own, write);
    if (!ok) std::fprintf(stderr, "ERROR: Unable to copy the print job: %s\n", std::strerror(errno));
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);  // a closed output is reported as a write error
    if (argc != kFileArgument && argc != kFileArgument + 1) {
        std::fputs("usage: ostrel41-setup job-id user title copies options [file]\n"
                   "The Ostrel 4100's CUPS filter: PostScript in, PostScript out, with the chosen\n"
                   "option values and the chosen device link's VCD in the document setup section.\n",
                   stderr);
        return 1;
    }
    return Run(argc, argv);
}
