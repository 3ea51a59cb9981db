// printer, strings and icm: printer queries by request name, the display
// strings, and host colour management.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "common/ascii.h"
#include "commands.h"
#include "exported_functions.h"
#include "trace_capture.h"
#include "trace_words.h"
#include "numbers.h"
#include "output.h"
#include "printer_requests.h"

namespace {

using Argument = host::RequestArgument;
using Answer = host::RequestAnswer;
using Request = host::PrinterRequest;

constexpr std::size_t kNameBytes = 256;
constexpr std::size_t kFileNameBytes = 260;
constexpr std::size_t kHeaderBytes = 1024;

// The words shown in the ARG column of the help. The return after the switch is reached only by a
// value outside the enumeration.
const char* ArgumentText(Argument a) {
    switch (a) {
        case Argument::kNone: return "-";
        case Argument::kIndex: return "INDEX";
        case Argument::kAttribute: return "CHOICES";
        case Argument::kDevice: return "DEVICE";
    }
    return "";
}

// The answer column of the help. The sizes in these words must agree with the constants above,
// from which OutputBytes takes the real buffer lengths.
const char* AnswerText(Answer a) {
    switch (a) {
        case Answer::kNothing: return "-";
        case Answer::kNumber: return "number";
        case Answer::kTag: return "tag";
        case Answer::kSize: return "size";
        case Answer::kName: return "text 256";
        case Answer::kFileName: return "text 260";
        case Answer::kHeader: return "text 1024";
    }
    return "";
}

// How many bytes PrinterCommand sets aside for an answer. It is never less than four, even for a
// request that answers nothing, because the command copies a uint32_t out of the buffer whatever
// the answer is.
std::size_t OutputBytes(Answer a) {
    switch (a) {
        case Answer::kName: return kNameBytes;
        case Answer::kFileName: return kFileNameBytes;
        case Answer::kHeader: return kHeaderBytes;
        default: return sizeof(uint32_t);
    }
}

// A text that reads as a number is compared with the codes only, any other with the names only,
// letter case included. A request without a name can thus be reached by its code alone. The result
// points into the table of requests, so that table must outlive it; null means no match.
const Request* FindRequest(const std::string& text) {
    uint64_t code = 0;
    const bool numeric = ParseNumber(text, &code);
    for (const Request& r : host::PrinterRequests()) {
        if (numeric ? code == r.code : (r.name != nullptr && text == r.name)) return &r;
    }
    return nullptr;
}

// A request without a name goes by its code in messages and in JSON.
std::string RequestName(const Request& r) { return r.name != nullptr ? r.name : std::to_string(r.code); }

}  // namespace

std::string PrinterRequestHelp() {
    std::string text;
    // snprintf cuts a line at 159 characters, and a cut line loses its newline. The columns before
    // the last take 48 when their texts fit, which leaves 110 for the description and one for the
    // newline.
    char line[160];
    std::snprintf(line, sizeof line, "  %-18s %-6s %-8s %-10s %s\n", "REQUEST", "code", "ARG", "answer", "");
    text += line;
    for (const Request& r : host::PrinterRequests()) {
        std::snprintf(line, sizeof line, "  %-18s %-6u %-8s %-10s %s\n", r.name != nullptr ? r.name : "-", r.code,
                      ArgumentText(r.argument), AnswerText(r.answer), r.what);
        text += line;
    }
    return text + "\nA request may be given by its code. INDEX counts from 0; CHOICES as for header.\n";
}

