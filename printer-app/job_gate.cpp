// A gate in front of PAPPL's job threads, for versions before 1.4.5.
//
// Those versions start a printer's next job from more than one thread: a
// client thread once a document has arrived, and the thread of a job that is
// ending. Each first looks for a running job without the printer's lock, so
// two of them can both start the same pending job, or start the next job
// while the ending one has yet to close the device that the new one is
// already writing to. A batch of jobs then crashes the server. PAPPL 1.4.5
// makes that check under the printer's lock.
//
// PAPPL starts every job thread at its exported _papplJobProcess, taking the
// address through the dynamic linker, so the definition below, exported by
// the executable, is the one the threads run (ordinary symbol
// interposition); it calls the library's own through RTLD_NEXT. The gate
// lets one thread at a time per printer into PAPPL's processing, and lets a
// thread in only while its job is still pending, so a job that two checks
// started runs once, and the next job starts only after the previous thread
// has closed the device and left.
#include <pappl/pappl.h>

#include <dlfcn.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

extern "C" __attribute__((visibility("default"))) void *_papplJobProcess(pappl_job_t *job);

namespace {

using JobThread = void *(*)(pappl_job_t *);

JobThread LibraryJobThread() {
  static const JobThread library = [] {
    auto found = reinterpret_cast<JobThread>(dlsym(RTLD_NEXT, "_papplJobProcess"));
    if (!found) {
      // Without PAPPL's own job thread no job can print; say why once and stop.
      std::fprintf(stderr, "ostrel41-printer-app: PAPPL's job thread was not found: %s\n", dlerror());
      std::abort();
    }
    return found;
  }();
  return library;
}

std::mutex gateMutex;
std::condition_variable gateOpened;
std::set<pappl_printer_t *> busyPrinters;  // printers with a thread inside PAPPL's processing

}  // namespace

void *_papplJobProcess(pappl_job_t *job) {
  pappl_printer_t *printer = papplJobGetPrinter(job);
  const int jobId = papplJobGetID(job);
  {
    std::unique_lock lock(gateMutex);
    gateOpened.wait(lock, [&] { return !busyPrinters.contains(printer); });
    // Look the job up again: while this thread waited, another may have
    // printed it, or it may have been cancelled and let go.
    job = papplPrinterFindJob(printer, jobId);
    if (!job || papplJobGetState(job) != IPP_JSTATE_PENDING)
      return nullptr;
    busyPrinters.insert(printer);
  }
  void *result = LibraryJobThread()(job);
  {
    std::lock_guard lock(gateMutex);
    busyPrinters.erase(printer);
  }
  gateOpened.notify_all();
  return result;
}
