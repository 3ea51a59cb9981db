// printer, strings and icm: printer queries by request name, the display
// strings, and host colour management.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <vector>

#include "commands.h"
#include "library_api.h"
#include "output.h"

namespace {

enum class Argument { kNone, kIndex, kAttribute, kDevice };
enum class Answer { kNumber, kTag, kText };

struct Request {
    const char* name;
    uint32_t code;
    Argument argument;
    Answer answer;
};

constexpr Request kRequests[] = {
    {"model-tag", PV_MODEL_TAG, Argument::kNone, Answer::kTag},
    {"family-count", PV_FAMILY_COUNT, Argument::kNone, Answer::kNumber},
    {"family-tag", PV_FAMILY_TAG, Argument::kIndex, Answer::kTag},
    {"color-count", PV_COLOR_COUNT, Argument::kNone, Answer::kNumber},
    {"color-name", PV_COLOR_NAME, Argument::kIndex, Answer::kText},
    {"icm-profile", PV_ICM_PROFILE, Argument::kDevice, Answer::kText},
    {"media-count", PV_MEDIA_COUNT, Argument::kNone, Answer::kNumber},
    {"media-name", PV_MEDIA_NAME, Argument::kIndex, Answer::kText},
    {"media-name-of", PV_MEDIA_NAME_OF_ATTR, Argument::kAttribute, Answer::kText},
    {"media-key-of", PV_MEDIA_KEY_OF_ATTR, Argument::kAttribute, Answer::kText},
    {"media-option-key", PV_MEDIA_OPTION_KEY, Argument::kNone, Answer::kText},
    {"mode-count", PV_MODE_COUNT, Argument::kNone, Answer::kNumber},
    {"mode-name", PV_MODE_NAME, Argument::kIndex, Answer::kText},
    {"mode-name-of", PV_MODE_NAME_OF_ATTR, Argument::kAttribute, Answer::kText},
    {"mode-key-of", PV_MODE_KEY_OF_ATTR, Argument::kAttribute, Answer::kText},
    {"mode-option-key", PV_MODE_OPTION_KEY, Argument::kNone, Answer::kText},
    {"header-size", PV_HEADER_SIZE, Argument::kAttribute, Answer::kNumber},
    {"header", PV_HEADER, Argument::kAttribute, Answer::kText},
};

std::string RequestNames() {
    std::string names;
    for (const Request& r : kRequests) names += std::string(names.empty() ? "" : ", ") + r.name;
    return names;
}

}  // namespace

int PrinterCommand(const HostLibrary& lib, const Options& o, const Args& args) {
    if (args.empty()) return Fail(kExitUsage, "usage: printer REQUEST [ARGUMENT...]; requests: " + RequestNames());
    const InfoApi api(lib);
    const ModelApi pm(lib);
    if (!api.Complete() || !pm.Complete()) return Fail(kExitFailure, lib.path() + " is not CLRINFO41");

    Request request{"", 0, Argument::kIndex, Answer::kNumber};
    uint64_t code = 0;
    bool known = false;
    for (const Request& r : kRequests) {
        if (args[0] == r.name) {
            request = r;
            known = true;
        }
    }
    if (!known) {
        // A request code given as a number: its argument is taken as a number too.
        if (!ParseNumber(args[0], &code)) return Fail(kExitUsage, "unknown request '" + args[0] + "'; requests: " + RequestNames());
        request.code = uint32_t(code);
    }
    const Args rest(args.begin() + 1, args.end());

    uintptr_t argument = 0;
    uint64_t attribute = 0;
    char text[1024] = {};
    switch (request.argument) {
        case Argument::kNone: break;
        case Argument::kIndex: {
            uint64_t index = 0;
            if (rest.size() == 1 && !ParseNumber(rest[0], &index)) return Fail(kExitUsage, "expected an index");
            if (rest.size() > 1) return Fail(kExitUsage, "expected one index");
            argument = uintptr_t(index);
            break;
        }
        case Argument::kAttribute:
            if (int r = BuildAttribute(pm, rest, &attribute); r != kExitOk) return r;
            argument = reinterpret_cast<uintptr_t>(&attribute);
            break;
        case Argument::kDevice:
            if (rest.size() != 1 || rest[0].size() >= sizeof text) return Fail(kExitUsage, "expected a device name");
            std::strcpy(text, rest[0].c_str());
            argument = sizeof text;
            break;
    }

    uint32_t number = 0;
    void* output = request.answer == Answer::kText ? static_cast<void*>(text) : static_cast<void*>(&number);
    const int32_t result = api.RynPI_GetPrinterValue(o.printer.c_str(), request.code, argument, output);
    if (result != 0) {
        if (o.json) std::printf("{\"request\": %u, \"result\": %d}\n", request.code, result);
        return Fail(kExitFailure, "request " + std::to_string(request.code) + " gave result " + std::to_string(result));
    }
    std::string value;
    if (request.answer == Answer::kText) {
        value = text;
    } else if (request.answer == Answer::kTag) {
        value.assign(reinterpret_cast<const char*>(&number), 4);
    } else {
        value = std::to_string(number);
    }
    if (o.json) {
        std::printf("{\"request\": %u, \"result\": 0, \"value\": %s}\n", request.code,
                    request.answer == Answer::kNumber ? value.c_str() : JsonString(value).c_str());
    } else {
        std::printf("%s\n", value.c_str());
    }
    return kExitOk;
}

