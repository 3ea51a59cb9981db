#include "identify.h"

#include <cstdio>

namespace ostrel41app {
namespace {

// The message as the body of a PostScript string: printable ASCII only,
// the string's delimiters and its escape character escaped.
std::string PostScriptStringBody(const std::string& message) {
    std::string out;
    std::size_t kept = 0;
    for (char c : message) {
        if (kept++ == kMaxIdentifyMessage) break;
        const bool printable = c >= 0x20 && c < 0x7F;
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += printable ? c : '?';
    }
    return out;
}

}  // namespace

std::string IdentifyJob(const std::string& message) {
    const std::string text = "(" + PostScriptStringBody(message) + ")";
    // JobName is the user parameter that printers show as the running job's
    // name; a printer without it still ends the job cleanly, as the code is
    // guarded the way option code is.
    return "%!PS-Adobe-3.0\n"
           "%%Title: " + text + "\n"
           "%%Pages: 0\n"
           "%%EndComments\n"
           "[{ << /JobName " + text + " >> setuserparams } stopped cleartomark\n"
           "%%EOF\n";
}

void IdentifyPrinter(pappl_printer_t* printer, pappl_identify_actions_t actions, const char* message) {
    if ((actions & kIdentifyActions) == 0) return;
    const std::string job = IdentifyJob(message != nullptr && *message != '\0' ? message : papplPrinterGetName(printer));
    pappl_device_t* device = papplPrinterOpenDevice(printer);
    if (device == nullptr) {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_WARN, "Identify-Printer: the device is busy or cannot be opened");
        return;
    }
    if (papplDeviceWrite(device, job.data(), job.size()) < 0)
        papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Identify-Printer: cannot write to the printer");
    papplDeviceFlush(device);
    papplPrinterCloseDevice(printer);
}

}  // namespace ostrel41app
