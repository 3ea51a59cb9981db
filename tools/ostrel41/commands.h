// The host tool's subcommands. Each takes the loaded library, the options and
// its own arguments, prints to standard output (a table for a person, or JSON
// with --json), reports errors on standard error, and returns the process
// exit code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exported_functions.h"
#include "loaded_library.h"
#include "result_text.h"

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // the library refused or failed, or output could not be written
constexpr int kExitUsage = 2;    // the command line was wrong

struct Options {
    bool json = false;
    std::string printer = "Ostrel 4100";  // the printer handle of printer queries
    // Options of one command.
    std::string output;  // translate and picture -o
    bool all = false;    // profiles --all
    std::string svg;     // inspect --svg
    bool vcd = false;    // apply and picture --vcd: what the printer makes of the link's VCD
    std::string slice;   // picture --slice: the two inputs a slice runs over
    std::string at;      // picture --at: where the other inputs stay (the options' lists joined)
    double scale = 1;    // apply --scale: the input values run from 0 to this
    // proof: the link, and the page, resolution, ink limit as written
    std::string link, page, resolution, inkLimit;
    std::string printerProfile, colorants;
    bool compare = false;
};

using Args = std::vector<std::string>;

int OptionsCommand(const host::LoadedLibrary& lib, const Options& options, const Args& args);
int HeaderCommand(const host::LoadedLibrary& lib, const Options& options, const Args& args);
int ProfilesCommand(const host::LoadedLibrary& lib, const Options& options, const Args& args);
int TranslateCommand(const host::LoadedLibrary& lib, const Options& options, const Args& args);
int PrinterCommand(const host::LoadedLibrary& lib, const Options& options, const Args& args);
int StringsCommand(const host::LoadedLibrary& lib, const Options& options, const Args& args);
int IcmCommand(const host::LoadedLibrary& lib, const Options& options, const Args& args);
// inspect reads the device link itself and needs no library.
int InspectCommand(const Options& options, const Args& args);
// apply evaluates a device link's table itself, too, and picture draws it.
int ApplyCommand(const Options& options, const Args& args);
int PictureCommand(const Options& options, const Args& args);
// proof renders a page and runs it through a device link.
int ProofCommand(const Options& options, const Args& args);

// Writes an SVG picture to target, or to standard output for "-". kExitOk,
// or the failure reported.
int WritePicture(const std::string& svg, const std::string& target);

// The printer requests, one line each, for the printer command's help.
std::string PrinterRequestHelp();

// Reports a usage or library error on standard error, with hint on a line of
// its own; under --json, when the command has written nothing on standard
// output, also {"error": message} there. Returns code.
int Fail(int code, const std::string& message, const char* hint = nullptr);

// From now on, Fail reports on standard output as JSON too.
void SetJsonOutput();
bool JsonOutput();

// A result code of the libraries with its meaning: "index out of range (2)".
using host::ResultText;

// Parses a whole decimal or 0x-prefixed hexadecimal number.
bool ParseNumber(const std::string& text, uint64_t* value);

// Builds an attribute code from OPTION=VALUE choices (index, name or key, or
// the beginning of a name; letter case ignored), or takes one given as a
// number. Returns kExitOk, or reports and returns kExitUsage.
int BuildAttribute(const host::ModelFunctions& pm, const Args& choices, uint64_t* attribute);
