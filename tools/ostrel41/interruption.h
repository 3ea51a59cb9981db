// What the tool leaves in temporary places is removed when a signal ends the
// run (SIGINT, SIGTERM, SIGHUP, SIGPIPE), and the signal then ends the
// process as it would have, so that its exit status still says so. On
// Windows nothing is registered.
#pragma once

#include <string>

#if !defined(_WIN32)
#include <signal.h>
#endif

namespace interruption {

// While it lives, path is removed if a signal ends the run: a file, or a
// directory with everything below it. Registering the first path installs
// the handlers. Paths are kept in a few fixed slots so that the handler
// needs no allocation; when every slot is taken the path is not kept.
class RemovedOnSignal {
public:
    enum class Kind { kFile, kTree };

    RemovedOnSignal() = default;
    RemovedOnSignal(const std::string& path, Kind kind) { Register(path, kind); }
    ~RemovedOnSignal() { Release(); }
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

    void Register(const std::string& path, Kind kind);
    // The path is no longer removed by a signal (the owner removed it, or keeps it).
    void Release();

private:
    int slot_ = -1;
};

// While it lives, those signals wait. A temporary file or directory that is
// made and then registered under it can never be left between the two.
class HeldSignals {
public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
#if !defined(_WIN32)
    sigset_t before_;
#endif
};

}  // namespace interruption
