// options and header: the model table, and an attribute's description and
// PostScript setup header.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "commands.h"
#include "exported_functions.h"
#include "numbers.h"
#include "stop_signals.h"
#include "output.h"
#include "ppd_keywords.h"

namespace {

// What a name, key, index or beginning of a name found among count entries.
struct Match {
    bool found = false;
    // Has a meaning only while found is true; a number past the end leaves its value here with
    // found false.
    uint32_t index = 0;
    // Also holds the name when just one begins so, which is why callers test for more than one
    // together with !found.
    std::vector<std::string> candidates;  // the names that begin so, when more than one
};

// Matches an index, a name or key exactly, a PPD keyword (keywords[i] is entry
// i's), else the one name that begins with the text; letter case ignored.
template <typename Info, typename Read>
Match Find(const std::string& text, uint32_t count, const std::vector<std::string>& keywords, Read read) {
    Match match;
    uint64_t index = 0;
    // A number is always taken as an index and never falls through to the names, so an entry whose
    // name is all digits is reached by its index or another of its names. With 3 entries, "2" or
    // "0x2" finds the last and "3" finds nothing.
    if (ParseNumber(text, &index)) {
        // Compared in 64 bits before the value is narrowed, so 4294967296 is refused and does not
        // turn into index 0.
        match.found = index < count;
        match.index = uint32_t(index);
        return match;
    }
    std::vector<uint32_t> beginning;
    // Exact matches come before beginnings so that a full name that also begins a longer one is
    // not ambiguous: with "Plain" and "Plain Thick", "plain" returns the first here.
    for (uint32_t i = 0; i < count; ++i) {
        Info info{};
        // An entry that cannot be read is passed over, and the others keep their indexes.
        if (read(i, &info) != PM_OK) continue;
        if (ostrel::EqualIgnoringCase(text, info.Name) || (info.Key[0] != '\0' && ostrel::EqualIgnoringCase(text, info.Key))) {
            match.found = true;
            match.index = i;
            return match;
        }
    }
    // Both limits are needed: the keyword list can be shorter than the table, and BuildAttribute
    // may pass an empty one.
    for (uint32_t i = 0; i < count && i < keywords.size(); ++i) {
        if (ostrel::EqualIgnoringCase(text, keywords[i])) {
            match.found = true;
            match.index = i;
            return match;
        }
    }
    // Only names can be shortened; keys and PPD keywords have to be given in full.
    for (uint32_t i = 0; i < count; ++i) {
        Info info{};
        if (read(i, &info) != PM_OK) continue;
        if (ostrel::StartsWithIgnoringCase(info.Name, text)) {
            beginning.push_back(i);
            match.candidates.push_back(info.Name);
        }
    }
    // Two or more candidates leave found false, and the caller lists them in its message.
    match.found = beginning.size() == 1;
    if (match.found) match.index = beginning[0];
    return match;
}

// Joins quoted names for a message: three names give 'A', 'B' or 'C', and two give 'A' or 'B'. The
// first position is tested before the last, so a single name gets no "or".
std::string CandidateList(const std::vector<std::string>& names) {
    std::string list;
    for (std::size_t k = 0; k < names.size(); ++k)
        list += std::string(k == 0 ? "" : k + 1 == names.size() ? " or " : ", ") + "'" + names[k] + "'";
    return list;
}

}  // namespace

namespace {
// One flag for the whole process, false until Run has read the command line, so that Fail knows
// the output format without being passed the options.
bool jsonOutput = false;
}  // namespace

// There is no way back to text output; Run calls this before it prints anything.
void SetJsonOutput() { jsonOutput = true; }
bool JsonOutput() { return jsonOutput; }

// Reports an error and returns code unchanged, so callers can write "return Fail(...)". The
// message goes to standard error in either mode; --json adds a document on standard output.
int Fail(int code, const std::string& message, const char* hint) {
    // A run that a signal stops ends by that signal, without a word.
    if (host::Stopped()) return code;
    std::fprintf(stderr, "ostrel41: %s\n%s%s", message.c_str(), hint != nullptr ? hint : "", hint != nullptr ? "\n" : "");
    OutputStream& out = StandardOutput();
    // Written only while standard output is still empty, so that a script never finds an error
    // document after partial results. The ok() test lets Fail report a failure of this very stream
    // without writing to it again.
    if (jsonOutput && out.ok() && out.bytesWritten() == 0) out.Write(JsonLine(Json{{"error", JsonText(message)}}) + "\n");
    return code;
}

bool ParseNumber(const std::string& text, uint64_t* value) {
    if (text.empty()) return false;
    // Needs at least one character after the prefix, so a bare "0x" is not treated as hexadecimal.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // "0x1F" passes "1F" with base 16 and gives 31. A leading zero alone does not mean octal:
    // "010" is read with base 10.
    return numbers::ReadUnsigned(std::string_view(text).substr(hex ? 2 : 0), hex ? 16 : 10, value);
}

