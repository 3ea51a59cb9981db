/*
 * Derives the colour directory, the catalogue's name test and the VCD names from the library's
 * macros by string work. The pattern table is shared by three functions and its order matters: it
 * sets the wording of the list and the default extension.
 */
#include "library_names.h"

#include <cstdio>
#include <iterator>

#include "clrinfo41.h"
#include "common/ascii.h"
#include "common/vcd_name.h"

namespace host {

namespace {

constexpr const char* kPatterns[] = {RYNPI_CATALOGUE_PATTERNS};

}  // namespace

std::string ColourDirectoryText(const std::string& windowsDirectory) {
    return windowsDirectory + RYNPI_COLOR_SUBDIR;
}

std::string ColourSubdirectoryPath() {
    std::string path = RYNPI_COLOR_SUBDIR;
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    // Drops the first and last characters, so the macro must begin and end with a separator.
    return path.substr(1, path.size() - 2);
}

bool HasCatalogueExtension(std::string_view fileName) {
    for (std::string_view pattern : kPatterns) {
        const std::string_view extension = pattern.substr(1);  // without the '*'
        // Strictly longer, so a name that is nothing but an extension, such as ".icc", does not
        // count.
        if (fileName.size() > extension.size() &&
            ostrel::EqualIgnoringCase(fileName.substr(fileName.size() - extension.size()), extension))
            return true;
    }
    return false;
}

std::string CataloguePatternsText() {
    std::string text;
    const std::size_t count = std::size(kPatterns);
    // With three patterns the separators are none, then ", ", then " or ".
    for (std::size_t i = 0; i < count; ++i) text += std::string(i == 0 ? "" : i + 1 < count ? ", " : " or ") + kPatterns[i];
    return text;
}

const char* DefaultCatalogueExtension() { return kPatterns[1] + 1; }

std::string VcdPathOf(std::string_view path) {
    const std::size_t slash = path.find_last_of("\\/");
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view name = path.substr(nameStart);
    return std::string(path.substr(0, nameStart + ostrel::VcdStemLength(name.data(), name.size()))) +
           RYNPI_VCD_EXTENSION;
}

std::string TemporaryVcdName(uint32_t number) {
    char name[32];
    // The cast makes the variadic argument an unsigned int whatever type uint32_t is.
    std::snprintf(name, sizeof name, RYNPI_VCD_TEMPORARY_FORMAT, unsigned(number));
    return name;
}

}  // namespace host
