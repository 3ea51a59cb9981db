// ostrel41: a command-line host for the Ostrel 4100 printer libraries. It
// loads a library at run time, exactly as a printer driver's host does, and
// calls its exports.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clrinfo41.h"
#include "host_library.h"
#include "modeldb41.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: ostrel41 [--library modeldb41|clrinfo41|PATH] COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  options                  print the printer's options and values\n"
    "  header [OPTION=VALUE...] build an attribute code from chosen values and print\n"
    "                           its description and PostScript setup header\n"
    "  strings                  print CLRINFO41's display strings\n"
    "\n"
    "OPTION and VALUE are an index, a name or a key (letter case ignored), for example\n"
    "  ostrel41 header media=Paper OutputMode=Standard \"Color Correction=1\"\n"
    "\n"
    "The library defaults to modeldb41 (English edition); clrinfo41 answers from the\n"
    "Italian edition.\n";

// The PM_ exports the tool uses, resolved by name.
struct ModelApi {
    explicit ModelApi(const HostLibrary& lib)
        : GetPrinterName(lib.Get<decltype(::PM_GetPrinterName)>("PM_GetPrinterName")),
          GetOptionCount(lib.Get<decltype(::PM_GetOptionCount)>("PM_GetOptionCount")),
          GetOptionInfo(lib.Get<decltype(::PM_GetOptionInfo)>("PM_GetOptionInfo")),
          GetValueCount(lib.Get<decltype(::PM_GetValueCount)>("PM_GetValueCount")),
          GetValueInfo(lib.Get<decltype(::PM_GetValueInfo)>("PM_GetValueInfo")),
          GetValuePSSize(lib.Get<decltype(::PM_GetValuePSSize)>("PM_GetValuePSSize")),
          ClearAttribute(lib.Get<decltype(::PM_ClearAttribute)>("PM_ClearAttribute")),
          AddOptionValueToAttribute(
              lib.Get<decltype(::PM_AddOptionValueToAttribute)>("PM_AddOptionValueToAttribute")),
          GetAttrDescSize(lib.Get<decltype(::PM_GetAttrDescSize)>("PM_GetAttrDescSize")),
          GetAttrDesc(lib.Get<decltype(::PM_GetAttrDesc)>("PM_GetAttrDesc")),
          GetHeaderSize(lib.Get<decltype(::PM_GetHeaderSize)>("PM_GetHeaderSize")),
          GetHeader(lib.Get<decltype(::PM_GetHeader)>("PM_GetHeader")) {}

    bool Complete() const {
        return GetPrinterName && GetOptionCount && GetOptionInfo && GetValueCount && GetValueInfo &&
               GetValuePSSize && ClearAttribute && AddOptionValueToAttribute && GetAttrDescSize && GetAttrDesc &&
               GetHeaderSize && GetHeader;
    }

    decltype(::PM_GetPrinterName)* GetPrinterName;
    decltype(::PM_GetOptionCount)* GetOptionCount;
    decltype(::PM_GetOptionInfo)* GetOptionInfo;
    decltype(::PM_GetValueCount)* GetValueCount;
    decltype(::PM_GetValueInfo)* GetValueInfo;
    decltype(::PM_GetValuePSSize)* GetValuePSSize;
    decltype(::PM_ClearAttribute)* ClearAttribute;
    decltype(::PM_AddOptionValueToAttribute)* AddOptionValueToAttribute;
    decltype(::PM_GetAttrDescSize)* GetAttrDescSize;
    decltype(::PM_GetAttrDesc)* GetAttrDesc;
    decltype(::PM_GetHeaderSize)* GetHeaderSize;
    decltype(::PM_GetHeader)* GetHeader;
};

bool EqualsIgnoringCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool StartsWithIgnoringCase(const char* text, const std::string& prefix) {
    return std::strlen(text) >= prefix.size() && EqualsIgnoringCase(prefix, std::string(text, prefix.size()).c_str());
}

// Matches a name or key exactly (letter case ignored), else the first name
// that begins with the text.
template <typename Info, typename Read>
bool FindByText(const std::string& text, uint32_t count, Read read, uint32_t* out) {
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

bool ParseIndex(const std::string& text, uint32_t* out) {
    if (text.empty() || text.size() > 9) return false;
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint32_t(c - '0');
    }
    *out = v;
    return true;
}

// Finds an option by index, name or key.
bool FindOption(const ModelApi& pm, const std::string& text, uint32_t* option) {
    uint32_t count = 0;
    pm.GetOptionCount(0, &count);
    if (ParseIndex(text, option)) return *option < count;
    const auto read = [&](uint32_t i, PM_OptionInfo* info) { return pm.GetOptionInfo(0, i, info); };
    return FindByText<PM_OptionInfo>(text, count, read, option);
}

