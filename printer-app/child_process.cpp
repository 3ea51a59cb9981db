#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace ostrel41app {
namespace {

constexpr int kPollMilliseconds = 100;
constexpr int kGraceMilliseconds = 2000;      // between SIGTERM and SIGKILL
constexpr std::size_t kErrorTail = 4096;      // bytes of standard error kept
constexpr int kFirstUnsharedDescriptor = 3;   // after standard input, output and error
constexpr int kCannotExecute = 127;           // the shell's status for a program that did not start
// The server's own program, whatever it is called and even when a newer one
// has been installed over it while it runs.
constexpr char kOwnProgram[] = "/proc/self/exe";

double Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::string ChildResult::Reason() const {
    std::string text = errorOutput;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::size_t newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& argvIn,
                     const std::vector<std::string>& environment, const std::function<bool()>& canceled,
                     int timeoutSeconds, const std::string& outputPath) {
    ChildResult result;
    if (access(program.c_str(), X_OK) != 0) {
        result.errorOutput = "cannot start " + program + ": " + std::strerror(errno);
        return result;
    }
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        result.errorOutput = "cannot make a pipe";
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outputPath.empty())
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // Whatever else the server holds open (other printers' devices, other
    // jobs' files, PAPPL's listeners and logs), with or without close-on-exec,
    // stays with the server.
    posix_spawn_file_actions_addclosefrom_np(&actions, kFirstUnsharedDescriptor);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with default signal handling and its own process
    // group, so stopping it stops what it started too.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    // posix_spawn cannot ask for a signal on the parent's death: the server's
    // own program, run as kChildCommand, asks for it and then becomes program.
    std::vector<std::string> argv = {kOwnProgram, kChildCommand, std::to_string(getpid()), program};
    argv.insert(argv.end(), argvIn.begin(), argvIn.end());
    std::vector<std::string> env = environment;
    std::vector<char*> argp = Pointers(argv), envp = Pointers(env);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, kOwnProgram, &actions, &attributes, argp.data(),
                               environment.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(errPipe[1]);
    if (rc != 0) {
        close(errPipe[0]);
        result.errorOutput = "cannot start " + program;
        return result;
    }
    result.started = true;

    const double started = Now();
    double killAt = 0;  // when SIGKILL follows a SIGTERM
    bool open = true;
    int status = 0;
    for (;;) {
        if (open) {
            pollfd fd{errPipe[0], POLLIN, 0};
            if (poll(&fd, 1, kPollMilliseconds) > 0) {
                char block[1024];
                const ssize_t got = read(errPipe[0], block, sizeof block);
                if (got > 0) {
                    result.errorOutput.append(block, std::size_t(got));
                    if (result.errorOutput.size() > kErrorTail)
                        result.errorOutput.erase(0, result.errorOutput.size() - kErrorTail);
                } else if (got == 0 || errno != EINTR) {
                    open = false;
                }
            }
        } else {
            usleep(kPollMilliseconds * 1000);
        }
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            // The child cannot be waited for (already reaped elsewhere):
            // there is no status to wait for, and no child left to stop.
            result.errorOutput += "\nthe child's exit status was lost: " + std::string(std::strerror(errno));
            status = -1;
            break;
        }
        const bool timedOut = timeoutSeconds > 0 && Now() - started > timeoutSeconds;
        if (killAt == 0 && ((canceled && canceled()) || timedOut)) {
            result.canceled = !timedOut;
            if (timedOut) result.errorOutput += "\nstopped after " + std::to_string(timeoutSeconds) + " seconds";
            kill(-pid, SIGTERM);
            killAt = Now() + kGraceMilliseconds / 1000.0;
        } else if (killAt != 0 && Now() > killAt) {
            kill(-pid, SIGKILL);
        }
    }
    close(errPipe[0]);
    result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

int BecomeChild(int argc, char* argv[]) {
    constexpr int kParent = 2, kProgram = 3, kArgv = 4;
    if (argc <= kArgv) return kCannotExecute;
    char* end = nullptr;
    const long parent = std::strtol(argv[kParent], &end, 10);
    if (end == argv[kParent] || *end != '\0') return kCannotExecute;
    // SIGKILL when the starting thread ends; it survives the exec below. A
    // server that died before this line made this process another's child:
    // then nobody waits for it, and it stops here.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != pid_t(parent)) return kCannotExecute;
    execv(argv[kProgram], argv + kArgv);
    std::fprintf(stderr, "cannot start %s: %s\n", argv[kProgram], std::strerror(errno));
    return kCannotExecute;
}

}  // namespace ostrel41app
