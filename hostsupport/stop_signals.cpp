/*
 * Records the first stop signal in a flag that the host polls, and ends its blocking waits by
 * putting /dev/null in place of their descriptors. The handler and the normal code share only
 * volatile sig_atomic_t variables. EndAsStopped comes last, once the host has cleaned up.
 */
#include "stop_signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace host {

namespace {

volatile std::sig_atomic_t g_stopSignal = 0;

#if !defined(_WIN32)
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

constexpr int kWaitSlots = 4;
volatile std::sig_atomic_t g_waits[kWaitSlots] = {-1, -1, -1, -1};

void EndWaits(int fd, int nothing) {
    if (fd >= 0) dup2(nothing, fd);
}

extern "C" void NoteStopSignal(int signal) {
    // open, dup2 and close may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    if (g_stopSignal == 0) g_stopSignal = signal;
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing >= 0) {
        EndWaits(STDIN_FILENO, nothing);
        EndWaits(STDOUT_FILENO, nothing);
        for (const auto& fd : g_waits) EndWaits(fd, nothing);
        close(nothing);
    }
    errno = saved;
}
#endif

}  // namespace

void CatchStopSignals() {
#if !defined(_WIN32)
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = NoteStopSignal;
    action.sa_flags = 0;  // no SA_RESTART: a waiting read, write or open returns
    sigemptyset(&action.sa_mask);
    for (int s : kStopSignals) {
        struct sigaction before;
        if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
#endif
}

void EndWaitsOnStop(int fd) {
#if !defined(_WIN32)
    for (auto& slot : g_waits) {
        // With all four slots taken, fd is left unregistered.
        if (slot == -1) {
            slot = fd;
            return;
        }
    }
#else
    (void)fd;
#endif
}

void ForgetOnStop(int fd) {
#if !defined(_WIN32)
    // Call this before closing fd: the number may be reused, and a stop would then put /dev/null
    // over an unrelated descriptor.
    for (auto& slot : g_waits) {
        if (slot == fd) slot = -1;
    }
#else
    (void)fd;
#endif
}

int StopSignal() { return g_stopSignal; }

void EndAsStopped() {
#if !defined(_WIN32)
    const int signal = g_stopSignal;
    if (signal == 0) return;
    // The default action must be back and the signal unblocked before raise, or the handler would
    // run again or the signal stay pending.
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
#endif
}

}  // namespace host
