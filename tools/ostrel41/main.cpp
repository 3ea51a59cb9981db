// ostrel41: a command-line host for the Ostrel 4100 printer libraries. It
// loads a library at run time, exactly as a printer driver's host does, and
// calls its exports.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands.h"
#include "loaded_library.h"
#include "output.h"
#include "stop_signals.h"

namespace {

// UsageError hands this hint to Fail, which prints it on a line of its own under the message on
// standard error; the JSON form of an error leaves it out.
constexpr char kTryHelp[] = "try 'ostrel41 --help'";

// One row of the command table. The row drives the usage text, the command's own help and the
// dispatch at the end of Run, so these cannot disagree about which commands exist.
struct Command {
    // Matched exactly, letter case included, and also looked up in the blank-separated owner lists
    // of kOptionSpecs, so a name must not contain a blank.
    const char* name;
    int (*run)(const host::LoadedLibrary&, const Options&, const Args&);  // null: needs no library
    // Used when --library is absent or empty. It may be null only where run is null: Run makes a
    // std::string of it, which a null pointer does not allow.
    const char* defaultLibrary;
    // The command line without the program name and global options; Usage lists it and CommandHelp
    // puts "usage: ostrel41 [OPTIONS] " before it.
    const char* synopsis;
    // Must end with a newline, since CommandHelp adds just one more to leave a blank line before
    // the global options.
    const char* help;
};

// Usage lists the commands in this order. A row whose run is null also needs its own name test at
// the end of Run, because a name not tested for there goes to InspectCommand.
constexpr Command kCommands[] = {
    {"profiles", ProfilesCommand, "clrinfo41", "profiles [--all]",
     "The catalogue of the colour directory that CLRINFO41 builds: the class, device\n"
     "model, attributes, description and path of every printer profile and device link.\n"
     "A colour directory that does not exist is an error.\n"
     "\n"
     "  --all    also list the directory's other files, each with the reason the\n"
     "           catalogue left it out\n"
     "\n"
     "A version 4 link (linkicc's default) is translated through a lut16 copy that\n"
     "Little CMS samples on its own grid; a line under it says so.\n"},
    {"translate", TranslateCommand, "clrinfo41", "translate LINK [-o FILE|-]",
     "Makes the VCD of a device link through CLRINFO41 and reads it back in chunks, as a\n"
     "host does. LINK is a catalogue index, the name the PPD's DeviceLink shows (PRESS),\n"
     "the file name or path of a catalogued profile, or the path of any device link: a\n"
     "link outside the colour directory is staged (by a hard link, or a copy) into a\n"
     "temporary colour directory, translated there, and the temporary directory removed.\n"
     "\n"
     "  -o, --output FILE   write the VCD text to FILE; - for standard output, which then\n"
     "                      carries the VCD text only (--json is refused with it)\n"
     "\n"
     "Without -o, the VCD of a catalogued link stays beside it in the colour directory,\n"
     "and that of a link given by path is written beside the link. A version 4 link is\n"
     "staged as its lut16 copy, sampled by Little CMS on the link's own grid.\n"},
    {"inspect", nullptr, nullptr, "inspect LINK [--svg FILE]",
     "Reads a device link's lut16 table itself, without a library: description, colour\n"
     "spaces, input and output channels, grid points, curve lengths, and the size of\n"
     "the VCD that translate makes of it; then what Little CMS reads of the file (ICC\n"
     "version, intent, creator, date, profile ID, tags), for a version 4 link its\n"
     "lut16 copy and the copy's accuracy, and for CMYK output the most ink over the\n"
     "grid. LINK is a path, a file name of the colour directory, or the name the\n"
     "PPD's DeviceLink shows (PRESS).\n"
     "\n"
     "  --svg FILE   draw the picture that 'picture LINK -o FILE' draws\n"},
    {"picture", nullptr, nullptr, "picture LINK [OTHER] [--vcd] [--slice IN,IN] [--at IN=V,...] -o FILE|-",
     "Draws an SVG picture of a device link as Little CMS runs it (below 2 MB for any\n"
     "link): its input and output curves, the link along the neutral, primary and\n"
     "secondary ramps, and its output over a slice of its inputs, one map per output\n"
     "channel tinted by its channel; for CMYK output also the total ink over the slice.\n"
     "LINK and OTHER are named as for apply.\n"
     "\n"
     "  OTHER         compare two links with the same channels: the ramps of both, LINK\n"
     "                solid and OTHER dashed, and a map of their difference over the\n"
     "                slice, in dE2000 for Lab or RGB (as sRGB) output, else 0..1 units\n"
     "  --vcd         compare the link with what the printer makes of its VCD, by the\n"
     "                model of apply --vcd: the VCD's quantisation error\n"
     "  --slice IN,IN the inputs the slice runs over, down and across (default the\n"
     "                first two), by name (C, M, R, L*; letter case ignored) or number\n"
     "  --at IN=V,... where the other inputs stay (default 0): V in 0..1, or a percent\n"
     "                with %, as K=0.5 or K=50%\n"
     "  -o, --output FILE  where the picture goes; - for standard output, which then\n"
     "                carries the picture only (--json is refused with it)\n"
     "\n"
     "Standard output then names the picture and the slice, with the largest and mean\n"
     "difference and where (a comparison) and the most ink and where (CMYK output).\n"},
    {"apply", nullptr, nullptr, "apply [--vcd] [--scale N] LINK VALUE...|-",
     "What a device link does to a colour: the link run through Little CMS, as its\n"
     "transicc runs it. LINK is the file name of a link in the colour directory or the\n"
     "path of any link. The VALUEs are one number per input channel, in 0..1 (the\n"
     "channel's 16-bit encoding divided by 65535, Lab as version 2 stores it); the\n"
     "output channels are printed in 0..1, separated by blanks.\n"
     "\n"
     "  -      read one line of values per line of standard input (blanks, tabs or\n"
     "         commas between them) and print one line of output for each; blank lines\n"
     "         are passed over, and a line that is not the link's values, or is longer\n"
     "         than 4096 bytes, stops with exit 1\n"
     "  --scale N  the input values run from 0 to N: 1 (the default), 100, 255 or\n"
     "         65535 (the 16-bit encoding), as transicc and xicclu offer\n"
     "  --vcd  what the printer makes of the link's VCD instead, by our model of the\n"
     "         printer: the VCD read back from its text, Encode and Decode as its\n"
     "         procedures look up (entry round(255 v), no interpolation), the table\n"
     "         interpolated as Little CMS interpolates a table of that shape\n"
     "         (tetrahedral for 3 inputs). Without values: the VCD against the link,\n"
     "         largest and mean difference and where, over the grid and 5,000 random\n"
     "         points, in dE2000 for Lab or RGB (as sRGB) output, else 0..1 units\n"
     "\n"
     "With --json each answer is {\"input\": [...], \"output\": [...]}, one per line\n"
     "(with --vcd also the link's output, the difference and its unit).\n"},
    {"proof", nullptr, nullptr,
     "proof DOCUMENT --link LINK [--vcd] [--page N] [--resolution DPI] [--compare] [-o FILE|-]",
     "A soft proof: a page of DOCUMENT as the printer prints it through a device link,\n"
     "written as a PNG picture. A PDF or PostScript page is rendered by Ghostscript in\n"
     "the link's input space (gray, RGB or CMYK); a PNG or JPEG image is decoded as it\n"
     "is (an RGB image on a CMYK link through Ghostscript's CMYK profile from sRGB).\n"
     "The pixels go through the link as Little CMS runs it (as apply does), and the\n"
     "printer's colorants are shown in sRGB through the printer profile, relative\n"
     "colorimetric. The page is worked a row at a time.\n"
     "\n"
     "  --link LINK          the device link, named as for apply\n"
     "  --vcd                through what the printer makes of the link's VCD instead,\n"
     "                       by the model of apply --vcd; the reference is then the link\n"
     "  --page N             the page of a PDF or PostScript document (default 1)\n"
     "  --resolution DPI     Ghostscript's resolution, 10 to 1200 (default 150)\n"
     "  --printer-profile ICC  the CMYK profile that shows the colorants (default the\n"
     "                       colour directory's first CMYK printer profile by name, else\n"
     "                       Ghostscript's default_cmyk.icc)\n"
     "  --compare            the page without the link (with --vcd: through the link),\n"
     "                       with it, and a map of their difference in dE2000, with a\n"
     "                       legend, side by side in one picture\n"
     "  --ink-limit PERCENT  for CMYK output, stripes mark where total ink passes it\n"
     "                       (default 300, the printer's; 0 for none)\n"
     "  --colorants FILE     also write the printer's colorants, 16 bits a channel, as\n"
     "                       a PAM file (TUPLTYPE CMYK for CMYK output)\n"
     "  -o, --output FILE    where the picture goes; - for standard output, which then\n"
     "                       carries the picture only (--json is refused with it)\n"
     "\n"
     "Standard output then gives the page's size and the difference against the\n"
     "reference in dE2000: largest and where, mean and 95th percentile; for CMYK output\n"
     "the most ink and the pixels over the limit.\n"},
    {"options", OptionsCommand, "modeldb41", "options",
     "The printer's options and their values, with keys, the PPD's keywords, codes and the\n"
     "length of each value's PostScript (MODELDB41, the English edition, unless --library\n"
     "says other).\n"},
    {"header", HeaderCommand, "modeldb41", "header [CHOICES...]",
     "The attribute code of the CHOICES, its description and its PostScript setup header.\n"
     "The PPD's keywords choose as the table's names do: MediaClass=CoatedPaper.\n"},
    {"printer", PrinterCommand, "clrinfo41", "printer REQUEST [ARG...]",
     "A printer query through RynPI_GetPrinterValue, by request name or code. The\n"
     "printer is --printer's text (default \"Ostrel 4100\"). Requests:\n"
     "\n"},
    {"strings", StringsCommand, "clrinfo41", "strings", "The display strings that CLRINFO41 carries for its host.\n"},
    {"icm", IcmCommand, "clrinfo41", "icm disable|enable|restore|status DEVICE",
     "Switches host colour management (ICM) for a printer device. disable and enable\n"
     "record the device's mode and set ICM off or on; restore sets the recorded mode\n"
     "again; status shows the mode a device context of the printer starts with.\n"
     "\n"
     "The mode that disable and enable set, and the mode they record, last only as\n"
     "long as the ostrel41 process: each command starts afresh.\n"},
};

// Text only: parsing goes by kOptionSpecs and the tests in Run, so an option for every command has
// to be added in all three places. The defaults named here repeat the defaultLibrary column of
// kCommands.
const char kGlobalOptions[] =
    "options (anywhere on the command line):\n"
    "  --library modeldb41|clrinfo41|PATH  the library to load (options and header default\n"
    "                            to modeldb41, the English edition; the others to clrinfo41)\n"
    "  --json                    JSON output for scripts, errors too: {\"error\": MESSAGE}\n"
    "  --printer TEXT            the printer handle of printer queries (default \"Ostrel 4100\")\n"
    "  --windir DIR              the Windows directory (Linux only: sets WINDIR)\n"
    "  --printers FILE           the printers and their ICM profiles (Linux only: CLRINFO41_PRINTERS)\n"
    "  --debug-log FILE|-        where the library's debug trace goes (Linux only: CLRINFO41_DEBUG_LOG)\n"
    "  -h, --help                this text; with a command, that command's help\n"
    "  --version                 the version\n";

// Printed by Usage but not by CommandHelp. The exit codes described here are the ones that Fail's
// callers choose with kExitFailure and kExitUsage.
const char kUsageTail[] =
    "CHOICES are OPTION=VALUE pairs, each side an index, a name, key or the PPD's keyword\n"
    "(letter case ignored, a name may be shortened to its beginning while one name begins\n"
    "so), or an attribute code such as 0x0001040100000002.\n"
    "\n"
    "exit codes: 0 success, 1 the library refused or failed, or output could not be\n"
    "written, 2 a wrong command line\n";

// Builds the general help from the table's synopses, one indented line each, followed by the
// global options and the notes on CHOICES and exit codes.
std::string Usage() {
    std::string text = "usage: ostrel41 [OPTIONS] COMMAND [ARGS]\n       ostrel41 help COMMAND\n\ncommands:\n";
    for (const Command& c : kCommands) text += "  " + std::string(c.synopsis) + "\n";
    return text + "\n" + kGlobalOptions + "\n" + kUsageTail;
}

// Builds the help of one command. It needs no library, so it works even where the command itself
// could not load one.
std::string CommandHelp(const Command& c) {
    std::string text = "usage: ostrel41 [OPTIONS] " + std::string(c.synopsis) + "\n\n" + c.help;
    // The printer row's help stops after the heading "Requests:", and the list that belongs under
    // it is appended here.
    if (std::strcmp(c.name, "printer") == 0) text += PrinterRequestHelp();
    return text + "\n" + kGlobalOptions;
}

// Returns a pointer into the static table, valid for the whole run, or null for an unknown name.
// Names cannot be shortened here, unlike the option names that header accepts. "help" has no row,
// so Run must deal with it first.
const Command* FindCommand(const std::string& name) {
    for (const Command& c : kCommands) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

// An option: where it belongs (null: every command) and, when it takes a
// value, what the value is, for the message when it is missing.
// linuxOnly: what Windows has in its place, for an option that only the
// library's Linux stand-in understands.
struct OptionSpec {
    // Compared with the part of the argument before any '=', so it holds the dashes but no '='.
    const char* name;
    // Null when there is none. A short name takes its value only as the next argument: "-o=x" is
    // looked up whole and is unknown.
    const char* shortName;
    // Null marks a plain switch. Otherwise the text completes the message "NAME needs ...", as in
    // "--page needs a page number".
    const char* needs;
    const char* command;  // the commands it belongs to, separated by a blank
    // Completes the sentence "on Windows the library uses the system's ...", so it is worded to
    // follow that; null for options that work on both systems.
    const char* linuxOnly;
};

// The options that carry a definition; --, --help, -h and --version are recognised in Run before
// this table is searched. An entry only makes an option parse: its effect comes from a test on its
// name in Run's second loop. Names must be unique, because the search keeps the last match.
constexpr OptionSpec kOptionSpecs[] = {
    {"--json", nullptr, nullptr, nullptr, nullptr},
    {"--library", nullptr, "a library name or path", nullptr, nullptr},
    {"--printer", nullptr, "a printer name", nullptr, nullptr},
    {"--windir", nullptr, "a directory", nullptr, "Windows directory"},
    {"--printers", nullptr, "a file", nullptr, "printers"},
    {"--debug-log", nullptr, "a file or -", nullptr, "debugger output (OutputDebugString) for its trace"},
    {"--output", "-o", "a file or -", "translate picture proof", nullptr},
    {"--all", nullptr, nullptr, "profiles", nullptr},
    {"--svg", nullptr, "a file", "inspect", nullptr},
    {"--vcd", nullptr, nullptr, "apply picture proof", nullptr},
    {"--link", nullptr, "a device link", "proof", nullptr},
    {"--page", nullptr, "a page number", "proof", nullptr},
    {"--resolution", nullptr, "dots per inch", "proof", nullptr},
    {"--printer-profile", nullptr, "an ICC profile", "proof", nullptr},
    {"--compare", nullptr, nullptr, "proof", nullptr},
    {"--ink-limit", nullptr, "a percent of ink", "proof", nullptr},
    {"--colorants", nullptr, "a file", "proof", nullptr},
    {"--slice", nullptr, "two inputs, as C,M", "picture", nullptr},
    {"--at", nullptr, "IN=V pairs, as K=0.5", "picture", nullptr},
    {"--scale", nullptr, "1, 100, 255 or 65535", "apply", nullptr},
};

// An option as found on the command line, kept until the command is known. Options may stand
// before the command, so whether one belongs to it cannot be decided while reading.
struct GivenOption {
    // Points into kOptionSpecs and is never null: an unknown option is not recorded.
    const OptionSpec* definition;
    std::string text;  // as written, for messages
    // Stays empty for a switch and for an option whose value is missing; "--output=" also gives an
    // empty value, without a mistake.
    std::string value;
};

// Changes the environment of this process. Run calls it before it loads the library, so the
// library finds the variables already set.
void SetEnvironment(const char* name, const std::string& value) {
#if defined(_WIN32)
    _putenv_s(name, value.c_str());
#else
    // The 1 makes the option win over a variable that the caller's environment already has.
    setenv(name, value.c_str(), 1);
#endif
}

// Whether command is one of owners, a list separated by blanks.
bool BelongsTo(const std::string& owners, const std::string& command) {
    // The blanks added at both ends let the first and last names match like the middle ones, and
    // keep parts of names from matching: "pic" is looked for as " pic ", which " apply picture
    // proof " does not contain.
    return (" " + owners + " ").find(" " + command + " ") != std::string::npos;
}

// Returns kExitUsage, so a caller can report the mistake and leave in one return statement.
int UsageError(const std::string& message) { return Fail(kExitUsage, message, kTryHelp); }

// Text for a person, or under --json a document holding it as name's value.
int Print(const std::string& text, const char* name) {
    // Under --json the text, line breaks included, becomes a single string value, as in
    // {"version": ...}; otherwise it is written unchanged, so callers supply the final newline.
    StandardOutput().Write(JsonOutput() ? JsonLine(Json{{name, JsonText(text)}}) + "\n" : text);
    // Help and version return from here without reaching the check at the end of Run, so a failed
    // write has to be found and reported here.
    return StandardOutput().Finish() ? kExitOk : Fail(kExitFailure, StandardOutput().error());
}

// Works in stages whose order matters: read every argument, turn on JSON, report the first
// mistake, answer version and help, find the command, check and store its options, then run it.
// Returns the exit code, and each early return has already printed its message or text.
int Run(int argc, char** argv) {
    std::vector<GivenOption> given;
    // The first entry becomes the command and the rest its arguments, wherever options stood
    // between them.
    Args positional;
    bool help = false;
    bool version = false;
    // Set by "--"; from then on even "--help" or another "--" is an ordinary argument.
    bool optionsEnded = false;
    // The first mistake is reported once the whole line is read, so that a
    // --json after it still gets its answer as JSON.
    std::string mistake;
    // Starts past the program name. The body also advances i when an option takes the next
    // argument as its value, so that argument is not read a second time.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A negative number is a value, for apply to refuse as one.
        const bool negativeNumber = a.size() > 1 && a[0] == '-' && (std::isdigit(static_cast<unsigned char>(a[1])) || a[1] == '.');
        // A lone "-" is an argument because commands use it for standard input or output. "-0.5"
        // and "-.5" pass as numbers, while "-o" goes on to the option search.
        if (optionsEnded || a == "-" || a.empty() || a[0] != '-' || negativeNumber) {
            positional.push_back(a);
            continue;
        }
        // The marker itself is dropped and does not become an argument.
        if (a == "--") {
            optionsEnded = true;
        } else if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--version") {
            version = true;
        } else {
            // Only a long option can carry its value after '='. The first '=' splits, so
            // "--at=K=0.5" gives the name "--at" and the value "K=0.5". Without one, eq is npos
            // and substr takes the whole argument.
            const auto eq = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
            const std::string name = a.substr(0, eq);
            const OptionSpec* definition = nullptr;
            for (const OptionSpec& s : kOptionSpecs) {
                // The whole name must match; long options cannot be shortened.
                if (name == s.name || (s.shortName != nullptr && name == s.shortName)) definition = &s;
            }
            if (definition == nullptr) {
                // Only the first mistake is kept; later ones are often just its consequences.
                if (mistake.empty()) mistake = "unknown option '" + a + "'";
                // Nothing tells whether an unknown option takes a value, so the next argument is
                // read as usual.
                continue;
            }
            GivenOption option{definition, name, ""};
            // A switch given a value is a mistake but is still recorded below, so "--json=1" gets
            // its complaint as JSON.
            if (definition->needs == nullptr) {
                if (eq != std::string::npos && mistake.empty()) mistake = name + " takes no value";
            } else if (eq != std::string::npos) {
                option.value = a.substr(eq + 1);
            } else if (i + 1 < argc) {
                // Takes the next argument whatever it looks like. That makes "-o -" work, and it
                // also means that "--printer --json" names a printer "--json" and leaves JSON off.
                option.value = argv[++i];
            } else if (mistake.empty()) {
                // Reached only when the option is the last argument.
                mistake = name + " needs " + definition->needs;
            }
#if defined(_WIN32)
            // Only the library's Linux stand-in reads these; Windows has its own.
            if (definition->linuxOnly && mistake.empty())
                mistake = name + " is understood only by the Linux build: on Windows the library uses the system's " +
                          definition->linuxOnly;
#endif
            // Recorded even when a mistake was noted, because the search for --json below goes
            // through this list.
            given.push_back(option);
        }
    }

