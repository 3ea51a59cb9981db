#include "link_translation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "device_links.h"
#include "library_names.h"
#include "loaded_library.h"
#include "ppd_keywords.h"
#include "trace_capture.h"
#include "trace_words.h"
#include "windows_directory.h"

namespace ostrel41jobs {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr off_t kTraceRoom = 64 * 1024;  // many times the lines of one job's translation

// The library's debug trace, passed on to the job's log, so a warning can
// say why a link failed.
class TraceLog {
public:
    explicit TraceLog(const JobHooks& hooks) : capture_(host::TraceCapture::Forward::kNowhere), hooks_(hooks) {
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
            text = LogText(host::TraceInWords(text));
            hooks_.log(JobLogLevel::kDebug, "CLRINFO41: " + text);
            if (!text.empty()) last = text;
        }
        return last;
    }

private:
    host::TraceCapture capture_;
    const JobHooks& hooks_;
};

// WINDIR as it was, set back when the translation ends.
class WindowsDirectorySetting {
public:
    explicit WindowsDirectorySetting(const std::string& directory) {
        if (const char* old = std::getenv("WINDIR")) old_ = old;
        setenv("WINDIR", directory.c_str(), 1);
    }
    ~WindowsDirectorySetting() {
        if (old_)
            setenv("WINDIR", old_->c_str(), 1);
        else
            unsetenv("WINDIR");
    }
    WindowsDirectorySetting(const WindowsDirectorySetting&) = delete;
    WindowsDirectorySetting& operator=(const WindowsDirectorySetting&) = delete;

private:
    std::optional<std::string> old_;
};

// Tells the host why the chosen link cannot go into the job.
void LinkLeftOut(const JobHooks& hooks, const std::string& choice, const std::string& what,
                 const std::string& why = "") {
    hooks.leftOut(choice, what + (why.empty() ? "" : ": ") + why);
}

// The link that choice names among links: its index, or nothing (and a
// reason, to the host, that says why).
std::optional<std::size_t> FindChosen(const JobHooks& hooks, const std::vector<CataloguedLink>& links,
                                      const std::string& choice, const char* where) {
    std::size_t index = 0;
    switch (FindLink(links, choice, &index)) {
        case LinkMatch::kUnknown:
            LinkLeftOut(hooks, choice, std::string("no device link of that name in ") + where);
            return std::nullopt;
        case LinkMatch::kAmbiguous:
            LinkLeftOut(hooks, choice, std::string("it names more than one device link of ") + where);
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
// directory, translated there, and its VCD opened. CLRINFO41 has catalogued
// the colour directory of systemWindows when this is called; it catalogues
// the job's one after.
std::unique_ptr<LinkVcd> TranslateLink(const host::ColourFunctions& library, const std::string& choice,
                                       const std::string& systemWindows, JobColourDirectory& jobColour,
                                       TraceLog& trace, const JobHooks& hooks) {
    std::vector<CataloguedLink> links;
    std::string error;
    if (!ReadDeviceLinks(library, links, error)) {
        LinkLeftOut(hooks, choice, error, trace.Drain());
        return nullptr;
    }
    const std::optional<std::size_t> chosen = FindChosen(hooks, links, choice, "the colour directory");
    if (!chosen) return nullptr;
    const std::string fileName = links[*chosen].fileName;
    const std::string source = ColourFilePath(systemWindows, fileName);
    if (!jobColour.Create(error) || !jobColour.Stage(source, fileName, error)) {
        LinkLeftOut(hooks, choice, "it cannot be staged for the job", LogText(error));
        return nullptr;
    }
    if (!jobColour.copyNote().empty())
        hooks.log(JobLogLevel::kDebug, "The device link " + choice + ": " + jobColour.copyNote());
    if (hooks.stopped()) return nullptr;

    // From here on CLRINFO41 sees the job's colour directory alone.
    setenv("WINDIR", jobColour.windowsDirectory().c_str(), 1);
    library.RynPI_Reset();
    if (!ReadDeviceLinks(library, links, error)) {
        LinkLeftOut(hooks, choice, error, trace.Drain());
        return nullptr;
    }
    trace.Drain();
    const std::optional<std::size_t> staged = FindChosen(hooks, links, fileName, "the job's colour directory");
    if (!staged || hooks.stopped()) return nullptr;
    const RynPI_VcdHandle vcd = library.RynPI_TranslateDLP(links[*staged].handle);
    std::string why = trace.Drain();
    if (hooks.stopped()) return nullptr;
    if (vcd == nullptr) {
        if (why.empty()) why = WhyTranslationFailed(jobColour);
        LinkLeftOut(hooks, choice, fileName + " could not be translated", why);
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
        LinkLeftOut(hooks, choice, "its VCD " + path + " cannot be read", openError);
        return nullptr;
    }
    link->size = uint64_t(st.st_size);
    return link;
}

}  // namespace

std::string LogText(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return out;
}

std::unique_ptr<LinkVcd> PrepareLink(const std::string& choice, const std::string& systemWindows,
                                     JobColourDirectory& jobColour, const JobHooks& hooks) {
    const WindowsDirectorySetting windows(systemWindows);
    // (Declared in this order, so that the library and the trace file are
    // gone before WINDIR is set back.)
    const host::LoadedLibrary library(host::ColourLibraryFile());
    const host::ColourFunctions colour(library);
    TraceLog trace(hooks);
    if (library.handle() == nullptr || !colour.Complete()) {
        LinkLeftOut(hooks, choice, library.error().empty() ? "CLRINFO41 lacks an export" : library.error());
        return nullptr;
    }
    return TranslateLink(colour, choice, systemWindows, jobColour, trace, hooks);
}

bool WriteLinkFeature(std::FILE* out, LinkVcd& link, const JobHooks& hooks) {
    // Any write that fails says why: the job's output is a full disk or a
    // closed pipe, and the host ends the job with this reason.
    auto failed = [&] {
        if (!hooks.stopped())
            hooks.log(JobLogLevel::kError, "The VCD of the device link " + link.choice +
                                               " could not be written into the job: " + std::strerror(errno));
        return false;
    };
    if (std::fprintf(out, "%%%%BeginFeature: *%s %s\n", host::kDeviceLinkKeyword, link.choice.c_str()) < 0)
        return failed();
    std::vector<char> block(kBlockSize);
    uint64_t written = 0;
    char last = '\n';
    while (written < link.size && !hooks.stopped()) {
        const ssize_t got = pread(link.file.get(), block.data(), block.size(), off_t(written));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (std::fwrite(block.data(), 1, std::size_t(got), out) != std::size_t(got)) return failed();
        last = block[std::size_t(got) - 1];
        written += uint64_t(got);
    }
    if (hooks.stopped()) return false;
    if (written != link.size) {
        hooks.log(JobLogLevel::kError, "The VCD of the device link " + link.choice +
                                           " was cut short while it was written into the job (" +
                                           std::to_string(written) + " of " + std::to_string(link.size) + " bytes)");
        return false;
    }
    if ((last != '\n' && std::fputc('\n', out) == EOF) || std::fputs("%%EndFeature\n", out) < 0 ||
        std::fflush(out) != 0)
        return failed();
    hooks.log(JobLogLevel::kDebug,
              "Wrote the VCD of the device link " + link.choice + ", " + std::to_string(written) + " bytes");
    return true;
}

}  // namespace ostrel41jobs
