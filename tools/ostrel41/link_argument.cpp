/*
 * Turns what the user typed for a device link into a file path, trying the cheapest reading first.
 * ResolveLinkArgument takes the argument as a path, then as a file in the colour directory, and
 * only then scans that directory for device links and lets FindLinkByName choose among their
 * names. Only an ambiguous name is an error; with no match the argument is passed back unchanged.
 */
#include "link_argument.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "commands.h"
#include "common/ascii.h"
#include "icc_inspection.h"
#include "output.h"
#include "paths.h"
#include "ppd_keywords.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kClassLink = 0x6C696E6B;  // 'link'

}  // namespace

int FindLinkByName(const std::vector<std::string>& linkFileNames, const std::string& name, std::size_t* index) {
    std::size_t found = 0;
    switch (host::FindLink(linkFileNames, name, &found)) {
        case host::LinkMatch::kFound:
            *index = found;
            return kExitOk;
        case host::LinkMatch::kUnknown:
            return kExitOk;
        case host::LinkMatch::kAmbiguous:
            break;
    }
    std::vector<std::string> matching;
    for (const std::string& file : linkFileNames) {
        // With name press, both Press.icc and PRESS.icm are listed, since extension and letter
        // case are left out of the comparison.
        if (ostrel::EqualIgnoringCase(std::string(host::WithoutExtension(file)), name)) matching.push_back(file);
    }
    std::sort(matching.begin(), matching.end());  // the same message whatever the catalogue's order
    std::string files;
    for (const std::string& file : matching) files += std::string(files.empty() ? "" : ", ") + "'" + DisplayText(file) + "'";
    return Fail(kExitUsage, "'" + DisplayText(name) + "' names more than one device link: " + files +
                                " (give the whole file name)");
}

int ResolveLinkArgument(const std::string& argument, std::string* path) {
    *path = argument;
    std::error_code ec;
    // A separator marks the argument as a path even if no such file exists, so ./press is not
    // looked up by name.
    if (fs::exists(argument, ec) || argument.find_first_of("/\\") != std::string::npos) return kExitOk;
    const std::string directory = ColourDirectory();
    if (const std::string inColour = (fs::path(directory) / argument).string(); fs::exists(inColour, ec)) {
        *path = PlatformPath(inColour);
        return kExitOk;
    }
    // The device links of the colour directory, as its catalogue takes them.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory, ec)) {
        const std::string name = entry.path().filename().string();
        std::error_code kind;
        // The extension is tested first, so that headers are read only from likely files.
        if (!entry.is_regular_file(kind) || !HasCatalogueExtension(name)) continue;
        inspection::FileSource source(entry.path().string());
        const inspection::HeaderVerdict verdict = inspection::JudgeHeader(source);
        if (verdict.accepted && verdict.deviceClass == kClassLink) names.push_back(name);
    }
    // One past the last name stands for no match, because FindLinkByName returns kExitOk then too:
    // with three names, index stays 3 and *path keeps the argument.
    std::size_t index = names.size();
    if (int r = FindLinkByName(names, argument, &index); r != kExitOk) return r;
    if (index < names.size()) *path = (fs::path(directory) / names[index]).string();
    return kExitOk;
}
