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

#include "device_links/device_links.h"
#include "filter/job_colour_directory.h"
#include "filter/link_feature.h"
#include "filter/trace_words.h"
#include "library_names.h"
#include "owned_file.h"
#include "ppd_keywords.h"
#include "stop_signals.h"
#include "trace_capture.h"
#include "windows_directory.h"

// libcups marks PPD options through its PPD API, deprecated in favour of IPP
// Everywhere, which a PostScript driver cannot use.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

using namespace ostrel41cups;
using host::EqualIgnoringCase;
using host::kDeviceLinkKeyword;

constexpr char kWindowsDirectoryAttribute[] = "OstrelWindowsDirectory";
constexpr int kOptionsArgument = 5;
constexpr int kFileArgument = 6;
constexpr std::size_t kBlockSize = 64 * 1024;
constexpr off_t kTraceRoom = 64 * 1024;  // many times the lines of one job's translation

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
    TraceLog() : capture_(host::TraceCapture::Forward::kNowhere) {
        // The trace file sits in TMPDIR, where the job's translation may
        // fill the file system: room for the trace is set aside at once, so
        // that the reason a translation failed is not lost with it.
        const char* file = std::getenv("CLRINFO41_DEBUG_LOG");
        const int fd = file != nullptr ? open(file, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
        if (fd >= 0) {
            fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, kTraceRoom);
            close(fd);
        }
    }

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

// The VCD of the chosen link, open in the job's own colour directory: it is
// streamed into the job from this descriptor, once.
struct LinkVcd {
    LinkVcd(std::string chosen, int fd) : choice(std::move(chosen)), file(fd) {}
    std::string choice;
    host::OwnedDescriptor file;
    uint64_t size = 0;
};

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

// The reason a translation failed when the trace could not say it: on a
// file system that was full before the job began, the trace file found no
// room either. A write into the job's colour directory then fails with the
// cause.
std::string WhyTranslationFailed(const JobColourDirectory& jobColour) {
    const std::string probe = jobColour.colourDirectory() + "/~probe";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        static const char kBlock[4096] = {};
        if (write(fd, kBlock, sizeof kBlock) != ssize_t(sizeof kBlock) || fsync(fd) != 0) error = errno;
        close(fd);
        unlink(probe.c_str());
    }
    return error == 0 ? std::string() : std::string("the job's temporary folder: ") + std::strerror(error);
}

// The catalogued link a choice names, staged into the job's own colour
// directory, translated there, and its VCD opened; nothing (and a warning
// that says why) when any step fails. CLRINFO41 has catalogued the colour
// directory of systemWindows when this is called; it catalogues the job's
// one after.
std::unique_ptr<LinkVcd> TranslateLink(const host::ColourFunctions& library, const std::string& choice,
                                       const std::string& systemWindows, JobColourDirectory& jobColour,
                                       TraceLog& trace) {
    std::vector<CataloguedLink> links;
    std::string error;
    if (!ReadDeviceLinks(library, links, error)) {
        WithoutLink(choice, error, trace.Drain());
        return nullptr;
    }
    const std::optional<std::size_t> chosen = FindChosen(links, choice, "the colour directory");
    if (!chosen) return nullptr;
    const std::string fileName = links[*chosen].fileName;
    const std::string source = ColourFilePath(systemWindows, fileName);
    if (!jobColour.Create(error) || !jobColour.Stage(source, fileName, error)) {
        WithoutLink(choice, "it cannot be staged for the job", LogText(error));
        return nullptr;
    }
    if (!jobColour.copyNote().empty())
        std::fprintf(stderr, "DEBUG: The device link %s: %s\n", choice.c_str(), jobColour.copyNote().c_str());
    if (Stopped()) return nullptr;

    // From here on CLRINFO41 sees the job's colour directory alone.
    setenv("WINDIR", jobColour.windowsDirectory().c_str(), 1);
    library.RynPI_Reset();
    if (!ReadDeviceLinks(library, links, error)) {
        WithoutLink(choice, error, trace.Drain());
        return nullptr;
    }
    trace.Drain();
    const std::optional<std::size_t> staged = FindChosen(links, fileName, "the job's colour directory");
    if (!staged || Stopped()) return nullptr;
    const RynPI_VcdHandle vcd = library.RynPI_TranslateDLP(links[*staged].handle);
    std::string why = trace.Drain();
    if (Stopped()) return nullptr;
    if (vcd == nullptr) {
        if (why.empty()) why = WhyTranslationFailed(jobColour);
        WithoutLink(choice, fileName + " could not be translated", why);
        return nullptr;
    }

    // The VCD the translation wrote, opened before any of it goes into the
    // job: one that cannot be opened is left out, never sent in part.
    const std::string path = host::VcdPathOf(jobColour.colourDirectory() + "/" + fileName);
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    const std::string openError = fd < 0 ? std::strerror(errno) : "";
    auto link = std::make_unique<LinkVcd>(choice, fd);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        WithoutLink(choice, "its VCD " + path + " cannot be read", openError);
        return nullptr;
    }
    link->size = uint64_t(st.st_size);
    return link;
}