// Turns the request's row in the table into one library call: the row says how to read the
// remaining words, how large the buffer must be and how to show what comes back. The words are
// checked before the call, so a usage error never reaches the printer query.
int PrinterCommand(const host::LoadedLibrary& lib, const Options& o, const Args& args) {
    if (args.empty()) return Fail(kExitUsage, "printer needs a REQUEST (see: ostrel41 help printer)");
    const host::ColourFunctions api(lib);
    const host::ModelFunctions pm(lib);
    // Both sets of functions must be there before anything is called through them: one makes the
    // query, the other builds the attribute for requests that take choices.
    if (!api.Complete() || !pm.Complete()) return Fail(kExitFailure, lib.path() + " is not CLRINFO41");
    const Request* request = FindRequest(args[0]);
    if (request == nullptr)
        return Fail(kExitUsage, "no printer request '" + args[0] + "' (see: ostrel41 help printer)");
    const std::string name = RequestName(*request);
    const Args rest(args.begin() + 1, args.end());

    // Zeroed, so that a device name copied in below is already terminated and bytes the library
    // leaves unwritten read as zero.
    std::vector<char> output(OutputBytes(request->answer), '\0');
    uintptr_t argument = 0;
    // Declared outside the switch because the library is handed its address, which must still be
    // good at the call.
    uint64_t attribute = 0;
    switch (request->argument) {
        case Argument::kNone:
            if (!rest.empty()) return Fail(kExitUsage, name + " takes no argument");
            break;
        case Argument::kIndex: {
            uint64_t index = 0;
            if (rest.empty()) return Fail(kExitUsage, name + " needs an index");
            if (rest.size() > 1) return Fail(kExitUsage, name + " takes one index");
            // The index must fit 32 bits, which uintptr_t holds on 32-bit and 64-bit systems
            // alike: 4294967295 is taken, 4294967296 is refused.
            if (!ParseNumber(rest[0], &index) || index > UINT32_MAX)
                return Fail(kExitUsage, name + " needs an index, not '" + rest[0] + "'");
            argument = uintptr_t(index);
            break;
        }
        case Argument::kAttribute:
            if (int r = BuildAttribute(pm, rest, &attribute); r != kExitOk) return r;
            argument = reinterpret_cast<uintptr_t>(&attribute);
            break;
        // The buffer serves both ways here: the device name goes in, the answer comes back over
        // it, and the argument carries its size.
        case Argument::kDevice:
            if (rest.size() != 1) return Fail(kExitUsage, name + " needs one DEVICE name");
            // One byte must stay free for the terminating zero, so a 256-byte buffer takes a name
            // of at most 255.
            if (rest[0].size() >= output.size()) return Fail(kExitUsage, "the device name is too long");
            std::memcpy(output.data(), rest[0].data(), rest[0].size());
            argument = output.size();
            break;
    }

    const int32_t result = api.RynPI_GetPrinterValue(o.printer.c_str(), request->code, argument, output.data());
    if (result != 0) {
        std::string meaning = ResultText(result);
        // For a request that has no answer this result is the expected one, so it gets its own
        // wording in place of the general text. It still ends as a failure.
        if (request->answer == Answer::kNothing && result == PM_ERR_RANGE) meaning = "a request without an answer (2)";
        // Result 2 also means that no printer's name contains the handle.
        uint32_t count = 0;
        // To tell the two meanings apart, a second query asks the same printer for its colour
        // count. If that also gives 2, the printer is at fault and not the request.
        if (result == 2 && api.RynPI_GetPrinterValue(o.printer.c_str(), PV_COLOR_COUNT, 0, &count) == 2)
            meaning = "no printer matches '" + DisplayText(o.printer) + "' (2)";
        // The JSON error goes to standard output in addition to the message from Fail, so a script
        // can read the result code and its meaning.
        if (o.json)
            StandardOutput().Write(JsonLine(Json{{"error", JsonText(name + ": " + meaning)},
                                                 {"request", request->code},
                                                 {"name", JsonText(name)},
                                                 {"result", result},
                                                 {"meaning", JsonText(meaning)}}) +
                                   "\n");
        return Fail(kExitFailure, name + ": " + meaning);
    }
    uint32_t number = 0;
    // Copied, not read through a cast pointer, because a char buffer need not be aligned for a
    // uint32_t.
    std::memcpy(&number, output.data(), sizeof number);
    std::string value;
    bool isText = true;
    switch (request->answer) {
        // The value stays empty and counts as text: JSON gets an empty string, the text form a
        // blank line.
        case Answer::kNothing: break;
        case Answer::kNumber:
        case Answer::kSize:
            value = std::to_string(number);
            isText = false;
            break;
        // The four bytes are taken as characters in the order they lie in memory, a zero among
        // them included.
        case Answer::kTag: value.assign(output.data(), sizeof number); break;
        // strnlen stops at the buffer's end, so an answer that fills it without a terminating zero
        // is still read within bounds.
        default: value.assign(output.data(), strnlen(output.data(), output.size())); break;
    }
    if (o.json) {
        Json answer = {{"request", request->code}, {"name", JsonText(name)}, {"result", 0}};
        if (isText) {
            answer["value"] = JsonText(value);
        } else {
            // Written as a JSON number; the text in value is only for the plain form.
            answer["value"] = number;
        }
        StandardOutput().Write(JsonLine(answer) + "\n");
    } else {
        // Only text from the library passes through DisplayText, since digits need no such
        // treatment.
        StandardOutput().Print("%s\n", isText ? DisplayText(value).c_str() : value.c_str());
    }
    return kExitOk;
}

