/*
 * Builds the list of device links that can be offered and turns a chosen one into a job's feature
 * through a child process. Current() goes from the library's catalogue through the choice names
 * and Judge() to two lists, offered and left out, which Latest() hands out once they exist. The
 * lock mutex_ is held as long as judging takes, while latestMutex_ covers just the finished lists,
 * so their readers need not wait for a slow file. The two helper mains at the end are the child's
 * side of JudgeOnce() and JobLink::Translate(), which read their exit status and error output.
 */
#include "link_catalogue.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "child_process.h"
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
// Judging a link reads it once; a judge that runs for minutes is stuck.
constexpr int kJudgeTimeoutSeconds = 120;

// The line of a child's error output before its last (Reason()), empty
// when there is none.
std::string LineBeforeReason(const ChildResult& child) {
    // Output of "\nDESC\nNOTE\n" loses its trailing line end, then the last break and NOTE with
    // it; what follows the break still left is DESC. Output of a single line has no break left and
    // gives the empty string.
    std::string text = child.errorOutput;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::size_t last = text.rfind('\n');
    if (last == std::string::npos) return {};
    text.resize(last);
    while (!text.empty() && text.back() == '\r') text.pop_back();
    const std::size_t before = text.rfind('\n');
    return before == std::string::npos ? text : text.substr(before + 1);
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

LinkCatalogue::~LinkCatalogue() {
    {
        // The flag is atomic, yet it is set under the mutex: otherwise the watcher could find it
        // false and miss a wake-up sent just before it sleeps, and the join would last up to a
        // whole period. JudgeOnce() also gives this flag to a running child as its cancel test.
        const std::lock_guard<std::mutex> lock(watchMutex_);
        stopWatching_ = true;
    }
    watchWake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
}

std::vector<OfferedLink> LinkCatalogue::Current(std::vector<LeftOutLink>* leftOut) {
    std::vector<OfferedLink> offered;
    std::vector<LeftOutLink> left;
    // Returning here leaves judgedOnce_ unset, so Latest() keeps coming back to this test and
    // getting an empty list.
    if (!usable()) return offered;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The catalogue is built again from the directory as it is now.
        colour_.RynPI_Reset();
        std::vector<ostrel41jobs::CataloguedLink> links;
        std::string error;
        if (!ostrel41jobs::ReadDeviceLinks(colour_, links, error)) {
            // An unreadable catalogue becomes one left-out entry without a file name. With links
            // emptied the loop below does nothing, and the swap after it forgets the earlier
            // judgements, so the files are judged afresh once the catalogue reads again.
            left.push_back({"", error});
            links.clear();
        }
        const std::vector<std::string> choices = ostrel41jobs::LinkChoices(links);
        std::map<std::string, Judgement> judged;
        for (std::size_t i = 0; i < links.size(); ++i) {
            std::string why;
            if (choices[i].empty()) why = "its file name cannot be a choice; rename the file";
            // Both files of a clashing pair are left out: with the choices "Press" and "PRESS",
            // each finds the other. Neither is judged or remembered until the clash is gone.
            for (std::size_t k = 0; k < choices.size() && why.empty(); ++k)
                if (k != i && host::EqualIgnoringCase(choices[k], choices[i]))
                    why = "its name differs only in letter case from " + links[k].fileName;
            if (why.empty()) {
                // A file is judged again only when it is another file, or
                // the same one changed, since it was last judged.
                Judgement judgement;
                // The identity is taken before the file is judged, so a file changed during the
                // judging no longer matches at the next look and is judged again. A file that
                // cannot be identified is judged each time, as its judgement is not kept.
                const bool identified = ostrel41jobs::IdentifyLinkFile(links[i], judgement.identity);
                const auto known = judged_.find(links[i].path);
                if (identified && known != judged_.end() && known->second.identity == judgement.identity) {
                    judgement = known->second;
                } else if (!Judge(links[i], judgement)) {
                    continue;  // the server stops
                }
                if (identified) judged[links[i].path] = judgement;
                // The links come fresh from the catalogue on each call, so a remembered judgement
                // has to put its note and description back before LinkLabel() reads them.
                links[i].copyNote = judgement.copyNote;
                if (!judgement.description.empty()) links[i].description = judgement.description;
                if (judgement.printable) {
                    offered.push_back({choices[i], links[i].fileName, ostrel41jobs::LinkLabel(links[i])});
                    continue;
                }
                why = judgement.why;
            }
            left.push_back({links[i].fileName, why});
        }
        judged_.swap(judged);  // files gone from the directory are forgotten
    }
    {
        const std::lock_guard<std::mutex> lock(latestMutex_);
        latest_ = offered;
        latestLeftOut_ = left;
        judgedOnce_ = true;
    }
    if (leftOut != nullptr) leftOut->insert(leftOut->end(), left.begin(), left.end());
    return offered;
}