// The DeviceLink feature with the whole VCD, streamed from its descriptor in
// fixed memory. The file is the job's own, held open; one that gives fewer
// bytes than it had fails the job, since part of it is already in the output.
bool WriteLinkFeature(std::FILE* out, LinkVcd& link) {
    if (std::fprintf(out, "%%%%BeginFeature: *%s %s\n", kDeviceLinkKeyword, link.choice.c_str()) < 0) return false;
    std::vector<char> block(kBlockSize);
    uint64_t written = 0;
    char last = '\n';
    while (written < link.size && !Stopped()) {
        const ssize_t got = pread(link.file.get(), block.data(), block.size(), off_t(written));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (std::fwrite(block.data(), 1, std::size_t(got), out) != std::size_t(got)) return false;
        last = block[std::size_t(got) - 1];
        written += uint64_t(got);
    }
    if (Stopped()) return false;
    if (written != link.size) {
        std::fprintf(stderr, "ERROR: The VCD of the device link %s was cut short while it was written into the job "
                             "(%llu of %llu bytes)\n", link.choice.c_str(), static_cast<unsigned long long>(written),
                     static_cast<unsigned long long>(link.size));
        return false;
    }
    if (last != '\n' && std::fputc('\n', out) == EOF) return false;
    std::fprintf(stderr, "DEBUG: Wrote the VCD of the device link %s, %llu bytes\n", link.choice.c_str(),
                 static_cast<unsigned long long>(written));
    return std::fputs("%%EndFeature\n", out) >= 0;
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
    if (linkChoice != nullptr && !EqualIgnoringCase(linkChoice->choice, kNoLinkChoice)) {
        // A relative directory would depend on where cupsd starts the filter.
        ppd_attr_t* dir = ppdFindAttr(ppd.get(), kWindowsDirectoryAttribute, nullptr);
        if (dir != nullptr && dir->value != nullptr && dir->value[0] == '/')
            setenv("WINDIR", dir->value, 1);
        else if (dir != nullptr)
            std::fprintf(stderr, "WARNING: *%s is not an absolute path; using WINDIR or CLRINFO41's default, %s\n",
                         kWindowsDirectoryAttribute, LogText(host::StandInWindowsDirectory()).c_str());
        const host::LoadedLibrary library(host::ColourLibraryFile());
        const host::ColourFunctions colour(library);
        TraceLog trace;
        if (library.handle() == nullptr || !colour.Complete())
            WithoutLink(linkChoice->choice, library.error().empty() ? "CLRINFO41 lacks an export" : library.error());
        else
            link = TranslateLink(colour, linkChoice->choice, host::StandInWindowsDirectory(), jobColour, trace);
    }
    if (Stopped()) return 1;

    bool ok = true;
    if (link) {
        bool linkFailed = false;
        ok = CopyWithFeature(in, stdout, kDeviceLinkKeyword, [&](std::FILE* out) {
            linkFailed = !WriteLinkFeature(out, *link);
            return !linkFailed;
        });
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
