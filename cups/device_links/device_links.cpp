/*
 * Collects the link-class profiles from the library's catalogue, decides whether one link's file
 * holds a table that can be translated, and turns links into choice names and back. The file check
 * has two stages, the host's judgement of the header and then the ICC reader's look at the table;
 * the stage that refuses supplies the reason.
 */
#include "device_links.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/check_words.h"
#include "icc_file.h"
#include "platform/posix/path_resolution.h"

namespace ostrel41cups {
namespace {

template <std::size_t kSize>
std::string ProfileText(const host::ColourFunctions& library, RynPI_ProfileHandle handle, uint32_t request) {
    char text[kSize + 1] = {};  // one more, always a terminator
    if (library.RynPI_GetProfileValue(handle, request, text) != PM_OK) return {};
    // A value that fills all kSize bytes is kept whole; a shorter one ends at its first zero byte.
    return std::string(text, strnlen(text, kSize));
}

}  // namespace

bool IsTranslatable(const CataloguedLink& link, std::string& why) {
    // The path as the library's stand-in opens it.
    char onDisk[platform::posix::kPathMax];
    if (!platform::posix::ResolvePath(link.path.c_str(), onDisk, platform::posix::DiskView())) {
        why = "its path is too long";
        return false;
    }
    host::IccFile source{std::string(onDisk)};
    // The catalogue's header, then the translation's own reading of the table.
    const host::HeaderVerdict verdict = host::JudgeHeader(source);
    if (!verdict.accepted) {
        why = verdict.reason;
        return false;
    }
    host::LinkReasons events;
    const auto reader = std::make_unique<icc::LinkReader>(source, events);  // two table buffers: not on the stack
    icc::Lut16Info info;
    // The search for the table starts at the header position the verdict gave, and a failed Locate
    // keeps ReadInfo from running.
    if (reader->Locate(verdict.headerAt) && reader->ReadInfo(&info)) return true;
    why = events.reason;
    return false;
}

bool ReadDeviceLinks(const host::ColourFunctions& library, std::vector<CataloguedLink>& links, std::string& error) {
    // Cleared before anything can fail, so a false return leaves an empty list and no stale
    // handles.
    links.clear();
    uint32_t count = 0;
    if (!library.RynPI_Initialize() || library.RynPI_GetNumProfiles(&count) != PM_OK) {
        error = "the colour directory's catalogue could not be built";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        RynPI_ProfileHandle handle = nullptr;
        uint32_t deviceClass = 0;
        if (library.RynPI_GetProfileHandle(i, &handle) != PM_OK) continue;
        if (library.RynPI_GetProfileValue(handle, PV_DEVICE_CLASS, &deviceClass) != PM_OK) continue;
        if (deviceClass != ostrel::kIccLink) continue;
        const std::string path = ProfileText<PV_PATH_SIZE>(library, handle, PV_PATH);
        const std::size_t slash = path.find_last_of("\\/");
        // Four of the five members are given, so translatable starts out true; no link file is
        // opened here.
        links.push_back({handle, slash == std::string::npos ? path : path.substr(slash + 1),
                         ProfileText<PV_DESCRIPTION_SIZE>(library, handle, PV_DESCRIPTION), path});
    }
    return true;
}

namespace {

std::vector<std::string> FileNames(const std::vector<CataloguedLink>& links) {
    std::vector<std::string> names;
    for (const CataloguedLink& link : links) names.push_back(link.fileName);
    return names;
}

}  // namespace

std::vector<std::string> LinkChoices(const std::vector<CataloguedLink>& links) {
    return host::LinkChoices(FileNames(links));
}

// FileNames keeps the order of links, so an index into the names is also one into links.
LinkMatch FindLink(const std::vector<CataloguedLink>& links, std::string_view choice, std::size_t* index) {
    return host::FindLink(FileNames(links), choice, index);
}

}  // namespace ostrel41cups