namespace {

// Holds its own copy of the text, so that it depends on neither the loading buffer nor the
// library's table.
struct DisplayString {
    uint32_t id;
    std::string text;
};

// The library's display strings: on Windows its string-table resource, loaded
// by identifier as any host does; elsewhere the table it exports.
std::vector<DisplayString> LoadDisplayStrings(const host::LoadedLibrary& lib) {
    std::vector<DisplayString> strings;
#if defined(_WIN32)
    char buffer[512];
    // String identifiers are 16 bits wide, so this tries every one. The counter is wider on
    // purpose: a 16-bit one would wrap from 0xFFFF to 0 and never end the loop.
    for (uint32_t id = 0; id <= 0xFFFF; ++id) {
        const int n = LoadStringA(static_cast<HMODULE>(lib.handle()), id, buffer, sizeof buffer);
        // LoadStringA returns 0 where there is no string, and most identifiers have none.
        if (n > 0) strings.push_back({id, std::string(buffer, std::size_t(n))});
    }
#else
    // A library without this export gives an empty list, which StringsCommand reports as a
    // failure.
    if (const auto* table = static_cast<const RynPI_StringTable*>(lib.Find("CLRINFO41_StringTable"))) {
        for (uint32_t k = 0; k < table->Count; ++k) strings.push_back({table->Entries[k].Id, table->Entries[k].Text});
    }
#endif
    return strings;
}

}  // namespace

int StringsCommand(const host::LoadedLibrary& lib, const Options& o, const Args& args) {
    if (!args.empty()) return Fail(kExitUsage, "strings takes no arguments");
    const std::vector<DisplayString> strings = LoadDisplayStrings(lib);
    if (strings.empty()) return Fail(kExitFailure, lib.path() + " carries no display strings");
    OutputStream& out = StandardOutput();
    // In JSON the strings are gathered and written as one array on one line; in text each is
    // printed as it is reached.
    Json list = Json::array();
    for (const DisplayString& e : strings) {
        if (o.json) {
            list.push_back({{"id", e.id}, {"text", JsonText(e.text)}});
        } else {
            out.Print("%6u  %s\n", e.id, DisplayText(e.text).c_str());
        }
    }
    if (o.json) out.Write(JsonLine(list) + "\n");
    return kExitOk;
}

namespace {

// ICM modes as a device context answers them.
constexpr int kIcmOff = 1;
// Together with kIcmOff these are the two modes IcmModeText can name; another, such as 4, is shown
// as "unknown (4)".
constexpr int kIcmOn = 2;

std::string IcmModeText(int mode) {
    if (mode == kIcmOff) return "off";
    if (mode == kIcmOn) return "on";
    return "unknown (" + std::to_string(mode) + ")";
}

// Why the library made no device context for device: on Linux the printers
// are the lines of the CLRINFO41_PRINTERS file (a name, a tab, the profile),
// so the tool can say which of its conditions failed.
std::string NoDeviceReason(const std::string& device) {
#if defined(_WIN32)
    HDC dc = CreateDCA(nullptr, device.c_str(), nullptr, nullptr);
    if (dc == nullptr) return "Windows knows no printer '" + DisplayText(device) + "'";
    // The context was made only to see whether Windows knows the printer. An empty reason tells
    // the caller to look for the cause elsewhere.
    DeleteDC(dc);
    return "";
#else
    const char* file = std::getenv("CLRINFO41_PRINTERS");
    if (file == nullptr || file[0] == '\0') return "no printers file (give --printers FILE)";
    std::error_code ec;
    // Checked before opening, because opening a named pipe for reading can wait without end for a
    // writer. A file that does not exist passes on to the open below, which gives the system's
    // reason.
    if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec))
        return "the printers file " + DisplayText(file) + " is not a regular file";
    std::ifstream in(file);
    if (!in) return "cannot read the printers file " + DisplayText(file) + ": " + std::strerror(errno);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        // Matters for a line without a tab: "Press" and a carriage return would otherwise not
        // equal "Press".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Without a tab find gives npos and the whole line is the name. Finding the device returns
        // an empty reason, since the printers file is then not what failed.
        if (ostrel::EqualIgnoringCase(line.substr(0, line.find('\t')), device)) return "";
    }
    return "no printer '" + DisplayText(device) + "' in the printers file " + DisplayText(file);
