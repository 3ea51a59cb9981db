#include "interruption.h"

#if defined(_WIN32)

namespace interruption {
void RemovedOnSignal::Register(const std::string&, Kind) {}
void RemovedOnSignal::Release() {}
HeldSignals::HeldSignals() = default;
HeldSignals::~HeldSignals() = default;
}  // namespace interruption

#else

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace interruption {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int kSlots = 4;
constexpr std::size_t kPathRoom = 4096;
// A temporary colour directory is five levels deep; nothing the tool makes
// goes further, so the handler's removal stops there.
constexpr int kDeepest = 8;

struct Slot {
    volatile sig_atomic_t active;
    int kind;  // RemovedOnSignal::Kind
    char path[kPathRoom];
};

Slot g_slots[kSlots];
bool g_installed = false;

#if defined(__linux__)
// The entries of a directory read with the system call itself: readdir is
// not async-signal-safe. The layout is the kernel's linux_dirent64.
struct DirectoryEntry {
    unsigned long long inode;
    long long next;
    unsigned short length;
    unsigned char type;
    char name[1];
};

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes name below the directory open as parent, and what it holds,
// using only async-signal-safe calls. Symbolic links are removed, never
// followed.
void RemoveBelow(int parent, const char* name, int depth) {
    if (unlinkat(parent, name, 0) == 0 || (errno != EISDIR && errno != EPERM) || depth > kDeepest) {
        return;
    }
    const int dir = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return;
    // Removing entries while reading may hide others from the same pass:
    // passes repeat until one removes nothing.
    for (bool removed = true; removed;) {
        removed = false;
        if (lseek(dir, 0, SEEK_SET) != 0) break;
        alignas(8) char buffer[4096];
        long got;
        while ((got = syscall(SYS_getdents64, dir, buffer, sizeof buffer)) > 0) {
            for (long at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const DirectoryEntry*>(buffer + at);
                at += entry->length;
                if (IsDotOrDotDot(entry->name)) continue;
                RemoveBelow(dir, entry->name, depth + 1);
                removed = true;
            }
        }
    }
    close(dir);
    unlinkat(parent, name, AT_REMOVEDIR);
}
#endif

void RemoveTree(const char* path) {
#if defined(__linux__)
    RemoveBelow(AT_FDCWD, path, 0);
#else
    // Without a safe way to list a directory here, only an empty one goes.
    rmdir(path);
#endif
}

void OnSignal(int signal) {
    const int saved = errno;
    for (Slot& slot : g_slots) {
        if (!slot.active) continue;
        if (slot.kind == int(RemovedOnSignal::Kind::kTree)) {
            RemoveTree(slot.path);
        } else {
            unlink(slot.path);
        }
    }
    errno = saved;
    // The handler was reset on entry: the signal, raised again and let
    // through, ends the process with its default action.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    raise(signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void Install() {
    if (g_installed) return;
    g_installed = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESETHAND;
    // One signal's cleanup is not interrupted by another's.
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) sigaddset(&action.sa_mask, s);
    for (int s : kSignals) {
        struct sigaction before;
        // A signal the tool was started with ignored stays ignored.
        if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

// Keeps the slot from the handler's view while it changes.

}  // namespace

HeldSignals::HeldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &before_);
}

HeldSignals::~HeldSignals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

void RemovedOnSignal::Register(const std::string& path, Kind kind) {
    Release();
    if (path.empty() || path.size() >= kPathRoom) return;
    const HeldSignals held;
    Install();
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = g_slots[i];
        if (slot.active) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.kind = int(kind);
        slot.active = 1;
        slot_ = i;
        return;
    }
}

void RemovedOnSignal::Release() {
    if (slot_ < 0) return;
    const HeldSignals held;
    g_slots[slot_].active = 0;
    slot_ = -1;
}

}  // namespace interruption

#endif
