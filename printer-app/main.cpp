// ostrel41-printer-app: the Ostrel 4100 as IPP Everywhere printers, on PAPPL.
// Any client prints to it without a driver; each job reaches the printer as
// PostScript with the chosen options' code from MODELDB41 and the chosen
// device link's VCD from CLRINFO41 in its setup section.
//
// PAPPL's main loop gives the commands (server, add, printers, submit, ...);
// the server takes these -o options besides PAPPL's own:
//   listen-hostname=NAME   where to listen (default localhost)
//   server-port=N          the TCP port (default 8041)
//   spool-directory=DIR    job files (default: the user's temporary folder)
//   state-file=FILE        the printers and their settings
//   log-file=FILE, log-level=LEVEL
//   log-max-size=BYTES     the size past which the log starts anew (0: never)
//   server-options=no-tls  no TLS (and no certificate made at start)
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "child_process.h"
#include "job_gate.h"
#include "printer_app.h"
#include "web_links.h"

namespace {

using ostrel41app::Application;

constexpr char kVersion[] = OSTREL41_VERSION;
constexpr char kSystemName[] = "Ostrel 4100 Printer Application";
constexpr int kDefaultPort = 8041;
constexpr char kDefaultListen[] = "localhost";
constexpr char kStateDirectory[] = "/var/lib/ostrel41-printer-app";
constexpr char kSpoolDirectory[] = "/var/spool/ostrel41-printer-app";

// A program on PATH, as an absolute path (the job runs it without a shell).
std::string FindProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && candidate[0] == '/' && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::string("/usr/bin/") + name;
}

std::string OwnProgram() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, std::size_t(n)) : std::string();
}

pappl_loglevel_t LogLevel(const char* value) {
    if (value == nullptr) return PAPPL_LOGLEVEL_WARN;
    static const struct {
        const char* name;
        pappl_loglevel_t level;
    } kLevels[] = {{"debug", PAPPL_LOGLEVEL_DEBUG}, {"info", PAPPL_LOGLEVEL_INFO}, {"warn", PAPPL_LOGLEVEL_WARN},
                   {"error", PAPPL_LOGLEVEL_ERROR}, {"fatal", PAPPL_LOGLEVEL_FATAL}};
    for (const auto& level : kLevels)
        if (std::strcmp(value, level.name) == 0) return level.level;
    return PAPPL_LOGLEVEL_WARN;
}

// A job's folder in the spool, as printer_app.cpp's JobFolder names it:
// ostrel41-job<id>-<six letters or digits from mkdtemp>.
bool IsJobFolderName(const char* name) {
    constexpr char kPrefix[] = "ostrel41-job";
    constexpr std::size_t kUniqueLetters = 6;
    const std::size_t prefix = sizeof kPrefix - 1;
    if (std::strncmp(name, kPrefix, prefix) != 0) return false;
    const char* p = name + prefix;
    const char* digits = p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (p == digits || *p != '-') return false;
    ++p;
    std::size_t letters = 0;
    for (; std::isalnum(static_cast<unsigned char>(*p)); ++p) ++letters;
    return *p == '\0' && letters == kUniqueLetters;
}

// A job's folder goes with its job; one that is there before the server has
// started any job was left by a server that was killed, and no job owns it.
// The spool directory belongs to one server at a time (PAPPL keeps its own
// job files there by job number). Only folders of that name are removed, and
// a symbolic link is never followed.
void RemoveStaleJobFolders(const std::string& spool) {
    DIR* dir = opendir(spool.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        if (!IsJobFolderName(entry->d_name)) continue;
        const std::string path = spool + "/" + entry->d_name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        if (ec)
            std::fprintf(stderr, "ostrel41-printer-app: cannot remove the stale job folder %s: %s\n", path.c_str(),
                         ec.message().c_str());
    }
    closedir(dir);
}

std::string StateFile(const char* given) {
    if (given != nullptr) return given;
    if (getuid() == 0) return std::string(kStateDirectory) + "/ostrel41-printer-app.state";
    const char* home = std::getenv("XDG_CONFIG_HOME");
    if (home != nullptr && *home == '/') return std::string(home) + "/ostrel41-printer-app.state";
    home = std::getenv("HOME");
    return std::string(home != nullptr && *home == '/' ? home : "/tmp") + "/.ostrel41-printer-app.state";
}

