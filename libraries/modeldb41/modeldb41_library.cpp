// MODELDB41: the PM_ exports over the English edition of the model table.
// The library holds no state; its Windows entry reports success for every
// reason. Its exports run under its own lock all the same, as every export
// of both libraries does, so that the promise to hosts is one and stays true
// whatever the functions behind come to share.
#include "libraries/export_guard.h"
#include "modeldb/model_queries.h"
#include "modeldb/model_records.h"
#include "modeldb41.h"

namespace {

const modeldb::Edition& LibraryEdition() { return modeldb::EnglishEdition(); }

constinit exports::ExportLock g_lock;

// This library has no debug output: an export that could not finish (which
// none of its functions, reading constant tables, can come to) only returns
// its failure value.
void ReportFailure(const char*, const char*) {}

template <typename Body>
auto Export(const char* name, Body body) {
    return exports::RunExport(g_lock, name, ReportFailure, body);
}

}  // namespace

#include "libraries/pm_exports.inc"

extern "C" OSTREL41_API int32_t OSTREL41_CALL PM_GetValueFromAttributes(PM_Attribute attribute, uint32_t printer,
                                                                        uint32_t option, uint32_t* value) {
    return Export("PM_GetValueFromAttributes",
                  [&] { return modeldb::GetValueFromAttributes(LibraryEdition(), attribute, printer, option, value); });
}

#if defined(_WIN32)
extern "C" int __stdcall DllMain(void* /*module*/, unsigned long /*reason*/, void* /*reserved*/) { return 1; }
#else
__attribute__((constructor)) static void ProcessAttach() { exports::HoldAcrossFork<g_lock>(); }
#endif