// Combines the choices into one attribute code, starting from a cleared one, so an empty list is
// valid. On failure the message is already printed, the exit code is returned and *attribute is
// left untouched.
int BuildAttribute(const host::ModelFunctions& pm, const Args& choices, uint64_t* attribute) {
    PM_Attribute a = 0;
    pm.PM_ClearAttribute(&a);
    // The names the PPD gives, by the driver's own rule.
    std::vector<host::PpdOption> ppd;
    if (std::string error; !host::ReadPrinterOptions(pm, 0, host::ReservedMainKeywords(), ppd, error))
        return Fail(kExitFailure, error);
    // Choices are applied in the order given, and the first bad one ends the work.
    for (const auto& choice : choices) {
        // The first '=' separates the sides, so a value may contain another.
        const auto eq = choice.find('=');
        if (eq == std::string::npos) {
            uint64_t code = 0;
            if (!ParseNumber(choice, &code))
                return Fail(kExitUsage, "expected OPTION=VALUE or a code, got '" + DisplayText(choice) + "'");
            // A code is merged bit by bit with what earlier choices set; it adds bits and clears
            // none.
            a |= code;
            continue;
        }
        const std::string optionText = choice.substr(0, eq);
        const std::string valueText = choice.substr(eq + 1);
        // Empty sides are refused before Find sees them, because an empty text begins every name
        // and would be reported as ambiguous.
        if (optionText.empty()) return Fail(kExitUsage, "no option name in '" + DisplayText(choice) + "'");
        if (valueText.empty()) return Fail(kExitUsage, "no value in '" + DisplayText(choice) + "'");
        uint32_t options = 0;
        pm.PM_GetOptionCount(0, &options);
        std::vector<std::string> optionKeywords;
        // Kept in table order, since Find takes the position of a keyword as the option's index.
        for (const host::PpdOption& o : ppd) optionKeywords.push_back(o.keyword);
        const Match option = Find<PM_OptionInfo>(optionText, options, optionKeywords, [&](uint32_t i, PM_OptionInfo* info) {
            return pm.PM_GetOptionInfo(0, i, info);
        });
        // Tested before the plain "no option" message, so that the user sees which names the
        // shortened text could mean.
        if (option.candidates.size() > 1 && !option.found)
            return Fail(kExitUsage, "option '" + DisplayText(optionText) + "' is ambiguous: " +
                                        CandidateList(option.candidates));
        // Checked only after the table had no match, so a real option of that name would be used
        // first.
        if (!option.found && ostrel::EqualIgnoringCase(optionText, host::kDeviceLinkKeyword))
            return Fail(kExitUsage, "the PPD's DeviceLink chooses the VCD that the filter adds, no part of an attribute "
                                    "(see: ostrel41 translate " + DisplayText(valueText) + ")");
        if (!option.found) return Fail(kExitUsage, "no option '" + DisplayText(optionText) + "'");
        uint32_t values = 0;
        pm.PM_GetValueCount(0, option.index, &values);
        std::vector<std::string> valueKeywords;
        // Without PPD choices for this option the keyword list stays empty, and values can still
        // be found by index, name or key.
        if (option.index < ppd.size())
            for (const host::PpdChoice& c : ppd[option.index].choices) valueKeywords.push_back(c.keyword);
        const Match value = Find<PM_ValueInfo>(valueText, values, valueKeywords, [&](uint32_t i, PM_ValueInfo* info) {
            return pm.PM_GetValueInfo(0, option.index, i, info);
        });
        if (value.candidates.size() > 1 && !value.found)
            return Fail(kExitUsage, "value '" + DisplayText(valueText) + "' of option '" + DisplayText(optionText) +
                                        "' is ambiguous: " + CandidateList(value.candidates));
        if (!value.found)
            return Fail(kExitUsage,
                        "option '" + DisplayText(optionText) + "' has no value '" + DisplayText(valueText) + "'");
        // Both indexes come from successful matches and therefore lie below the counts read above.
        pm.PM_AddOptionValueToAttribute(&a, 0, option.index, value.index);
    }
    *attribute = a;
    return kExitOk;
}