std::vector<OfferedLink> LinkCatalogue::Latest(std::vector<LeftOutLink>* leftOut) {
    {
        const std::lock_guard<std::mutex> lock(latestMutex_);
        if (judgedOnce_) {
            if (leftOut != nullptr) leftOut->insert(leftOut->end(), latestLeftOut_.begin(), latestLeftOut_.end());
            return latest_;
        }
    }
    // By now latestMutex_ is released, which matters because Current() locks it to store its
    // result, and a std::mutex must not be locked twice by one thread.
    return Current(leftOut);
}

std::vector<std::pair<std::string, ostrel41jobs::LinkFileIdentity>> LinkCatalogue::DirectoryListing() const {
    std::vector<std::pair<std::string, ostrel41jobs::LinkFileIdentity>> listing;
    const int directory = open(ColourDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return listing;
    // On success the descriptor belongs to the stream and closedir() closes it; it is closed by
    // hand only when fdopendir() fails.
    DIR* entries = fdopendir(directory);
    if (entries == nullptr) {
        close(directory);
        return listing;
    }
    while (const dirent* entry = readdir(entries)) {
        struct stat info;
        // Without a no-follow flag this gives the identity of a symbolic link's target, so a
        // change to the target counts as a change. An entry that cannot be read, such as one just
        // removed, is skipped.
        if (fstatat(directory, entry->d_name, &info, 0) != 0) continue;
        listing.push_back({entry->d_name,
                           {uint64_t(info.st_dev), uint64_t(info.st_ino), int64_t(info.st_size),
                            int64_t(info.st_mtim.tv_sec), int64_t(info.st_mtim.tv_nsec)}});
    }
    closedir(entries);
    // readdir() promises no order, and Watch() compares whole listings element by element;
    // unsorted, the same files could look changed.
    std::sort(listing.begin(), listing.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return listing;
}

bool LinkCatalogue::Judge(ostrel41jobs::CataloguedLink& link, Judgement& judgement) {
    if (!JudgeOnce(link, judgement)) return false;
    // Reached for new judgements only, not for remembered ones. The caller must hold mutex_, which
    // guards notes_.
    notes_.push_back("Judged the device link file " + link.fileName + ": " +
                     (judgement.printable ? "offered" + (judgement.copyNote.empty() ? "" : ", " + judgement.copyNote)
                                          : "left out, " + judgement.why));
    return true;
}

bool LinkCatalogue::JudgeOnce(ostrel41jobs::CataloguedLink& link, Judgement& judgement) {
    if (!judgeProgram_.empty()) {
        const ChildResult child = RunChild(judgeProgram_, {judgeProgram_, kJudgeHelperCommand, link.path}, {},
                                           [this] { return stopWatching_.load(); }, kJudgeTimeoutSeconds);
        if (child.canceled) return false;
        // Exit statuses 0 and 1 are the helper's two verdicts; with 0 the reason is the copy note,
        // with 1 it is why the link is left out. A started child that ends otherwise gave no
        // verdict, and the link is left out below.
        if (child.started && (child.status == 0 || child.status == 1)) {
            judgement.printable = child.status == 0;
            (judgement.printable ? judgement.copyNote : judgement.why) = child.Reason();
            // A link printed through a copy: the description on the line before.
            if (judgement.printable && !judgement.copyNote.empty()) judgement.description = LineBeforeReason(child);
            return true;
        }
        if (child.started) {
            judgement.printable = false;
            judgement.why = "it could not be judged: " + child.Reason();
            return true;
        }
    }
    // With no program set, or a child that could not be started, the file is judged in this
    // process. The description is kept only beside a copy note, as in the helper's case.
    judgement.printable = ostrel41jobs::IsTranslatable(link, judgement.why);
    judgement.copyNote = link.copyNote;
    judgement.description = link.copyNote.empty() ? std::string() : link.description;
    return true;
}

std::vector<std::string> LinkCatalogue::TakeJudgementNotes() {
    // Current() holds this lock while it judges, so the call can wait for a running judgement to
    // end.
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> notes;
    notes.swap(notes_);
    return notes;
}

void LinkCatalogue::StartWatching(std::chrono::seconds period, const std::string& program) {
    // A second call changes nothing, since the thread is already joinable.
    if (watcher_.joinable() || !usable()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        judgeProgram_ = program;
    }
    watcher_ = std::thread([this, period] { Watch(period); });
}

void LinkCatalogue::Watch(std::chrono::seconds period) {
    // The listing is taken before the judging, here and in the loop, so a file that arrives during
    // Current() differs from seen at the next look.
    auto seen = DirectoryListing();
    // A readable directory normally lists at least its own "." entry, so an empty listing stands
    // for a failed one, not for a directory without links.
    bool listed = !seen.empty();
    Current();
    std::unique_lock<std::mutex> lock(watchMutex_);
    while (!watchWake_.wait_for(lock, period, [this] { return stopWatching_.load(); })) {
        // The lock is dropped for the slow part, or the destructor could not set the stop flag
        // until the judging was over.
        lock.unlock();
        auto now = DirectoryListing();
        if (!listed || now.empty() || now != seen) {
            Current();
            seen = std::move(now);
            listed = !seen.empty();
        }
        lock.lock();
    }
}

bool JobLink::Translate(const OfferedLink& link, const std::string& program, const std::string& jobFolder,
                        const std::string& featurePath, const std::function<bool()>& canceled, std::string& error) {
    // The helper's temporary files (the job's colour directory) go into the
    // job's folder, which goes with the job even when the helper is killed.
    std::vector<std::string> environment;
    // The inherited TMPDIR is dropped before the job's own is added, so the helper finds exactly
    // one.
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
    // This comes before any folder is made: a stop signal is then noted and asked for through the
    // hooks, so that the block below can be left normally and its destructors run.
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
    // Asked after the inner block, because a process ended inside it would skip the unloading and
    // the removal of the folder.
    if (host::Stopped()) host::EndAsStopped();
    return status;
}

int RunLinkJudgementHelper(const char* path) {
    ostrel41jobs::CataloguedLink link{};
    link.path = path;
    std::string why;
    // Only the path is filled in beforehand; the copy note and description printed below are read
    // from link after this call.
    const bool printable = ostrel41jobs::IsTranslatable(link, why);
    // With a copy note, the description goes on the line before it (one
    // line: LinkForCopy::Description has no control characters).
    if (printable && !link.copyNote.empty())
        std::fprintf(stderr, "\n%s\n%s\n", link.description.c_str(), link.copyNote.c_str());
    else
        std::fprintf(stderr, "\n%s\n", printable ? link.copyNote.c_str() : why.c_str());
    return printable ? 0 : 1;
}

}  // namespace ostrel41app