pappl_system_t* MakeSystem(int numOptions, cups_option_t* options, void* data) {
    Application& app = *static_cast<Application*>(data);
    const char* value;
    int port = kDefaultPort;
    if ((value = cupsGetOption("server-port", numOptions, options)) != nullptr) port = std::atoi(value);
    pappl_soptions_t soptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG |
                                PAPPL_SOPTIONS_WEB_SECURITY;
    if ((value = cupsGetOption("server-options", numOptions, options)) != nullptr && std::strstr(value, "no-tls"))
        soptions |= PAPPL_SOPTIONS_NO_TLS;
    if ((value = cupsGetOption("spool-directory", numOptions, options)) != nullptr)
        app.spoolDirectory = value;
    else if (getuid() == 0)
        app.spoolDirectory = kSpoolDirectory;
    else
        app.spoolDirectory = std::string(papplGetTempDir()) + "/ostrel41-printer-app." + std::to_string(getuid());
    const char* logFile = cupsGetOption("log-file", numOptions, options);
    pappl_system_t* system =
        papplSystemCreate(soptions, kSystemName, port, "_print,_universal", app.spoolDirectory.c_str(),
                          logFile != nullptr ? logFile : "-", LogLevel(cupsGetOption("log-level", numOptions, options)),
                          cupsGetOption("auth-service", numOptions, options), false);
    if (system == nullptr) return nullptr;
    // PAPPL starts the log anew past 1 MiB; 0 keeps it whole.
    if ((value = cupsGetOption("log-max-size", numOptions, options)) != nullptr)
        papplSystemSetMaxLogSize(system, std::size_t(std::strtoull(value, nullptr, 10)));
    RemoveStaleJobFolders(app.spoolDirectory);
    // Local clients only, unless told otherwise.
    const char* listen = cupsGetOption("listen-hostname", numOptions, options);
    if (!papplSystemAddListeners(system, listen != nullptr ? listen : kDefaultListen)) {
        std::fprintf(stderr, "ostrel41-printer-app: cannot listen on %s port %d\n", listen ? listen : kDefaultListen, port);
        papplSystemDelete(system);
        return nullptr;
    }
    int count = 0;
    pappl_pr_driver_t* drivers = ostrel41app::Drivers(app, &count);
    papplSystemSetPrinterDrivers(system, count, drivers, ostrel41app::AutoAddCallback, nullptr,
                                 ostrel41app::DriverCallback, &app);
    ostrel41app::RegisterJobFilters(system, app);
    ostrel41app::AddWebLabels(system, app);
    ostrel41app::AddLinksPage(system, app);
    papplSystemSetFooterHTML(system, "Ostrel 4100 Printer Application");
    static std::string state;
    state = StateFile(cupsGetOption("state-file", numOptions, options));
    papplSystemLoadState(system, state.c_str());
    papplSystemSetSaveCallback(system, reinterpret_cast<pappl_save_cb_t>(papplSystemSaveState), state.data());
    return system;
}

}  // namespace

int main(int argc, char* argv[]) {
    // A job's child on its way to its program (see child_process.h).
    if (argc >= 2 && std::strcmp(argv[1], ostrel41app::kChildCommand) == 0) return ostrel41app::BecomeChild(argc, argv);
    // The link helper: one job's DeviceLink feature, in a process of its own.
    if (argc == 3 && std::strcmp(argv[1], ostrel41app::kTranslateHelperCommand) == 0)
        return ostrel41app::RunLinkFeatureHelper(argv[2]);
    // The judging helper: whether one link file prints.
    if (argc == 3 && std::strcmp(argv[1], ostrel41app::kJudgeHelperCommand) == 0)
        return ostrel41app::RunLinkJudgementHelper(argv[2]);

    static Application app;
    std::string error;
    if (!ostrel41app::LoadApplication(app, error)) {
        std::fprintf(stderr, "ostrel41-printer-app: %s\n", error.c_str());
        return 1;
    }
    std::string why;
    if (!app.links.usable(&why))
        std::fprintf(stderr, "ostrel41-printer-app: no device links offered: %s\n", why.c_str());
    ostrel41app::CheckJobGate();
    app.program = OwnProgram();
    app.ghostscript = FindProgram("gs");
    int count = 0;
    pappl_pr_driver_t* drivers = ostrel41app::Drivers(app, &count);
    return papplMainloop(argc, argv, kVersion, nullptr, count, drivers, ostrel41app::AutoAddCallback,
                         ostrel41app::DriverCallback, nullptr, nullptr, MakeSystem, nullptr, &app);
}
