// The device links a printer offers: those of the colour directory as it is
// now, so that a link added later is offered without setting the printer up
// again. Each file is judged once per change (its device, inode, size and
// modification time), as judging a version 4 link reads it whole and samples
// it through Little CMS; a thread of the catalogue's own looks at the
// directory every few seconds and judges it again only when a file changed,
// and jobs and the printers' attributes read that judgement. A job's link is
// staged into a colour directory of the job's own and translated there by a
// helper process, which alone points CLRINFO41 at that directory (the
// library finds its Windows directory in the environment, which a threaded
// server must not change).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device_links.h"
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

    // Stops the watching thread.
    ~LinkCatalogue();

    // The links offered now, in catalogue order; the rest, with the reason,
    // in leftOut: the colour directory catalogued again, each file judged
    // unless its judgement still holds. Safe from any thread.
    std::vector<OfferedLink> Current(std::vector<LeftOutLink>* leftOut = nullptr);

    // The links of the latest judgement, without looking at the directory
    // (the first call judges it). Safe from any thread.
    std::vector<OfferedLink> Latest(std::vector<LeftOutLink>* leftOut = nullptr);

    // Starts the thread that looks at the colour directory every period
    // (a listing and a stat of each file) and judges it again when a file
    // came, went or changed. From then on each file is judged by program
    // (this program) in a process of its own: reading a version 4 link for
    // Little CMS takes several times the file's size, which would otherwise
    // stay the server's peak resident memory.
    void StartWatching(std::chrono::seconds period, const std::string& program);

    // The judgements made since the last call, in words, for the server's
    // log. (The watching thread never calls into PAPPL itself: it may still
    // run while the server's system is deleted, before the catalogue is.)
    std::vector<std::string> TakeJudgementNotes();

private:
    struct Judgement {
        ostrel41jobs::LinkFileIdentity identity;
        bool printable = false;
        std::string why;       // when not printable
        std::string copyNote;  // when printed through a lut16 copy
        std::string description;  // then the one Little CMS reads
    };
    // The colour directory's entries with their identities; empty when it
    // cannot be listed (it is then judged again at each look).
    std::vector<std::pair<std::string, ostrel41jobs::LinkFileIdentity>> DirectoryListing() const;
    void Watch(std::chrono::seconds period);
    // The judgement of link's file, in the helper's process when there is
    // a program to run; false when it was not made (the server stops).
    bool Judge(ostrel41jobs::CataloguedLink& link, Judgement& judgement);
    bool JudgeOnce(ostrel41jobs::CataloguedLink& link, Judgement& judgement);

    host::LoadedLibrary library_;
    host::ColourFunctions colour_;
    std::string windows_;
    std::mutex mutex_;  // the library's catalogue is one per process; and judged_
    std::map<std::string, Judgement> judged_;  // by the link's path

    mutable std::mutex latestMutex_;
    bool judgedOnce_ = false;
    std::vector<OfferedLink> latest_;
    std::vector<LeftOutLink> latestLeftOut_;

    std::string judgeProgram_;  // set before the thread starts
    std::vector<std::string> notes_;  // under mutex_
    std::mutex watchMutex_;
    std::condition_variable watchWake_;
    std::atomic<bool> stopWatching_{false};
    std::thread watcher_;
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

// The judging helper's command word, and its main: whether the link file at
// path (as the library spells it) prints, the exit status 0 when it does
// and 1 when not; the last line on standard error is the note of its lut16
// copy (possibly empty) or the reason it does not print.
inline constexpr char kJudgeHelperCommand[] = "link-judgement";
int RunLinkJudgementHelper(const char* path);

}  // namespace ostrel41app
