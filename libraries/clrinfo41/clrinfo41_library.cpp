// CLRINFO41: the PM_ exports over the Italian edition of the model table, the
// RynPI_ exports over the library-state record, and the library's entry,
// which creates the record when a process attaches the library and destroys
// it when the process detaches it. Each export hands this library's edition
// or record to the function behind it and returns what that returns, under
// the library's one lock: the record, the trace buffer, the translation's
// sequence number and the stand-in's list of files open for writing are
// shared by every thread of the host.
#include "clrinfo41.h"
#include "common/trace_messages.h"
#include "devicelink/translate_dlp.h"
#include "libraries/export_guard.h"
#include "modeldb/model_records.h"
#include "platform/trace.h"
#include "printer/host_icm.h"
#include "printer/printer_queries.h"
#include "profiles/library_state.h"
#include "profiles/profile_discovery.h"
#include "profiles/profile_queries.h"
#include "profiles/vcd_registry.h"

namespace {

const modeldb::Edition& LibraryEdition() { return modeldb::ItalianEdition(); }

// Constant-initialised, so that they are ready before the attach below runs.
constinit profiles::LibraryState g_state;
constinit exports::ExportLock g_lock;

// An export that could not finish says so in the debug output.
void ReportFailure(const char* name, const char* what) { ostrel::Trace(ostrel::TraceFormat(ostrel::TraceId::kExportFailed), name, what); }

template <typename Body>
auto Export(const char* name, Body body) {
    return exports::RunExport(g_lock, name, ReportFailure, body);
}

// For the exports that answer 1 for success and 0 for failure.
template <typename Body>
int32_t ExportOneOrZero(const char* name, Body body) {
    return exports::RunExportOr(g_lock, name, ReportFailure, [] { return int32_t(0); }, body);
}

}  // namespace

#include "libraries/pm_exports.inc"

extern "C" {

OSTREL41_API int32_t OSTREL41_CALL RynPI_Initialize(void) {
    return ExportOneOrZero("RynPI_Initialize", [] { return profiles::Initialize(g_state); });
}

OSTREL41_API int32_t OSTREL41_CALL RynPI_GetNumProfiles(uint32_t* count) {
    return Export("RynPI_GetNumProfiles", [&] { return profiles::GetNumProfiles(g_state, count); });
}

OSTREL41_API int32_t OSTREL41_CALL RynPI_GetProfileHandle(uint32_t index, RynPI_ProfileHandle* handle) {
    return Export("RynPI_GetProfileHandle", [&] { return profiles::GetProfileHandle(g_state, index, handle); });
}

OSTREL41_API RynPI_ProfileHandle OSTREL41_CALL RynPI_GetProfileHandleByName(const char* path) {
    return Export("RynPI_GetProfileHandleByName", [&] { return profiles::GetProfileHandleByName(g_state, path); });
}

OSTREL41_API int32_t OSTREL41_CALL RynPI_GetProfileValue(RynPI_ProfileHandle profile, uint32_t request,
                                                         void* output) {
    return Export("RynPI_GetProfileValue", [&] {
        return profiles::GetProfileValue(g_state, profile, request, output);
    });
}

OSTREL41_API RynPI_VcdHandle OSTREL41_CALL RynPI_TranslateDLP(RynPI_ProfileHandle profile) {
    return Export("RynPI_TranslateDLP", [&] { return devicelink::TranslateDLP(g_state, profile); });
}

OSTREL41_API uint32_t OSTREL41_CALL RynPI_GetVcdChunk(RynPI_VcdHandle vcd, void* buffer, uint32_t count,
                                                      uint32_t offset) {
    return Export("RynPI_GetVcdChunk", [&] { return profiles::ReadVcdChunk(g_state, vcd, buffer, count, offset); });
}

OSTREL41_API void OSTREL41_CALL RynPI_Reset(void) {
    Export("RynPI_Reset", [] { profiles::Reset(g_state); });
}

OSTREL41_API int32_t OSTREL41_CALL RynPI_GetNumPrinters(uint32_t* count) {
    return Export("RynPI_GetNumPrinters", [&] { return printer::GetNumPrinters(LibraryEdition(), count); });
}

OSTREL41_API int32_t OSTREL41_CALL RynPI_VerifyPrinterModel(const char* printerHandle, uint32_t tag) {
    return Export("RynPI_VerifyPrinterModel", [&] {
        return printer::VerifyPrinterModel(LibraryEdition(), printerHandle, tag);
    });
}

OSTREL41_API int32_t OSTREL41_CALL RynPI_GetPrinterValue(const char* printerHandle, uint32_t request,
                                                         uintptr_t argument, void* output) {
    return Export("RynPI_GetPrinterValue", [&] {
        return printer::GetPrinterValue(LibraryEdition(), printerHandle, request, argument, output);
    });
}

OSTREL41_API int32_t OSTREL41_CALL RynPI_DisableHostIcm(const char* device) {
    return ExportOneOrZero("RynPI_DisableHostIcm", [&] { return printer::DisableHostIcm(g_state, device); });
}

OSTREL41_API int32_t OSTREL41_CALL RynPI_EnableHostIcm(const char* device) {
    return ExportOneOrZero("RynPI_EnableHostIcm", [&] { return printer::EnableHostIcm(g_state, device); });
}

OSTREL41_API int32_t OSTREL41_CALL RynPI_RestoreHostIcm(const char* device) {
    return ExportOneOrZero("RynPI_RestoreHostIcm", [&] { return printer::RestoreHostIcm(g_state, device); });
}

}  // extern "C"

#if defined(_WIN32)
extern "C" int __stdcall DllMain(void* /*module*/, unsigned long reason, void* /*reserved*/) {
    constexpr unsigned long kProcessDetach = 0;
    constexpr unsigned long kProcessAttach = 1;
    if (reason == kProcessAttach) g_state.Create();
    if (reason == kProcessDetach) g_state.Destroy();
    return 1;  // the library loads even when the record could not be made
}
#else
// On ELF the shared object's constructor and destructor stand for process
// attach and detach.
__attribute__((constructor)) static void ProcessAttach() {
    exports::HoldAcrossFork<g_lock>();
    g_state.Create();
}
__attribute__((destructor)) static void ProcessDetach() { g_state.Destroy(); }
#endif
