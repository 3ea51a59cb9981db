// A front to PAPPL's printer operations, for what PAPPL 1.x answers wrongly.
//
// PAPPL hands each IPP request addressed to a printer to its exported
// _papplPrinterProcessIPP, through the dynamic linker, and writes the
// response only once that returns; the definition below, exported by the
// executable, is the one called (ordinary symbol interposition, as in
// job_gate.cpp). It calls the library's own through RTLD_NEXT, then mends
// the response of Get-Printer-Attributes: the three URI attributes with one
// value for each printer URI.
#include <pappl/pappl.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "everywhere_attributes.h"

extern "C" __attribute__((visibility("default"))) void _papplPrinterProcessIPP(pappl_client_t* client);

namespace {

using PrinterOperations = void (*)(pappl_client_t*);

PrinterOperations LibraryPrinterOperations() {
    static const PrinterOperations library = [] {
        auto found = reinterpret_cast<PrinterOperations>(dlsym(RTLD_NEXT, "_papplPrinterProcessIPP"));
        if (found == nullptr) {
            // Without PAPPL's own no printer request is answered; say why once and stop.
            std::fprintf(stderr, "ostrel41-printer-app: PAPPL's printer operations were not found: %s\n", dlerror());
            std::abort();
        }
        return found;
    }();
    return library;
}

}  // namespace

void _papplPrinterProcessIPP(pappl_client_t* client) {
    LibraryPrinterOperations()(client);
    if (papplClientGetOperation(client) == IPP_OP_GET_PRINTER_ATTRIBUTES &&
        ippGetStatusCode(papplClientGetResponse(client)) == IPP_STATUS_OK)
        ostrel41app::MatchUriAttributes(papplClientGetResponse(client),
                                        papplSystemGetAuthService(papplClientGetSystem(client)) != nullptr);
}
