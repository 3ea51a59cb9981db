// How every export of a library runs: under that library's one lock, so that
// a host may call any export from any thread, and with no exception leaving
// it, so that a failed allocation inside is an ordinary failure. Each library
// keeps one ExportLock and passes each export's body through RunExport.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "common/result_codes.h"

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace exports {

// A lock that needs no set-up: ready before the library's entry runs, and
// never torn down. An SRW lock on Windows, a mutex elsewhere.
class ExportLock {
public:
    constexpr ExportLock() = default;
    ExportLock(const ExportLock&) = delete;
    ExportLock& operator=(const ExportLock&) = delete;

    void Lock();
    void Unlock();

private:
#if defined(_WIN32)
    void* srwLock_ = nullptr;  // an SRWLOCK, one pointer; SRWLOCK_INIT is null
#else
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
#endif
};

#if !defined(_WIN32)
// Makes fork wait until no thread is inside an export of the library whose
// one lock is lock, so that the child never inherits the lock held by a
// thread it does not have; parent and child alike go on with it free.
template <ExportLock& lock>
void HoldAcrossFork() {
    pthread_atfork([] { lock.Lock(); }, [] { lock.Unlock(); }, [] { lock.Unlock(); });
}
#endif

// The result of an export whose body could not finish (an allocation failed):
// "no data to answer with", for the exports that return a code; null, 0 or
// nothing for the others.
constexpr int32_t kExportFailed = ostrel::kCheckWord;

template <typename T>
constexpr T FailureValue() {
    if constexpr (std::is_void_v<T>) {
        return;
    } else if constexpr (std::is_pointer_v<T>) {
        return nullptr;
    } else {
        return std::is_same_v<T, int32_t> ? T(kExportFailed) : T(0);
    }
}

// Runs body under lock and returns what it returns. An exception is caught
// here and handed to report with the export's name and what failed ("out of
// memory" for a failed allocation), and the export returns failure().
template <typename Body, typename Report, typename Failure>
auto RunExportOr(ExportLock& lock, const char* name, Report report, Failure failure, Body body) noexcept
    -> decltype(body()) {
    lock.Lock();
    struct Unlock {
        ExportLock& lock;
        ~Unlock() { lock.Unlock(); }
    } unlock{lock};
    try {
        return body();
    } catch (const std::bad_alloc&) {
        report(name, "out of memory");
    } catch (...) {
        report(name, "unexpected failure");
    }
    return failure();
}

// The same with the export's usual failure value: 8 for a code, null, 0 or
// nothing. The exports that answer 1 for success and 0 for failure
// (RynPI_Initialize and the host-ICM ones) fail with 0 through RunExportOr.
template <typename Body, typename Report>
auto RunExport(ExportLock& lock, const char* name, Report report, Body body) noexcept -> decltype(body()) {
    return RunExportOr(lock, name, report, [] { return FailureValue<decltype(body())>(); }, body);
}

}  // namespace exports