// Finds a value of an option by index, name or key.
bool FindValue(const ModelApi& pm, uint32_t option, const std::string& text, uint32_t* value) {
    uint32_t count = 0;
    pm.GetValueCount(0, option, &count);
    if (ParseIndex(text, value)) return *value < count;
    const auto read = [&](uint32_t i, PM_ValueInfo* info) { return pm.GetValueInfo(0, option, i, info); };
    return FindByText<PM_ValueInfo>(text, count, read, value);
}

int PrintStrings(const HostLibrary& lib) {
    const auto* table = static_cast<const RynPI_StringTable*>(lib.Find("CLRINFO41_StringTable"));
    if (table == nullptr) {
        std::fprintf(stderr, "ostrel41: %s carries no display strings\n", lib.path().c_str());
        return kExitFailure;
    }
    for (uint32_t k = 0; k < table->Count; ++k) std::printf("%6u  %s\n", table->Entries[k].Id, table->Entries[k].Text);
    return kExitOk;
}

int PrintOptions(const ModelApi& pm) {
    char printer[256] = {};
    if (pm.GetPrinterName(0, printer) != PM_OK) return kExitFailure;
    std::printf("%s\n", printer);
    uint32_t options = 0;
    pm.GetOptionCount(0, &options);
    for (uint32_t o = 0; o < options; ++o) {
        PM_OptionInfo oi{};
        uint32_t values = 0;
        pm.GetOptionInfo(0, o, &oi);
        pm.GetValueCount(0, o, &values);
        std::printf("\n  option %u  %-24s key %-12s mask 0x%016" PRIX64 "\n", o, oi.Name,
                    oi.Key[0] ? oi.Key : "-", oi.Mask);
        for (uint32_t v = 0; v < values; ++v) {
            PM_ValueInfo vi{};
            uint32_t size = 0;
            pm.GetValueInfo(0, o, v, &vi);
            pm.GetValuePSSize(0, o, v, &size);
            std::printf("    %2u  %-26s key %-16s code 0x%016" PRIX64 "  PostScript %3u chars\n", v, vi.Name,
                        vi.Key[0] ? vi.Key : "-", vi.Code, size - 1);
        }
    }
    return kExitOk;
}

int PrintHeader(const ModelApi& pm, const std::vector<std::string>& choices) {
    PM_Attribute attribute = 0;
    pm.ClearAttribute(&attribute);
    for (const auto& choice : choices) {
        const auto eq = choice.find('=');
        uint32_t option = 0;
        uint32_t value = 0;
        if (eq == std::string::npos) {
            std::fprintf(stderr, "ostrel41: expected OPTION=VALUE, got '%s'\n", choice.c_str());
            return kExitUsage;
        }
        if (!FindOption(pm, choice.substr(0, eq), &option)) {
            std::fprintf(stderr, "ostrel41: no option '%s'\n", choice.substr(0, eq).c_str());
            return kExitUsage;
        }
        if (!FindValue(pm, option, choice.substr(eq + 1), &value)) {
            std::fprintf(stderr, "ostrel41: option %u has no value '%s'\n", option, choice.substr(eq + 1).c_str());
            return kExitUsage;
        }
        pm.AddOptionValueToAttribute(&attribute, 0, option, value);
    }

    uint32_t descSize = 0;
    uint32_t headerSize = 0;
    pm.GetAttrDescSize(0, attribute, &descSize);
    pm.GetHeaderSize(0, attribute, &headerSize);
    std::string desc(descSize, '\0');
    std::string header(headerSize, '\0');
    if (pm.GetAttrDesc(0, attribute, desc.data(), descSize) != PM_OK ||
        pm.GetHeader(0, attribute, header.data(), headerSize) != PM_OK) {
        std::fprintf(stderr, "ostrel41: the library could not build the texts\n");
        return kExitFailure;
    }
    std::printf("attribute    0x%016" PRIX64 "\n", attribute);
    std::printf("description  %s\n", desc.c_str());
    std::printf("header       (%u characters)\n%s\n", headerSize - 1, header.c_str());
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    std::string library;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
        if (a == "--library" && i + 1 < argc) {
            library = argv[++i];
        } else if (a.rfind("--library=", 0) == 0) {
            library = a.substr(10);
        } else {
            args.push_back(a);
        }
    }
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }

    const std::string command = args[0];
    if (library.empty()) library = command == "strings" ? "clrinfo41" : "modeldb41";
    std::string error;
    HostLibrary lib = HostLibrary::Open(library, error);
    if (!error.empty()) {
        std::fprintf(stderr, "ostrel41: %s\n", error.c_str());
        return kExitFailure;
    }
    if (command == "strings") return PrintStrings(lib);
    const ModelApi pm(lib);
    if (!pm.Complete()) {
        std::fprintf(stderr, "ostrel41: %s lacks PM_ exports\n", lib.path().c_str());
        return kExitFailure;
    }

    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "options") return PrintOptions(pm);
    if (command == "header") return PrintHeader(pm, rest);
    std::fprintf(stderr, "ostrel41: unknown command '%s'\n\n%s", command.c_str(), kUsage);
    return kExitUsage;
}