#endif
}

// The mode a fresh device context of the printer has: 0 when none is made.
int QueryIcmMode(const host::ColourFunctions& api, const std::string& device) {
#if defined(_WIN32)
    (void)api;
    HDC dc = CreateDCA(nullptr, device.c_str(), nullptr, nullptr);
    if (dc == nullptr) return 0;
    // ICM_QUERY asks for the current mode and changes nothing.
    const int mode = SetICMMode(dc, ICM_QUERY);
    DeleteDC(dc);
    return mode;
#else
    // Disable records the mode it finds in its trace; Restore sets it again.
    host::TraceCapture trace;
    // The capture must already be running here, or the line with the mode would be missed. When
    // Disable fails there is nothing to restore.
    if (api.RynPI_DisableHostIcm(device.c_str()) != 1) return 0;
    // Restored before the trace is read, so no return below can leave the device disabled by a
    // mere query.
    api.RynPI_RestoreHostIcm(device.c_str());
    for (const std::string& line : trace.Lines())
        if (const auto said = host::ReadTrace(line); said && said->id == ostrel::TraceId::kDisableMode)
            return int(said->fields.at(0).value);
    return 0;
#endif
}

}  // namespace

int IcmCommand(const host::LoadedLibrary& lib, const Options& o, const Args& args) {
    if (args.size() != 2) return Fail(kExitUsage, "usage: icm disable|enable|restore|status DEVICE");
    const host::ColourFunctions api(lib);
    if (!api.Complete()) return Fail(kExitFailure, lib.path() + " is not CLRINFO41");
    const std::string& action = args[0];
    const std::string& device = args[1];
    // The three library functions share one signature, so one pointer serves them all. It stays
    // null for status, which the code below uses to tell a query from a change.
    decltype(::RynPI_DisableHostIcm)* call = nullptr;
    if (action == "disable") call = api.RynPI_DisableHostIcm;
    if (action == "enable") call = api.RynPI_EnableHostIcm;
    if (action == "restore") call = api.RynPI_RestoreHostIcm;
    if (call == nullptr && action != "status")
        return Fail(kExitUsage, "icm takes disable, enable, restore or status, not '" + action + "'");

    bool ok = false;
    std::string state;
    std::vector<std::string> traced;
    if (call == nullptr) {
        const int mode = QueryIcmMode(api, device);
        // QueryIcmMode gives 0 when it could make no device context, so 0 is never shown as a
        // mode.
        ok = mode != 0;
        state = ok ? IcmModeText(mode) : "";
    } else {
        // Captured only for a change, so that the library's last words are at hand if the call
        // fails.
        host::TraceCapture trace;
        ok = call(device.c_str()) == 1;
        traced = trace.Lines();
        state = action == "disable" ? "off" : action == "enable" ? "on" : "mode restored";
    }
    OutputStream& out = StandardOutput();
    if (o.json) {
        // Written on failure too, with ok false; the reason then follows through Fail. The mode is
        // added for a successful status only.
        Json doc = {{"action", JsonText(action)}, {"device", JsonText(device)}, {"ok", ok}};
        if (ok && call == nullptr) doc["mode"] = JsonText(state);
        out.Write(JsonLine(doc) + "\n");
    } else if (ok) {
        out.Print("%s: ICM %s\n", DisplayText(device).c_str(), state.c_str());
    }
    if (ok) return kExitOk;
    // The tool's own check of the printer comes first, as it can name the exact condition. Only
    // when it finds nothing wrong is the last traced line used, and with neither the message ends
    // without a cause.
    std::string why = NoDeviceReason(device);
    if (why.empty() && !traced.empty()) why = DisplayText(traced.back());  // the library's own words
    return Fail(kExitFailure, "ICM " + action + " failed for '" + DisplayText(device) + "'" + (why.empty() ? "" : ": " + why));
}
