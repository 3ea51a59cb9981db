#include "device_links.h"

#include <algorithm>
#include <cstring>

#include "ppd_keywords.h"

namespace ostrel41cups {
namespace {

constexpr uint32_t kClassLink = 0x6C696E6B;  // 'link'
// PV_DESCRIPTION writes at most this many bytes; PV_PATH at most PV_PATH_SIZE.
constexpr std::size_t kDescriptionSize = 260;

bool IsChoiceCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

bool IsValidChoice(std::string_view name) {
    return !name.empty() && name.size() <= kMaxKeywordLength && std::all_of(name.begin(), name.end(), IsChoiceCharacter) &&
           !EqualIgnoringCase(name, kNoLinkChoice);
}

template <std::size_t kSize>
std::string ProfileText(const host::ColourFunctions& library, RynPI_ProfileHandle handle, uint32_t request) {
    char text[kSize + 1] = {};  // one more, always a terminator
    if (library.RynPI_GetProfileValue(handle, request, text) != PM_OK) return {};
    return std::string(text, strnlen(text, kSize));
}

}  // namespace

bool ReadDeviceLinks(const host::ColourFunctions& library, std::vector<CataloguedLink>& links, std::string& error) {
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
        if (deviceClass != kClassLink) continue;
        const std::string path = ProfileText<PV_PATH_SIZE>(library, handle, PV_PATH);
        const std::size_t slash = path.find_last_of("\\/");
        links.push_back({handle, slash == std::string::npos ? path : path.substr(slash + 1),
                         ProfileText<kDescriptionSize>(library, handle, PV_DESCRIPTION)});
    }
    return true;
}

std::string_view WithoutExtension(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
}

std::vector<std::string> LinkChoices(const std::vector<CataloguedLink>& links) {
    std::vector<std::string> choices;
    for (const CataloguedLink& link : links) {
        const std::string_view stem = WithoutExtension(link.fileName);
        const auto sharesStem = [&](const CataloguedLink& other) {
            return &other != &link && EqualIgnoringCase(WithoutExtension(other.fileName), stem);
        };
        const bool unique = std::none_of(links.begin(), links.end(), sharesStem);
        if (unique && IsValidChoice(stem))
            choices.emplace_back(stem);
        else if (IsValidChoice(link.fileName))
            choices.push_back(link.fileName);
        else
            choices.emplace_back();
    }
    return choices;
}

LinkMatch FindLink(const std::vector<CataloguedLink>& links, std::string_view choice, std::size_t* index) {
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (EqualIgnoringCase(links[i].fileName, choice)) {
            *index = i;
            return LinkMatch::kFound;
        }
    }
    std::size_t matches = 0;
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (!EqualIgnoringCase(WithoutExtension(links[i].fileName), choice)) continue;
        *index = i;
        ++matches;
    }
    if (matches == 0) return LinkMatch::kUnknown;
    return matches == 1 ? LinkMatch::kFound : LinkMatch::kAmbiguous;
}

}  // namespace ostrel41cups
