// A job's device link as a host prints it: the chosen link staged into the
// job's own colour directory, translated there by CLRINFO41, and its VCD
// streamed into the job once, from the descriptor opened before any of it is
// written. The CUPS filter and the printer application share these steps;
// each reports through its own log.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "job_colour_directory.h"
#include "owned_file.h"

namespace ostrel41jobs {

enum class JobLogLevel { kDebug, kWarning, kError };

// What a job's steps say, and whether the job has been stopped: the filter
// writes to cupsd's log and stops on SIGTERM, the printer application writes
// to the job's log and stops when the job is cancelled. leftOut hears why
// the chosen link cannot go into the job; what follows is the host's to say
// (the filter prints without the link, the printer application fails the
// job).
struct JobHooks {
    std::function<void(JobLogLevel, const std::string&)> log;
    std::function<bool()> stopped;
    std::function<void(const std::string& choice, const std::string& why)> leftOut;
};

// Text for a log line. cupsd acts on the lines a filter writes (PPD:, ATTR:,
// ...), so a job's option value must not start a line of its own: every byte
// outside printable ASCII becomes '?'.
std::string LogText(std::string_view text);

// The VCD of the chosen link, open in the job's own colour directory.
struct LinkVcd {
    LinkVcd(std::string chosen, int fd) : choice(std::move(chosen)), file(fd) {}
    std::string choice;
    host::OwnedDescriptor file;
    uint64_t size = 0;
};

// The link that choice names among the device links of the colour directory
// of systemWindows, translated in jobColour and its VCD opened; nothing, and
// a warning that says why, when any step fails. The library is loaded for
// the call and unloaded after it. It takes its Windows directory from WINDIR,
// which the call sets and sets back: call it only from a process of one
// thread (the CUPS filter, the printer application's link helper), never
// from a threaded server, whose other threads may read the environment.
std::unique_ptr<LinkVcd> PrepareLink(const std::string& choice, const std::string& systemWindows,
                                     JobColourDirectory& jobColour, const JobHooks& hooks);

// The DeviceLink feature with the whole VCD, streamed from its descriptor in
// fixed memory, with its %%BeginFeature and %%EndFeature lines, flushed.
// False when the job was stopped, or, with an error that says why, when
// writing failed or the file gave fewer bytes than it had (part of it may
// be in the output already).
bool WriteLinkFeature(std::FILE* out, LinkVcd& link, const JobHooks& hooks);

}  // namespace ostrel41jobs