    // A pass of its own, ahead of every message, so that --json counts from any position. It sets
    // the process-wide flag that Fail and Print read; options.json, which the commands get, is set
    // later.
    for (const GivenOption& g : given) {
        if (std::strcmp(g.definition->name, "--json") == 0) SetJsonOutput();
    }
    // A mistake outranks --version and --help: "--version --nosuch" ends with exit code 2.
    if (!mistake.empty()) return UsageError(mistake);
    // Wins over --help and over any command on the line, known or not.
    if (version) {
        // The JSON value is the bare version, while the text form below puts the program name
        // before it.
        if (JsonOutput()) return Print(OSTREL41_VERSION, "version");
        // The literals are joined at compile time, so OSTREL41_VERSION has to be defined as a
        // string literal.
        return Print("ostrel41 " OSTREL41_VERSION "\n", "version");
    }
    // With nothing but options, --help prints the general text; without it an empty command line
    // is a usage error. Below this line positional[0] exists.
    if (positional.empty()) return help ? Print(Usage(), "help") : UsageError("no command given");
    // Handled before FindCommand, which does not know "help". Words after the command's name are
    // ignored.
    if (positional[0] == "help") {
        if (positional.size() == 1) return Print(Usage(), "help");
        const Command* c = FindCommand(positional[1]);
        return c != nullptr ? Print(CommandHelp(*c), "help") : UsageError("unknown command '" + positional[1] + "'");
    }
    const Command* command = FindCommand(positional[0]);
    if (command == nullptr) return UsageError("unknown command '" + positional[0] + "'");
    // Comes before the check of option owners, so "translate --vcd --help" prints translate's help
    // and does not complain about --vcd.
    if (help) return Print(CommandHelp(*command), "help");

