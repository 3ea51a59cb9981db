// The device links a printer offers: those of the colour directory as it is
// now, listed again at each job and each listing, so that a link added later
// is offered without setting the printer up again. A job's link is staged
// into a colour directory of the job's own and translated there by a helper
// process, which alone points CLRINFO41 at that directory (the library finds
// its Windows directory in the environment, which a threaded server must not
// change).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "exported_functions.h"
#include "loaded_library.h"

namespace ostrel41app {

struct OfferedLink {
    std::string keyword;   // the IPP keyword: the PPD's DeviceLink choice
    std::string fileName;  // in the colour directory
    std::string label;     // description, and how a version 4 link is printed
};

struct LeftOutLink {
    std::string fileName;
    std::string why;
};

class LinkCatalogue {
public:
    // Loads CLRINFO41, which catalogues the colour directory of the
    // process's Windows directory (WINDIR, else the stand-in's default).
    LinkCatalogue();
    LinkCatalogue(const LinkCatalogue&) = delete;
    LinkCatalogue& operator=(const LinkCatalogue&) = delete;

    // Whether CLRINFO41 loaded with every export; else why.
    bool usable(std::string* why = nullptr) const;
    const std::string& windowsDirectory() const { return windows_; }
    // The colour directory on disk.
    std::string ColourDirectory() const;

    // The links offered now, in catalogue order; the rest, with the reason,
    // in leftOut. Safe from any thread.
    std::vector<OfferedLink> Current(std::vector<LeftOutLink>* leftOut = nullptr);

private:
    host::LoadedLibrary library_;
    host::ColourFunctions colour_;
    std::string windows_;
    std::mutex mutex_;  // the library's catalogue is one per process
};

// The DeviceLink feature of a job's link, with the link's whole VCD, made by
// the helper into a file of the job's folder.
class JobLink {
public:
    // Runs the helper for link with its temporary files in jobFolder, and
    // its feature written to featurePath; canceled is asked while it runs,
    // and a canceled job stops the helper. False with error in words.
    bool Translate(const OfferedLink& link, const std::string& program, const std::string& jobFolder,
                   const std::string& featurePath, const std::function<bool()>& canceled, std::string& error);
};

// The helper's command word, and its main: the link that choice names in the
// colour directory, staged into a colour directory of its own, translated,
// and its DeviceLink feature written on standard output; the reason on
// standard error when it cannot. Returns the process's exit status.
inline constexpr char kTranslateHelperCommand[] = "link-feature";
int RunLinkFeatureHelper(const char* choice);

}  // namespace ostrel41app
