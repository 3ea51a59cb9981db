// profiles and translate: the catalogue of the colour directory, and the VCD
// of a device link, read back through chunk reads as a host reads it.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "library_api.h"
#include "output.h"

namespace {

struct Profile {
    RynPI_ProfileHandle handle = nullptr;
    std::string deviceClass, model, description, path;
    uint64_t attributes = 0;
};

// A signature as its four characters when they are printable, else in hexadecimal.
std::string FourChars(uint32_t sig) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((sig >> shift) & 0xFF);
        if (c < 0x20 || c > 0x7E) {
            char hex[12];
            std::snprintf(hex, sizeof hex, "0x%08X", sig);
            return hex;
        }
        text += c;
    }
    return text;
}

std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Builds the catalogue and reads every entry.
int Catalogue(const InfoApi& api, std::vector<Profile>* out) {
    {
        Progress progress("scanning the colour directory");
        if (api.RynPI_Initialize() != 1) return Fail(kExitFailure, "the catalogue could not be built");
    }
    uint32_t count = 0;
    if (api.RynPI_GetNumProfiles(&count) != 0) return Fail(kExitFailure, "no catalogue");
    for (uint32_t i = 0; i < count; ++i) {
        Profile p;
        uint32_t cls = 0, model = 0;
        char description[260] = {};
        char path[600] = {};
        if (api.RynPI_GetProfileHandle(i, &p.handle) != 0 ||
            api.RynPI_GetProfileValue(p.handle, PV_DEVICE_CLASS, &cls) != 0 ||
            api.RynPI_GetProfileValue(p.handle, PV_MODEL, &model) != 0 ||
            api.RynPI_GetProfileValue(p.handle, PV_ATTRIBUTES, &p.attributes) != 0 ||
            api.RynPI_GetProfileValue(p.handle, PV_DESCRIPTION, description) != 0 ||
            api.RynPI_GetProfileValue(p.handle, PV_PATH, path) != 0)
            return Fail(kExitFailure, "profile " + std::to_string(i) + " could not be read");
        p.deviceClass = FourChars(cls);
        p.model = model == 0 ? "-" : FourChars(model);
        p.description = description;
        p.path = path;
        out->push_back(p);
    }
    return kExitOk;
}

}  // namespace

int ProfilesCommand(const HostLibrary& lib, const Options& o, const Args& args) {
    if (!args.empty()) return Fail(kExitUsage, "profiles takes no arguments");
    const InfoApi api(lib);
    if (!api.Complete()) return Fail(kExitFailure, lib.path() + " is not CLRINFO41");
    std::vector<Profile> profiles;
    if (int r = Catalogue(api, &profiles); r != kExitOk) return r;
    if (o.json) {
        std::string json = "[";
        for (std::size_t i = 0; i < profiles.size(); ++i) {
            const Profile& p = profiles[i];
            json += std::string(i ? ", " : "") + "{\"index\": " + std::to_string(i) + ", \"class\": " +
                    JsonString(p.deviceClass) + ", \"model\": " + JsonString(p.model) + ", \"attributes\": \"" +
                    Hex64(p.attributes) + "\", \"description\": " + JsonString(p.description) +
                    ", \"path\": " + JsonString(p.path) + "}";
        }
        std::printf("%s]\n", json.c_str());
        return kExitOk;
    }
    std::printf("%3s  %-5s %-5s %-18s  %-34s  %s\n", "#", "class", "model", "attributes", "description", "path");
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const Profile& p = profiles[i];
        std::printf("%3zu  %-5s %-5s %-18s  %-34s  %s\n", i, p.deviceClass.c_str(), p.model.c_str(),
                    Hex64(p.attributes).c_str(), p.description.c_str(), p.path.c_str());
    }
    std::printf("%zu profile%s\n", profiles.size(), profiles.size() == 1 ? "" : "s");
    return kExitOk;
}

int TranslateCommand(const HostLibrary& lib, const Options& o, const Args& args) {
    std::string which;
    std::string outputPath;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "-o" || args[i] == "--output") && i + 1 < args.size()) {
            outputPath = args[++i];
        } else if (which.empty()) {
            which = args[i];
        } else {
            return Fail(kExitUsage, "translate takes one PROFILE");
        }
    }
    if (which.empty()) return Fail(kExitUsage, "usage: translate PROFILE [-o FILE|-]");
    const InfoApi api(lib);
    if (!api.Complete()) return Fail(kExitFailure, lib.path() + " is not CLRINFO41");
    std::vector<Profile> profiles;
    if (int r = Catalogue(api, &profiles); r != kExitOk) return r;

    // The profile by index, by full path or by file name.
    const Profile* chosen = nullptr;
    uint64_t index = 0;
    if (ParseNumber(which, &index)) {
        if (index < profiles.size()) chosen = &profiles[index];
    } else {
        for (const Profile& p : profiles) {
            if (EqualsIgnoringCase(p.path, which) || EqualsIgnoringCase(FileNameOf(p.path), which)) {
                chosen = &p;
                break;
            }
        }
    }
    if (chosen == nullptr) return Fail(kExitUsage, "no catalogued profile '" + which + "' (see: ostrel41 profiles)");
    if (chosen->deviceClass != "link") return Fail(kExitFailure, chosen->path + " is not a device link");

    RynPI_VcdHandle vcd = nullptr;
    {
        Progress progress("translating " + FileNameOf(chosen->path));
        vcd = api.RynPI_TranslateDLP(chosen->handle);
    }
    if (vcd == nullptr)
        return Fail(kExitFailure, "the translation failed; CLRINFO41_DEBUG_LOG=- shows the library's trace");

    // Read the text back in chunks, as a host does.
    std::FILE* out = nullptr;
    if (outputPath == "-") {
        out = stdout;
    } else if (!outputPath.empty()) {
        out = std::fopen(outputPath.c_str(), "wb");
        if (out == nullptr) return Fail(kExitFailure, "cannot write " + outputPath);
    }
    uint64_t total = 0;
    {
        Progress progress("reading the VCD");
        std::vector<char> chunk(65536);
        for (uint32_t got; (got = api.RynPI_GetVcdChunk(vcd, chunk.data(), uint32_t(chunk.size()), uint32_t(total))) != 0;) {
            if (out != nullptr && std::fwrite(chunk.data(), 1, got, out) != got) break;
            total += got;
            progress.SetBytes(total);
        }
    }
    if (out != nullptr && out != stdout && std::fclose(out) != 0) return Fail(kExitFailure, "cannot write " + outputPath);
    if (out == stdout) return kExitOk;

    // The VCD lies beside the profile, its extension replaced by .VCD.
    const std::string name = FileNameOf(chosen->path);
    const auto dot = name.rfind('.');
    const std::string vcdPath =
        chosen->path.substr(0, chosen->path.size() - name.size()) + name.substr(0, dot) + ".VCD";
    if (o.json) {
        std::printf("{\"profile\": %s, \"vcd\": %s, \"bytes\": %" PRIu64 "%s}\n", JsonString(chosen->path).c_str(),
                    JsonString(vcdPath).c_str(), total,
                    outputPath.empty() ? "" : (", \"output\": " + JsonString(outputPath)).c_str());
    } else {
        std::printf("profile  %s\nVCD      %s\nsize     %" PRIu64 " bytes, read back in chunks\n", chosen->path.c_str(),
                    vcdPath.c_str(), total);
        if (!outputPath.empty()) std::printf("written  %s\n", outputPath.c_str());
    }
    return kExitOk;
}
