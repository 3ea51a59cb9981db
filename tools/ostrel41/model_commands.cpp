// options and header: the model table, and an attribute's description and
// PostScript setup header.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "library_api.h"
#include "output.h"

namespace {

// Matches an index, a name or key exactly (letter case ignored), else the
// first name that begins with the text.
template <typename Info, typename Read>
bool Find(const std::string& text, uint32_t count, Read read, uint32_t* out) {
    uint64_t index = 0;
    if (ParseNumber(text, &index)) {
        *out = uint32_t(index);
        return index < count;
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t i = 0; i < count; ++i) {
            Info info{};
            if (read(i, &info) != PM_OK) continue;
            const bool hit = pass == 0 ? (EqualsIgnoringCase(text, info.Name) ||
                                          (info.Key[0] != '\0' && EqualsIgnoringCase(text, info.Key)))
                                       : StartsWithIgnoringCase(info.Name, text);
            if (hit) {
                *out = i;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "ostrel41: %s\n", message.c_str());
    return code;
}

bool ParseNumber(const std::string& text, uint64_t* value) {
    if (text.empty()) return false;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > (hex ? 16u : 19u)) return false;
    uint64_t v = 0;
    for (char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (hex && LowerAscii(c) >= 'a' && LowerAscii(c) <= 'f') d = LowerAscii(c) - 'a' + 10;
        if (d < 0) return false;
        v = v * (hex ? 16 : 10) + uint64_t(d);
    }
    *value = v;
    return true;
}

int BuildAttribute(const ModelApi& pm, const Args& choices, uint64_t* attribute) {
    PM_Attribute a = 0;
    pm.PM_ClearAttribute(&a);
    for (const auto& choice : choices) {
        const auto eq = choice.find('=');
        if (eq == std::string::npos) {
            uint64_t code = 0;
            if (!ParseNumber(choice, &code)) return Fail(kExitUsage, "expected OPTION=VALUE or a code, got '" + choice + "'");
            a |= code;
            continue;
        }
        uint32_t options = 0;
        pm.PM_GetOptionCount(0, &options);
        uint32_t option = 0;
        const std::string optionText = choice.substr(0, eq);
        const std::string valueText = choice.substr(eq + 1);
        if (!Find<PM_OptionInfo>(optionText, options,
                                 [&](uint32_t i, PM_OptionInfo* info) { return pm.PM_GetOptionInfo(0, i, info); },
                                 &option))
            return Fail(kExitUsage, "no option '" + optionText + "'");
        uint32_t values = 0;
        pm.PM_GetValueCount(0, option, &values);
        uint32_t value = 0;
        if (!Find<PM_ValueInfo>(valueText, values,
                                [&](uint32_t i, PM_ValueInfo* info) { return pm.PM_GetValueInfo(0, option, i, info); },
                                &value))
            return Fail(kExitUsage, "option '" + optionText + "' has no value '" + valueText + "'");
        pm.PM_AddOptionValueToAttribute(&a, 0, option, value);
    }
    *attribute = a;
    return kExitOk;
}

int OptionsCommand(const HostLibrary& lib, const Options& o, const Args& args) {
    if (!args.empty()) return Fail(kExitUsage, "options takes no arguments");
    const ModelApi pm(lib);
    if (!pm.Complete()) return Fail(kExitFailure, lib.path() + " lacks PM_ exports");
    char printer[256] = {};
    if (pm.PM_GetPrinterName(0, printer) != PM_OK) return Fail(kExitFailure, "no printer in the model table");
    uint32_t options = 0;
    pm.PM_GetOptionCount(0, &options);
    std::string json = "{\"printer\": " + JsonString(printer) + ", \"options\": [";
    if (!o.json) std::printf("%s\n", printer);
    for (uint32_t i = 0; i < options; ++i) {
        PM_OptionInfo oi{};
        uint32_t values = 0;
        pm.PM_GetOptionInfo(0, i, &oi);
        pm.PM_GetValueCount(0, i, &values);
        if (o.json) {
            json += std::string(i ? ", " : "") + "{\"index\": " + std::to_string(i) + ", \"name\": " + JsonString(oi.Name) +
                    ", \"key\": " + JsonString(oi.Key) + ", \"mask\": \"" + Hex64(oi.Mask) + "\", \"values\": [";
        } else {
            std::printf("\n  option %u  %-24s key %-12s mask %s\n", i, oi.Name, oi.Key[0] ? oi.Key : "-",
                        Hex64(oi.Mask).c_str());
        }
        for (uint32_t v = 0; v < values; ++v) {
            PM_ValueInfo vi{};
            uint32_t size = 0;
            pm.PM_GetValueInfo(0, i, v, &vi);
            pm.PM_GetValuePSSize(0, i, v, &size);
            if (o.json) {
                json += std::string(v ? ", " : "") + "{\"index\": " + std::to_string(v) + ", \"name\": " +
                        JsonString(vi.Name) + ", \"key\": " + JsonString(vi.Key) + ", \"code\": \"" + Hex64(vi.Code) +
                        "\", \"postscript_length\": " + std::to_string(size - 1) + "}";
            } else {
                std::printf("    %2u  %-26s key %-16s code %s  PostScript %3u chars\n", v, vi.Name,
                            vi.Key[0] ? vi.Key : "-", Hex64(vi.Code).c_str(), size - 1);
            }
        }
        if (o.json) json += "]}";
    }
    if (o.json) std::printf("%s]}\n", json.c_str());
    return kExitOk;
}

int HeaderCommand(const HostLibrary& lib, const Options& o, const Args& args) {
    const ModelApi pm(lib);
    if (!pm.Complete()) return Fail(kExitFailure, lib.path() + " lacks PM_ exports");
    uint64_t attribute = 0;
    if (int r = BuildAttribute(pm, args, &attribute); r != kExitOk) return r;
    uint32_t descSize = 0;
    uint32_t headerSize = 0;
    pm.PM_GetAttrDescSize(0, attribute, &descSize);
    pm.PM_GetHeaderSize(0, attribute, &headerSize);
    std::string desc(descSize, '\0');
    std::string header(headerSize, '\0');
    if (pm.PM_GetAttrDesc(0, attribute, desc.data(), descSize) != PM_OK ||
        pm.PM_GetHeader(0, attribute, header.data(), headerSize) != PM_OK)
        return Fail(kExitFailure, "the library could not build the texts");
    desc.resize(std::strlen(desc.c_str()));
    header.resize(std::strlen(header.c_str()));
    if (o.json) {
        std::printf("{\"attribute\": \"%s\", \"description\": %s, \"header\": %s}\n", Hex64(attribute).c_str(),
                    JsonString(desc).c_str(), JsonString(header).c_str());
    } else {
        std::printf("attribute    %s\n", Hex64(attribute).c_str());
        std::printf("description  %s\n", desc.c_str());
        std::printf("header       (%zu characters)\n%s\n", header.size(), header.c_str());
    }
    return kExitOk;
}
