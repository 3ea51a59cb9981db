// ostrel41: the CUPS driver program of the Ostrel 4100. It makes the printer's
// PPD at run time from MODELDB41's option table and the device links that
// CLRINFO41 catalogues in the colour directory.
//
//   ostrel41 list       the PPDs it offers, in CUPS's driver-program format
//   ostrel41 cat URI    one of them
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device_links.h"
#include "ppd_keywords.h"
#include "driver/ppd_writer.h"
#include "windows_directory.h"

namespace {

using namespace ostrel41cups;
using namespace ostrel41jobs;
using host::CamelCaseKeyword;
using host::ReadPrinterOptions;

// cups-driverd runs the program named by a URI's scheme.
constexpr char kScheme[] = "ostrel41:///";
constexpr char kPpdSuffix[] = ".ppd";
std::string Usage() {
    return std::string("usage: ostrel41 list\n"
                       "       ostrel41 cat URI\n"
                       "\n"
                       "The CUPS driver program of the Ostrel 4100: 'list' prints the PPDs it offers,\n"
                       "'cat' prints one, made from MODELDB41's option table. Its DeviceLink option\n"
                       "offers the device links catalogued in the colour directory of the Windows\n"
                       "directory named by WINDIR (default ") +
           host::DefaultWindowsDirectory() + "), which the PPD passes on\n" + "to the filter.\n";
}

std::string PpdUri(const std::string& printerName) { return kScheme + CamelCaseKeyword(printerName) + kPpdSuffix; }

// The Windows directory goes into the PPD as a quoted value and to the filter
// as WINDIR: an absolute path of printable characters without a double quote.
bool IsUsableDirectory(const std::string& dir) {
    if (dir.empty() || dir[0] != '/') return false;
    for (const char ch : dir) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '"') return false;
    }
    return true;
}

// A file name for a log line: cupsd acts on lines that start with its own
// words, so no byte of a name may start a line.
std::string Printable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return text;
}

std::vector<std::string> PrinterNames(const host::ModelFunctions& table) {
    std::vector<std::string> names;
    uint32_t count = 0;
    if (table.PM_GetPrinterCount(&count) != PM_OK) return names;
    for (uint32_t p = 0; p < count; ++p) {
        char name[256] = {};  // PM_GetPrinterName's fixed width
        if (table.PM_GetPrinterName(p, name) == PM_OK) names.emplace_back(name, strnlen(name, sizeof name - 1));
    }
    return names;
}

int List(const host::ModelFunctions& table) {
    for (const std::string& name : PrinterNames(table)) {
        std::printf("\"%s\" en \"%s\" \"%s\" \"%s\"\n", PpdUri(name).c_str(), kManufacturer, NickName(name).c_str(),
                    DeviceId(name).c_str());
    }
    return 0;
}

int Cat(const host::ModelFunctions& table, const std::string& uri) {
    const std::vector<std::string> names = PrinterNames(table);
    uint32_t printer = 0;
    while (printer < names.size() && PpdUri(names[printer]) != uri) ++printer;
    if (printer == names.size()) {
        std::fprintf(stderr, "ERROR: ostrel41 offers no PPD %s\n", uri.c_str());
        return 1;
    }
    PrinterDescription description;
    description.printerName = names[printer];
    description.windowsDirectory = host::StandInWindowsDirectory();
    if (!IsUsableDirectory(description.windowsDirectory)) {
        std::fprintf(stderr, "ERROR: WINDIR must be an absolute path of printable characters without '\"'\n");
        return 1;
    }
    std::string error;
    if (!ReadPrinterOptions(table, printer, ReservedMainKeywords(), description.options, error)) {
        std::fprintf(stderr, "ERROR: %s\n", error.c_str());
        return 1;
    }
    // Without CLRINFO41 or its catalogue the PPD still offers every option,
    // and DeviceLink only None.
    const host::LoadedLibrary colourLibrary(host::ColourLibraryFile());
    const host::ColourFunctions colour(colourLibrary);
    if (!colourLibrary.loaded() || !colour.Complete()) {
        std::fprintf(stderr, "WARNING: no device links offered: %s\n",
                     colourLibrary.error().empty() ? "CLRINFO41 lacks an export" : colourLibrary.error().c_str());
    } else if (!ReadDeviceLinks(colour, description.links, error)) {
        std::fprintf(stderr, "WARNING: no device links offered: %s\n", error.c_str());
    }
    // A link offered must print: one the library cannot translate would fail
    // every job that chose it, and one whose choice CUPS cannot tell from
    // another's (it matches choices ignoring letter case) would print the
    // other's VCD. Each link left out is named, with the reason.
    const std::vector<std::string> choices = LinkChoices(description.links);
    for (std::size_t i = 0; i < description.links.size(); ++i) {
        CataloguedLink& link = description.links[i];
        std::string why;
        if (choices[i].empty()) {
            why = "its file name cannot be a PPD choice (one of at most " + std::to_string(host::kMaxKeywordLength) +
                  " letters, digits, '.', '_' and '-', not None); rename the file";
        } else {
            for (std::size_t k = 0; k < choices.size() && why.empty(); ++k)
                if (k != i && host::EqualIgnoringCase(choices[k], choices[i]))
                    why = "its choice " + choices[i] + " differs only in letter case from that of " +
                          Printable(description.links[k].fileName) + ", and CUPS matches choices ignoring case";
        }
        link.offered = why.empty() && IsTranslatable(link, why);
        if (!link.offered)
            std::fprintf(stderr, "WARNING: the device link %s is not offered: %s\n", Printable(link.fileName).c_str(),
                         why.c_str());
    }
    std::string ppd;
    if (!WritePpd(description, ppd, error)) {
        std::fprintf(stderr, "ERROR: %s\n", error.c_str());
        return 1;
    }
    return std::fwrite(ppd.data(), 1, ppd.size(), stdout) == ppd.size() && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool list = argc == 2 && std::strcmp(argv[1], "list") == 0;
    const bool cat = argc == 3 && std::strcmp(argv[1], "cat") == 0;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(Usage().c_str(), stdout);
        return 0;
    }
    if (!list && !cat) {
        std::fputs(Usage().c_str(), stderr);
        return 1;
    }
    const host::LoadedLibrary modelLibrary(host::ModelLibraryFile());
    const host::ModelFunctions table(modelLibrary);
    if (!modelLibrary.loaded() || !table.CompleteAsModelDb41()) {
        std::fprintf(stderr, "ERROR: %s\n",
                     modelLibrary.error().empty() ? "MODELDB41 lacks an export" : modelLibrary.error().c_str());
        return 1;
    }
    return list ? List(table) : Cat(table, argv[2]);
}
