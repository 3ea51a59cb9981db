// ostrel41: a command-line host for the Ostrel 4100 printer libraries. It
// loads a library at run time, exactly as a printer driver's host does, and
// calls its exports.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "host_library.h"

namespace {

const char kUsage[] =
    "usage: ostrel41 [OPTIONS] COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  profiles                  the catalogue of the colour directory\n"
    "  translate PROFILE [-o FILE|-]\n"
    "                            make the VCD of a device link (by index, path or file\n"
    "                            name) and read it back in chunks, to FILE or standard output\n"
    "  options                   the printer's options and values\n"
    "  header [OPTION=VALUE...]  an attribute code with its description and PostScript header\n"
    "  printer REQUEST [ARG...]  a printer query by name (model-tag, color-count, color-name N,\n"
    "                            icm-profile DEVICE, media-name-of CHOICES, header CHOICES, ...)\n"
    "  strings                   the display strings\n"
    "  icm disable|enable|restore DEVICE\n"
    "                            switch host colour management for a printer\n"
    "\n"
    "options:\n"
    "  --library modeldb41|clrinfo41|PATH  the library to load (options and header default\n"
    "                            to modeldb41, the English edition; the others to clrinfo41)\n"
    "  --json                    JSON output for scripts\n"
    "  --printer TEXT            the printer handle of printer queries (default \"Ostrel 4100\")\n"
    "  --windir DIR              the Windows directory (Linux: sets WINDIR)\n"
    "  --printers FILE           the printers and their ICM profiles (Linux: CLRINFO41_PRINTERS)\n"
    "  --debug-log FILE|-        where the library's debug trace goes (Linux: CLRINFO41_DEBUG_LOG)\n"
    "  -h, --help                this text\n"
    "\n"
    "CHOICES are OPTION=VALUE pairs, each side an index, a name or key (letter case ignored,\n"
    "a name may be shortened to its beginning), or an attribute code such as 0x0001040100000002.\n"
    "\n"
    "exit codes: 0 success, 1 the library refused or failed, 2 a wrong command line\n";

struct Command {
    const char* name;
    int (*run)(const HostLibrary&, const Options&, const Args&);
    const char* defaultLibrary;
};

constexpr Command kCommands[] = {
    {"profiles", ProfilesCommand, "clrinfo41"}, {"translate", TranslateCommand, "clrinfo41"},
    {"options", OptionsCommand, "modeldb41"},   {"header", HeaderCommand, "modeldb41"},
    {"printer", PrinterCommand, "clrinfo41"},   {"strings", StringsCommand, "clrinfo41"},
    {"icm", IcmCommand, "clrinfo41"},
};

void SetEnvironment(const char* name, const std::string& value) {
#if defined(_WIN32)
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string library;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
        if (!args.empty()) {
            args.push_back(a);  // after the command, everything is the command's
        } else if (a == "--json") {
            options.json = true;
        } else if (a == "--library" && hasValue) {
            library = argv[++i];
        } else if (a == "--printer" && hasValue) {
            options.printer = argv[++i];
        } else if (a == "--windir" && hasValue) {
            SetEnvironment("WINDIR", argv[++i]);
        } else if (a == "--printers" && hasValue) {
            SetEnvironment("CLRINFO41_PRINTERS", argv[++i]);
        } else if (a == "--debug-log" && hasValue) {
            SetEnvironment("CLRINFO41_DEBUG_LOG", argv[++i]);
        } else if (a.rfind("-", 0) == 0) {
            std::fprintf(stderr, "ostrel41: unknown option '%s'\n\n%s", a.c_str(), kUsage);
            return kExitUsage;
        } else {
            args.push_back(a);
        }
    }
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const Command* command = nullptr;
    for (const Command& c : kCommands) {
        if (args[0] == c.name) command = &c;
    }
    if (command == nullptr) {
        std::fprintf(stderr, "ostrel41: unknown command '%s'\n\n%s", args[0].c_str(), kUsage);
        return kExitUsage;
    }

    std::string error;
    HostLibrary lib = HostLibrary::Open(library.empty() ? command->defaultLibrary : library, error);
    if (!error.empty()) return Fail(kExitFailure, error);
    return command->run(lib, options, Args(args.begin() + 1, args.end()));
}