    Options options;
    std::string library;
    // Goes through the options in the order given, so the last of a repeated option wins; --at is
    // the exception and collects. A foreign option stops the run here, before a library is loaded
    // or a command starts.
    for (const GivenOption& g : given) {
        const std::string name = g.definition->name;
        if (g.definition->command != nullptr && !BelongsTo(g.definition->command, command->name)) {
            // "a", "a and b", "a, b and c"
            std::string owners = g.definition->command;
            // Turns the blank-separated list into words: for "translate picture proof" the last
            // blank precedes "proof", the part before it becomes "translate, picture", and the
            // result is "translate, picture and proof". A single owner has no blank and stays as
            // it is.
            if (const auto blank = owners.rfind(' '); blank != std::string::npos) {
                std::string listed;
                for (std::size_t k = 0; k < blank; ++k) listed += owners[k] == ' ' ? std::string(", ") : std::string(1, owners[k]);
                owners = listed + " and " + owners.substr(blank + 1);
            }
            // Uses the spelling the user typed, so the message says -o if that was written and
            // --output otherwise.
            return UsageError(g.text + " is an option of " + owners + ", not of " + command->name);
        }
        if (name == "--json") options.json = true;
        if (name == "--library") library = g.value;
        if (name == "--printer") options.printer = g.value;
        // This and the next two must stay ahead of the library's loading, which may already read
        // the environment.
        if (name == "--windir") SetEnvironment("WINDIR", g.value);
        if (name == "--printers") SetEnvironment("CLRINFO41_PRINTERS", g.value);
        if (name == "--debug-log") SetEnvironment("CLRINFO41_DEBUG_LOG", g.value);
        if (name == "--output") options.output = g.value;
        if (name == "--all") options.all = true;
        if (name == "--svg") options.svg = g.value;
        if (name == "--vcd") options.vcd = true;
        if (name == "--slice") options.slice = g.value;
        // Repeated --at options are joined by commas: "--at K=0.5 --at Y=0.2" gives "K=0.5,Y=0.2",
        // the same as writing both pairs in one option.
        if (name == "--at") options.at += (options.at.empty() ? "" : ",") + g.value;
        if (name == "--link") options.link = g.value;
        if (name == "--page") options.page = g.value;
        if (name == "--resolution") options.resolution = g.value;
        if (name == "--printer-profile") options.printerProfile = g.value;
        if (name == "--compare") options.compare = true;
        if (name == "--ink-limit") options.inkLimit = g.value;
        if (name == "--colorants") options.colorants = g.value;
        if (name == "--scale") {
            // Compares text, not numbers, so "100.0" and "0x64" are refused too.
            if (g.value != "1" && g.value != "100" && g.value != "255" && g.value != "65535")
                return UsageError("--scale takes 1, 100, 255 or 65535, not '" + g.value + "'");
            // The check above leaves "1" as the only value that can reach the final 1.
            options.scale = g.value == "100" ? 100 : g.value == "255" ? 255 : g.value == "65535" ? 65535 : 1;
        }
    }
    // Drops the command's own name; positional is known not to be empty here.
    const Args args(positional.begin() + 1, positional.end());

