// ostrel41-setup: the CUPS filter of the Ostrel 4100. PostScript in,
// PostScript out. pstops has already written the code of every chosen option
// into the job; this filter adds what the PPD cannot hold, the VCD of the
// chosen device link (made by CLRINFO41), into the DeviceLink feature, and
// passes the rest of the job through.
//
// usage: ostrel41-setup job-id user title copies options [file]
#include <cups/cups.h>
#include <cups/ppd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "job_colour_directory.h"
#include "link_translation.h"
#include "owned_file.h"
#include "ppd_keywords.h"
#include "setup_features.h"
#include "stop_signals.h"
#include "windows_directory.h"

// libcups marks PPD options through its PPD API, deprecated in favour of IPP
// Everywhere, which a PostScript driver cannot use.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

using namespace ostrel41jobs;
using host::EqualIgnoringCase;
using host::kDeviceLinkKeyword;

constexpr char kWindowsDirectoryAttribute[] = "OstrelWindowsDirectory";
constexpr int kOptionsArgument = 5;
constexpr int kFileArgument = 6;
constexpr std::size_t kBlockSize = 64 * 1024;

// CUPS cancels a job with SIGTERM: the filter's own flow then leaves the
// stage it is in, its owners remove the temporary files, and main ends the
// process by that signal (the hosts' one pattern, hostsupport/stop_signals.h).
using host::Stopped;

// The job's steps report in cupsd's log; CUPS cancels a job with SIGTERM.
const JobHooks kHooks = {
    [](JobLogLevel level, const std::string& text) {
        const char* prefix = level == JobLogLevel::kError ? "ERROR" : level == JobLogLevel::kWarning ? "WARNING" : "DEBUG";
        std::fprintf(stderr, "%s: %s\n", prefix, text.c_str());
    },
    [] { return Stopped(); },
    // The job prints on, without the link.
    [](const std::string& choice, const std::string& why) {
        std::fprintf(stderr, "WARNING: Printing without the device link %s: %s\n", choice.c_str(), why.c_str());
    },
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

// The job's DeviceLink value when it is no choice of the PPD: one that names
// a choice's file name, with or without its extension, selects that choice;
// any other is logged, since CUPS ignores it and the option keeps its default.
void MarkLinkByFileName(ppd_file_t* ppd, int numOptions, cups_option_t* options) {
    const char* value = cupsGetOption(kDeviceLinkKeyword, numOptions, options);
    ppd_option_t* option = ppdFindOption(ppd, kDeviceLinkKeyword);
    if (value == nullptr || option == nullptr || ppdFindChoice(option, value) != nullptr) return;
    const std::string_view stem = host::WithoutExtension(value);
    const ppd_choice_t* named = nullptr;
    int matches = 0;
    for (int i = 0; i < option->num_choices; ++i) {
        const std::string_view choice = option->choices[i].choice;
        if (!EqualIgnoringCase(choice, stem) && !EqualIgnoringCase(host::WithoutExtension(choice), stem)) continue;
        named = &option->choices[i];
        ++matches;
    }
    if (matches == 1) {
        std::fprintf(stderr, "DEBUG: DeviceLink=%s names the choice %s\n", LogText(value).c_str(), named->choice);
        ppdMarkOption(ppd, kDeviceLinkKeyword, named->choice);
        return;
    }
    const ppd_choice_t* marked = ppdFindMarkedChoice(ppd, kDeviceLinkKeyword);
    std::fprintf(stderr, "WARNING: DeviceLink=%s is not a choice of DeviceLink; printing with %s\n",
                 LogText(value).c_str(), marked != nullptr ? marked->choice : "no choice");
}

// The job as it came, when it carries no VCD.
bool CopyJob(std::FILE* in, std::FILE* out) {
    std::vector<char> block(kBlockSize);
    std::size_t n;
    while (!Stopped() && (n = std::fread(block.data(), 1, block.size(), in)) > 0)
        if (std::fwrite(block.data(), 1, n, out) != n) return false;
    return !Stopped() && std::ferror(in) == 0 && std::fflush(out) == 0;
}

int Run(int argc, char** argv) {
    host::OwnedFile file;
    if (argc == kFileArgument + 1 && (file = host::OpenFile(argv[kFileArgument], "rb")) == nullptr) {
        std::fprintf(stderr, "ERROR: Unable to open the print file: %s\n", std::strerror(errno));
        return 1;
    }
    std::FILE* in = file != nullptr ? file.get() : stdin;
    const JobOptions job(argv[kOptionsArgument]);
    const char* ppdPath = std::getenv("PPD");
    const OwnedPpd ppd(ppdPath != nullptr ? ppdOpenFile(ppdPath) : nullptr);
    if (ppd == nullptr) {
        std::fprintf(stderr, "ERROR: The filter needs the queue's PPD (PPD=%s)\n", ppdPath ? ppdPath : "");
        return 1;
    }
    ppdMarkDefaults(ppd.get());
    cupsMarkOptions(ppd.get(), job.count(), job.options());
    MarkLinkByFileName(ppd.get(), job.count(), job.options());

    ppd_choice_t* linkChoice = ppdFindMarkedChoice(ppd.get(), kDeviceLinkKeyword);
    // (Declared first, so it goes last: the library and the trace file are
    // gone before the folder is removed.)
    JobColourDirectory jobColour;
    std::unique_ptr<LinkVcd> link;
    if (linkChoice != nullptr && !EqualIgnoringCase(linkChoice->choice, host::kNoLinkChoice)) {
        // A relative directory would depend on where cupsd starts the filter.
        ppd_attr_t* dir = ppdFindAttr(ppd.get(), kWindowsDirectoryAttribute, nullptr);
        std::string windows = host::StandInWindowsDirectory();
        if (dir != nullptr && dir->value != nullptr && dir->value[0] == '/')
            windows = dir->value;
        else if (dir != nullptr)
            std::fprintf(stderr, "WARNING: *%s is not an absolute path; using WINDIR or CLRINFO41's default, %s\n",
                         kWindowsDirectoryAttribute, LogText(windows).c_str());
        link = PrepareLink(linkChoice->choice, windows, jobColour, kHooks);
    }
    if (Stopped()) return 1;

    bool ok = true;
    if (link) {
        bool linkFailed = false;
        const SetupFeature feature[] = {{kDeviceLinkKeyword, [&](std::FILE* out) {
                                             linkFailed = !WriteLinkFeature(out, *link, kHooks);
                                             return !linkFailed;
                                         }}};
        ok = CopyWithFeatures(in, stdout, feature);
        if (linkFailed) return 1;
    } else {
        ok = CopyJob(in, stdout);
    }
    if (!ok && !Stopped()) std::fprintf(stderr, "ERROR: Unable to copy the print job: %s\n", std::strerror(errno));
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
                   "device link's VCD in the DeviceLink feature of the document setup section.\n",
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