namespace {

struct DisplayString {
    uint32_t id;
    std::string text;
};

// The library's display strings: on Windows its string-table resource, loaded
// by identifier as any host does; elsewhere the table it exports.
std::vector<DisplayString> LoadDisplayStrings(const HostLibrary& lib) {
    std::vector<DisplayString> strings;
#if defined(_WIN32)
    char buffer[512];
    for (uint32_t id = 0; id <= 0xFFFF; ++id) {
        const int n = LoadStringA(static_cast<HMODULE>(lib.handle()), id, buffer, sizeof buffer);
        if (n > 0) strings.push_back({id, std::string(buffer, std::size_t(n))});
    }
#else
    if (const auto* table = static_cast<const RynPI_StringTable*>(lib.Find("CLRINFO41_StringTable"))) {
        for (uint32_t k = 0; k < table->Count; ++k) strings.push_back({table->Entries[k].Id, table->Entries[k].Text});
    }
#endif
    return strings;
}

}  // namespace

int StringsCommand(const HostLibrary& lib, const Options& o, const Args& args) {
    if (!args.empty()) return Fail(kExitUsage, "strings takes no arguments");
    const std::vector<DisplayString> strings = LoadDisplayStrings(lib);
    if (strings.empty()) return Fail(kExitFailure, lib.path() + " carries no display strings");
    std::string json = "[";
    for (std::size_t k = 0; k < strings.size(); ++k) {
        const DisplayString& e = strings[k];
        if (o.json) {
            json += std::string(k ? ", " : "") + "{\"id\": " + std::to_string(e.id) + ", \"text\": " + JsonString(e.text) + "}";
        } else {
            std::printf("%6u  %s\n", e.id, e.text.c_str());
        }
    }
    if (o.json) std::printf("%s]\n", json.c_str());
    return kExitOk;
}

int IcmCommand(const HostLibrary& lib, const Options& o, const Args& args) {
    if (args.size() != 2) return Fail(kExitUsage, "usage: icm disable|enable|restore DEVICE");
    const InfoApi api(lib);
    if (!api.Complete()) return Fail(kExitFailure, lib.path() + " is not CLRINFO41");
    decltype(::RynPI_DisableHostIcm)* action = nullptr;
    if (args[0] == "disable") action = api.RynPI_DisableHostIcm;
    if (args[0] == "enable") action = api.RynPI_EnableHostIcm;
    if (args[0] == "restore") action = api.RynPI_RestoreHostIcm;
    if (action == nullptr) return Fail(kExitUsage, "icm takes disable, enable or restore, not '" + args[0] + "'");
    const bool ok = action(args[1].c_str()) == 1;
    if (o.json) {
        std::printf("{\"action\": %s, \"device\": %s, \"ok\": %s}\n", JsonString(args[0]).c_str(),
                    JsonString(args[1]).c_str(), ok ? "true" : "false");
    } else if (ok) {
        std::printf("%s: ICM %s\n", args[1].c_str(),
                    args[0] == "disable" ? "off" : args[0] == "enable" ? "on" : "mode restored");
    }
    return ok ? kExitOk : Fail(kExitFailure, "ICM " + args[0] + " failed for '" + args[1] + "'");
}