    int code = kExitOk;
    // These commands work on files without a library, so none is loaded and a missing one cannot
    // make them fail.
    if (command->run == nullptr) {
        const std::string name = command->name;
        code = name == "apply"     ? ApplyCommand(options, args)
               : name == "picture" ? PictureCommand(options, args)
               : name == "proof"   ? ProofCommand(options, args)
                                   : InspectCommand(options, args);
    } else {
        // Kept as a local for the whole call, because the command receives only a reference to it.
        // An empty --library value counts as not given.
        const host::LoadedLibrary lib =
            host::LoadedLibrary::BesideProgram(library.empty() ? command->defaultLibrary : library);
        if (!lib.loaded()) return Fail(kExitFailure, lib.error());
        code = command->run(lib, options, args);
    }
    // Whatever the command did, a result that did not reach standard output
    // is a failure; a command that saw the write fail has said so already.
    const bool unseen = StandardOutput().ok() || code == kExitOk;
    // A failed write replaces whatever code the command returned with kExitFailure.
    if (!StandardOutput().Finish()) return unseen ? Fail(kExitFailure, StandardOutput().error()) : kExitFailure;
    return code;
}

}  // namespace

// Run does the work; main sets up signal handling around it and turns a lack of memory into an
// exit code. Everything Run owns is destroyed before the last two lines.
int main(int argc, char** argv) {
    // A signal that asks the tool to stop lets each command unwind, and
    // what it made in temporary places goes with its owner.
    host::CatchStopSignals();
    int code = kExitFailure;
    try {
        code = Run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Memory that cannot be had is an ordinary failure, reported as any other.
        code = Fail(kExitFailure, "out of memory");
        // The exception left Run before its own Finish, so output still held by the stream,
        // including a JSON error from Fail, is completed here.
        StandardOutput().Finish();
    } catch (const std::length_error&) {
        code = Fail(kExitFailure, "out of memory");
        StandardOutput().Finish();
    }
    // Placed after the try block so that the commands' objects have cleaned up by the time a stop
    // signal takes effect.
    host::EndAsStopped();
    return code;
}
