#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace ostrel41app {
namespace {

constexpr int kPollMilliseconds = 100;
constexpr int kGraceMilliseconds = 2000;      // between SIGTERM and SIGKILL
constexpr std::size_t kErrorTail = 4096;      // bytes of standard error kept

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

ChildResult RunChild(const std::string& program, const std::vector<std::string>& argvIn,
                     const std::vector<std::string>& environment, const std::function<bool()>& canceled,
                     int timeoutSeconds, const std::string& outputPath) {
    ChildResult result;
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

    std::vector<std::string> argv = argvIn, env = environment;
    std::vector<char*> argp = Pointers(argv), envp = Pointers(env);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argp.data(),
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
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace ostrel41app
