#include "link_catalogue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "child_process.h"
#include "device_links/device_links.h"
#include "filter/job_colour_directory.h"
#include "filter/trace_words.h"
#include "library_names.h"
#include "link_staging.h"
#include "ppd_keywords.h"
#include "trace_capture.h"
#include "windows_directory.h"

namespace ostrel41app {
namespace {

using JobColourDirectory = ostrel41cups::JobColourDirectory;

// A translation of the largest link the libraries read takes seconds; one
// that runs for minutes is stuck.
constexpr int kTranslateTimeoutSeconds = 300;

std::string Label(const ostrel41cups::CataloguedLink& link) {
    std::string label = link.description.empty() ? link.fileName : link.description;
    if (!link.copyNote.empty()) label += " (" + link.copyNote + ")";
    return label;
}

// The last line of a child's standard error, the reason it gives.
std::string LastLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::size_t newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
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
    std::vector<ostrel41cups::CataloguedLink> links;
    std::string error;
    if (!ostrel41cups::ReadDeviceLinks(colour_, links, error)) {
        if (leftOut != nullptr) leftOut->push_back({"", error});
        return offered;
    }
    const std::vector<std::string> choices = ostrel41cups::LinkChoices(links);
    for (std::size_t i = 0; i < links.size(); ++i) {
        std::string why;
        if (choices[i].empty()) why = "its file name cannot be a choice; rename the file";
        for (std::size_t k = 0; k < choices.size() && why.empty(); ++k)
            if (k != i && host::EqualIgnoringCase(choices[k], choices[i]))
                why = "its name differs only in letter case from " + links[k].fileName;
        if (why.empty() && ostrel41cups::IsTranslatable(links[i], why)) {
            offered.push_back({choices[i], links[i].fileName, Label(links[i])});
            continue;
        }
        if (leftOut != nullptr) leftOut->push_back({links[i].fileName, why});
    }
    return offered;
}

struct JobLink::Directory {
    JobColourDirectory colour;
};

JobLink::JobLink() : directory_(new Directory) {}
JobLink::~JobLink() { delete directory_; }

bool JobLink::Translate(const LinkCatalogue& catalogue, const OfferedLink& link, const std::string& program,
                        const std::function<bool()>& canceled, std::string& error) {
    JobColourDirectory& colour = directory_->colour;
    const std::string source = ostrel41cups::ColourFilePath(catalogue.windowsDirectory(), link.fileName);
    if (!colour.Create(error) || !colour.Stage(source, link.fileName, error)) {
        error = "the device link " + link.keyword + " cannot be staged for the job: " + error;
        return false;
    }
    const ChildResult child = RunChild(program, {program, kTranslateHelperCommand, colour.windowsDirectory(), link.fileName},
                                       {}, canceled, kTranslateTimeoutSeconds);
    if (child.canceled) {
        error = "canceled while the device link was translated";
        return false;
    }
    if (!child.started || child.status != 0) {
        const std::string why = LastLine(child.errorOutput);
        error = "the device link " + link.keyword + " could not be translated" + (why.empty() ? "" : ": " + why);
        return false;
    }
    vcdPath_ = host::VcdPathOf(colour.colourDirectory() + "/" + link.fileName);
    choice_ = link.keyword;
    return true;
}

int RunTranslateHelper(const char* windowsDirectory, const char* fileName) {
    // This process is the helper alone: its environment is its own.
    setenv("WINDIR", windowsDirectory, 1);
    host::TraceCapture trace(host::TraceCapture::Forward::kNowhere);
    const host::LoadedLibrary library(host::ColourLibraryFile());
    const host::ColourFunctions colour(library);
    if (!library.loaded() || !colour.Complete()) {
        std::fprintf(stderr, "%s\n", library.error().empty() ? "CLRINFO41 lacks an export" : library.error().c_str());
        return 1;
    }
    std::vector<ostrel41cups::CataloguedLink> links;
    std::string error;
    std::size_t index = 0;
    if (!ostrel41cups::ReadDeviceLinks(colour, links, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (ostrel41cups::FindLink(links, fileName, &index) != host::LinkMatch::kFound) {
        std::fprintf(stderr, "the staged link is not in the job's catalogue\n");
        return 1;
    }
    if (colour.RynPI_TranslateDLP(links[index].handle) == nullptr) {
        std::string why = "CLRINFO41 could not translate it";
        for (const std::string& line : trace.Lines()) why = ostrel41cups::TraceInWords(line);
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    return 0;
}

}  // namespace ostrel41app
