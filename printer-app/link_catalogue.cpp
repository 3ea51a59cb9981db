#include "link_catalogue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "child_process.h"
#include "device_links.h"
#include "job_colour_directory.h"
#include "library_names.h"
#include "link_translation.h"
#include "ppd_keywords.h"
#include "stop_signals.h"
#include "windows_directory.h"

extern char** environ;

namespace ostrel41app {
namespace {

// A translation of the largest link the libraries read takes seconds; one
// that runs for minutes is stuck.
constexpr int kTranslateTimeoutSeconds = 300;

std::string Label(const ostrel41jobs::CataloguedLink& link) {
    std::string label = link.description.empty() ? link.fileName : link.description;
    if (!link.copyNote.empty()) label += " (" + link.copyNote + ")";
    return label;
}

}  // namespace

LinkCatalogue::LinkCatalogue()
    : library_(host::ColourLibraryFile()), colour_(library_), windows_(host::StandInWindowsDirectory()) {}

bool LinkCatalogue::usable(std::string* why) const {
    if (library_.loaded() && colour_.Complete()) return true;
    if (why != nullptr) *why = library_.error().empty() ? "CLRINFO41 lacks an export" : library_.error();
    return false;
}

std::string LinkCatalogue::ColourDirectory() const { return windows_ + "/" + host::ColourSubdirectoryPath(); }

std::vector<OfferedLink> LinkCatalogue::Current(std::vector<LeftOutLink>* leftOut) {
    std::vector<OfferedLink> offered;
    if (!usable()) return offered;
    const std::lock_guard<std::mutex> lock(mutex_);
    // The catalogue is built again from the directory as it is now.
    colour_.RynPI_Reset();
    std::vector<ostrel41jobs::CataloguedLink> links;
    std::string error;
    if (!ostrel41jobs::ReadDeviceLinks(colour_, links, error)) {
        if (leftOut != nullptr) leftOut->push_back({"", error});
        return offered;
    }
    const std::vector<std::string> choices = ostrel41jobs::LinkChoices(links);
    for (std::size_t i = 0; i < links.size(); ++i) {
        std::string why;
        if (choices[i].empty()) why = "its file name cannot be a choice; rename the file";
        for (std::size_t k = 0; k < choices.size() && why.empty(); ++k)
            if (k != i && host::EqualIgnoringCase(choices[k], choices[i]))
                why = "its name differs only in letter case from " + links[k].fileName;
        if (why.empty() && ostrel41jobs::IsTranslatable(links[i], why)) {
            offered.push_back({choices[i], links[i].fileName, Label(links[i])});
            continue;
        }
        if (leftOut != nullptr) leftOut->push_back({links[i].fileName, why});
    }
    return offered;
}

bool JobLink::Translate(const OfferedLink& link, const std::string& program, const std::string& jobFolder,
                        const std::string& featurePath, const std::function<bool()>& canceled, std::string& error) {
    // The helper's temporary files (the job's colour directory) go into the
    // job's folder, which goes with the job even when the helper is killed.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0) environment.emplace_back(*e);
    environment.push_back("TMPDIR=" + jobFolder);
    const ChildResult child = RunChild(program, {program, kTranslateHelperCommand, link.keyword}, environment,
                                       canceled, kTranslateTimeoutSeconds, featurePath);
    if (child.canceled) {
        error = "canceled while the device link was translated";
        return false;
    }
    if (!child.started || child.status != 0) {
        const std::string why = child.Reason();
        error = "the device link " + link.keyword + " cannot go into the job" + (why.empty() ? "" : ": " + why);
        return false;
    }
    return true;
}

int RunLinkFeatureHelper(const char* choice) {
    host::CatchStopSignals();
    const ostrel41jobs::JobHooks hooks = {
        [](ostrel41jobs::JobLogLevel level, const std::string& text) {
            if (level != ostrel41jobs::JobLogLevel::kDebug) std::fprintf(stderr, "%s\n", text.c_str());
        },
        [] { return host::Stopped(); },
        // The reason alone: the application fails the job with it.
        [](const std::string&, const std::string& why) { std::fprintf(stderr, "%s\n", why.c_str()); },
    };
    int status = 1;
    {
        // (Declared first, so it goes last: the library is unloaded before
        // the folder is removed.)
        ostrel41jobs::JobColourDirectory jobColour;
        std::unique_ptr<ostrel41jobs::LinkVcd> vcd =
            ostrel41jobs::PrepareLink(choice, host::StandInWindowsDirectory(), jobColour, hooks);
        if (vcd != nullptr && ostrel41jobs::WriteLinkFeature(stdout, *vcd, hooks)) status = 0;
    }
    if (host::Stopped()) host::EndAsStopped();
    return status;
}

}  // namespace ostrel41app