// Lists the whole model table of printer 0. Text is printed row by row, while JSON is collected
// and written as one document at the end.
int OptionsCommand(const host::LoadedLibrary& lib, const Options& o, const Args& args) {
    if (!args.empty()) return Fail(kExitUsage, "options takes no arguments");
    const host::ModelFunctions pm(lib);
    // Has to come before the first PM_ call, since a library can load and still lack some of these
    // exports.
    if (!pm.Complete()) return Fail(kExitFailure, lib.path() + " lacks PM_ exports");
    char printer[256] = {};
    // Also serves as the test that the table has a printer 0 at all.
    if (pm.PM_GetPrinterName(0, printer) != PM_OK) return Fail(kExitFailure, "no printer in the model table");
    uint32_t options = 0;
    pm.PM_GetOptionCount(0, &options);
    std::vector<host::PpdOption> ppd;
    if (std::string error; !host::ReadPrinterOptions(pm, 0, host::ReservedMainKeywords(), ppd, error))
        return Fail(kExitFailure, error);
    OutputStream& out = StandardOutput();
    Json list = Json::array();
    if (!o.json) out.Print("%s\n", DisplayText(printer).c_str());
    for (uint32_t i = 0; i < options; ++i) {
        PM_OptionInfo oi{};
        uint32_t values = 0;
        pm.PM_GetOptionInfo(0, i, &oi);
        pm.PM_GetValueCount(0, i, &values);
        const host::PpdOption& keywords = ppd[i];  // one per option, in table order
        Json option = {{"index", i},
                       {"name", JsonText(oi.Name)},
                       {"key", JsonText(oi.Key)},
                       {"ppd", JsonText(keywords.keyword)},
                       {"mask", Hex64(oi.Mask)},
                       {"values", Json::array()}};
        if (!o.json) {
            // An empty key shows as "-" to keep the columns readable; the JSON form keeps it
            // empty.
            out.Print("\n  option %u  %-24s key %-12s PPD %-18s mask %s\n", i, DisplayText(oi.Name).c_str(),
                      oi.Key[0] ? DisplayText(oi.Key).c_str() : "-", keywords.keyword.c_str(), Hex64(oi.Mask).c_str());
        }
        for (uint32_t v = 0; v < values; ++v) {
            PM_ValueInfo vi{};
            uint32_t size = 0;
            pm.PM_GetValueInfo(0, i, v, &vi);
            pm.PM_GetValuePSSize(0, i, v, &size);
            // Relies on the PPD choices standing in the same order as the option's values, one for
            // each.
            const std::string& choice = keywords.choices[v].keyword;
            if (o.json) {
                option["values"].push_back({{"index", v},
                                            {"name", JsonText(vi.Name)},
                                            {"key", JsonText(vi.Key)},
                                            {"ppd", JsonText(choice)},
                                            {"code", Hex64(vi.Code)},
                                            {"postscript_length", size - 1}});
            } else {
                out.Print("    %2u  %-26s key %-16s PPD %-16s code %s  PostScript %3u chars\n", v,
                          DisplayText(vi.Name).c_str(), vi.Key[0] ? DisplayText(vi.Key).c_str() : "-", choice.c_str(),
                          Hex64(vi.Code).c_str(), size - 1);
            }
        }
        list.push_back(std::move(option));
    }
    // Nothing reaches standard output in JSON mode before this, so an earlier Fail can still write
    // its error document there.
    if (o.json) out.Write(JsonLine(Json{{"printer", JsonText(printer)}, {"options", std::move(list)}}) + "\n");
    return kExitOk;
}

// Turns the choices into an attribute with BuildAttribute, then asks the library for that
// attribute's two texts. No choices at all means the cleared attribute.
int HeaderCommand(const host::LoadedLibrary& lib, const Options& o, const Args& args) {
    const host::ModelFunctions pm(lib);
    if (!pm.Complete()) return Fail(kExitFailure, lib.path() + " lacks PM_ exports");
    uint64_t attribute = 0;
    // BuildAttribute has reported its own error, so only the code is passed on.
    if (int r = BuildAttribute(pm, args, &attribute); r != kExitOk) return r;
    uint32_t descSize = 0;
    uint32_t headerSize = 0;
    // The sizes are asked for first because the caller provides the buffers, and both calls must
    // use the same attribute as the fetches below.
    pm.PM_GetAttrDescSize(0, attribute, &descSize);
    pm.PM_GetHeaderSize(0, attribute, &headerSize);
    std::string desc(descSize, '\0');
    std::string header(headerSize, '\0');
    if (pm.PM_GetAttrDesc(0, attribute, desc.data(), descSize) != PM_OK ||
        pm.PM_GetHeader(0, attribute, header.data(), headerSize) != PM_OK)
        return Fail(kExitFailure, "the library could not build the texts");
    // The strings still have the full buffer size; cutting them at the first zero byte keeps
    // padding out of the output and makes header.size() the character count printed below.
    desc.resize(std::strlen(desc.c_str()));
    header.resize(std::strlen(header.c_str()));
    if (o.json) {
        StandardOutput().Write(
            JsonLine(Json{{"attribute", Hex64(attribute)}, {"description", JsonText(desc)}, {"header", JsonText(header)}}) +
            "\n");
    } else {
        StandardOutput().Print("attribute    %s\ndescription  %s\nheader       (%zu characters)\n%s\n",
                               Hex64(attribute).c_str(), DisplayText(desc).c_str(), header.size(),
                               DisplayText(header).c_str());
    }
    return kExitOk;
}
