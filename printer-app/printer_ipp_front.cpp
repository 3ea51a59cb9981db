// A front to PAPPL's printer operations, for what PAPPL 1.x answers wrongly.
//
// PAPPL hands each IPP request addressed to a printer to its exported
// _papplPrinterProcessIPP, through the dynamic linker, and writes the
// response only once that returns; the definition below, exported by the
// executable, is the one called (ordinary symbol interposition, as in
// job_gate.cpp). It calls the library's own through RTLD_NEXT, then mends
// the response of Get-Printer-Attributes: the three URI attributes with one
// value for each printer URI.
//
// In the same way _papplClientProcessIPP, where PAPPL starts on every IPP
// request (and logs its attributes), first takes a document-password out of
// the request (document_password.h).
#include <pappl/pappl.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "document_password.h"
#include "everywhere_attributes.h"

extern "C" __attribute__((visibility("default"))) void _papplPrinterProcessIPP(pappl_client_t* client);
extern "C" __attribute__((visibility("default"))) bool _papplClientProcessIPP(pappl_client_t* client);

namespace {

// PAPPL's own function of that name; without it no request is answered,
// so its absence is said once and ends the program.
template <typename Function>
Function Library(const char* name) {
    auto found = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    if (found == nullptr) {
        std::fprintf(stderr, "ostrel41-printer-app: PAPPL's %s was not found: %s\n", name, dlerror());
        std::abort();
    }
    return found;
}

}  // namespace

bool _papplClientProcessIPP(pappl_client_t* client) {
    static const auto library = Library<bool (*)(pappl_client_t*)>("_papplClientProcessIPP");
    ostrel41app::TakePasswordFromRequest(papplClientGetRequest(client));
    return library(client);
}

void _papplPrinterProcessIPP(pappl_client_t* client) {
    static const auto library = Library<void (*)(pappl_client_t*)>("_papplPrinterProcessIPP");
    library(client);
    if (papplClientGetOperation(client) == IPP_OP_GET_PRINTER_ATTRIBUTES &&
        ippGetStatusCode(papplClientGetResponse(client)) == IPP_STATUS_OK)
        ostrel41app::MatchUriAttributes(papplClientGetResponse(client),
                                        papplSystemGetAuthService(papplClientGetSystem(client)) != nullptr);
}
