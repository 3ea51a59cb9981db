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
// has closed the device and left. A thread that passed the gate carries a
// mark, which the job callbacks look for (job_gate.h): a PAPPL that starts
// its threads at its own definition fails its jobs with the reason.
#include "job_gate.h"

#include <dlfcn.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

extern "C" __attribute__((visibility("default"))) void *_papplJobProcess(pappl_job_t *job);

namespace {

using JobThread = void *(*)(pappl_job_t *);

constexpr char kJobThreadSymbol[] = "_papplJobProcess";

// PAPPL's own job thread, or null with the reason in why.
JobThread LibraryJobThread(std::string* why = nullptr) {
  static std::string reason;
  static const JobThread library = [] {
    auto found = reinterpret_cast<JobThread>(dlsym(RTLD_NEXT, kJobThreadSymbol));
    if (found == nullptr) {
      const char* error = dlerror();
      reason = std::string("PAPPL's job thread (") + kJobThreadSymbol + ") was not found: " +
               (error != nullptr ? error : "no such symbol after the executable's");
    }
    return found;
  }();
  if (why != nullptr) *why = reason;
  return library;
}

// Set on a job thread that passed the gate, for the rest of the thread.
thread_local bool passedGate = false;

std::mutex gateMutex;
std::condition_variable gateOpened;
std::set<pappl_printer_t *> busyPrinters;  // printers with a thread inside PAPPL's processing

}  // namespace

void *_papplJobProcess(pappl_job_t *job) {
  std::string why;
  const JobThread library = LibraryJobThread(&why);
  if (library == nullptr) {
    // No job can print without PAPPL's processing: each fails, saying why,
    // and the server goes on answering.
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", why.c_str());
    papplJobSetMessage(job, "%s", why.c_str());
    papplJobCancel(job);
    return nullptr;
  }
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
  passedGate = true;
  void *result = library(job);
  passedGate = false;
  {
    std::lock_guard lock(gateMutex);
    busyPrinters.erase(printer);
  }
  gateOpened.notify_all();
  return result;
}

namespace ostrel41app {

bool JobGateInForce(pappl_job_t *job) {
  if (passedGate) {
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "job gate: in force on this job's thread");
    return true;
  }
  const std::string why = std::string("the job gate is not in force: PAPPL started this job's thread at its own ") +
                          kJobThreadSymbol + ", not the application's (a PAPPL linked with -Bsymbolic-functions or LTO), "
                          "so jobs could run twice or side by side; the job is not printed";
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", why.c_str());
  papplJobSetMessage(job, "%s", why.c_str());
  return false;
}

void CheckJobGate() {
  std::string why;
  if (LibraryJobThread(&why) == nullptr) {
    std::fprintf(stderr, "ostrel41-printer-app: %s; every job will fail\n", why.c_str());
    return;
  }
  // The dynamic linker must give the executable's definition to whoever asks.
  if (dlsym(RTLD_DEFAULT, kJobThreadSymbol) != reinterpret_cast<void *>(&_papplJobProcess))
    std::fprintf(stderr, "ostrel41-printer-app: the executable does not export %s; every job will fail\n",
                 kJobThreadSymbol);
}

}  // namespace ostrel41app
