#include "device_links.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ostrel41cups {
namespace {

using host::EqualIgnoringCase;

constexpr uint32_t kClassLink = 0x6C696E6B;  // 'link'
// PV_DESCRIPTION writes at most this many bytes; PV_PATH at most PV_PATH_SIZE.
constexpr std::size_t kDescriptionSize = 260;

template <std::size_t kSize>
std::string ProfileText(const host::ColourFunctions& library, RynPI_ProfileHandle handle, uint32_t request) {
    char text[kSize + 1] = {};  // one more, always a terminator
    if (library.RynPI_GetProfileValue(handle, request, text) != PM_OK) return {};
    return std::string(text, strnlen(text, kSize));
}

// What the library reads of a device link, and how (the catalogue and the
// translation of CLRINFO41 read the same way).
constexpr uint32_t kIccHeaderSize = 128;
constexpr uint32_t kPrefixSize = 128;          // a block that may stand before the header
constexpr uint32_t kHeaderBlockSize = 1024;    // read from the header on: it must hold the tag table's entry
constexpr uint32_t kVersionAt = 8, kClassAt = 12, kLinkOutputSpaceAt = 20, kMagicAt = 36;
constexpr uint32_t kTagCountAt = 128, kTagTableAt = 132, kTagEntrySize = 12;
constexpr uint32_t kClassPrinter = 0x70727472;  // 'prtr'
constexpr uint32_t kMagic = 0x61637370;         // 'acsp'
constexpr uint32_t kTagA2B0 = 0x41324230;       // 'A2B0'
constexpr uint32_t kTypeLut16 = 0x6D667432;     // 'mft2'
constexpr uint32_t kLut16HeaderSize = 52;
constexpr uint32_t kLut16ChannelsAt = 8, kLut16EntriesAt = 48;
constexpr uint32_t kMaxChannels = 15, kMaxEntries = 4096;
constexpr uint64_t kLargestPosition = 0x7FFFFFFF;  // the library's file positions are 31 bits

uint32_t BigEndian32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint32_t BigEndian16(const unsigned char* p) { return uint32_t(p[0]) << 8 | uint32_t(p[1]); }

// The library's path as this system opens it: '\' is a separator, and a
// component missing as spelled is the folder's entry of that name in another
// letter case, as the library finds it.
std::string HostPath(const std::string& libraryPath) {
    std::string out = !libraryPath.empty() && (libraryPath[0] == '\\' || libraryPath[0] == '/') ? "" : ".";
    std::size_t i = 0;
    while (i < libraryPath.size()) {
        while (i < libraryPath.size() && (libraryPath[i] == '\\' || libraryPath[i] == '/')) ++i;
        const std::size_t end = std::min(libraryPath.find_first_of("\\/", i), libraryPath.size());
        if (end == i) break;
        std::string component = libraryPath.substr(i, end - i);
        struct stat st;
        if (lstat((out + "/" + component).c_str(), &st) != 0) {
            if (DIR* dir = opendir(out.empty() ? "/" : out.c_str())) {
                while (const dirent* entry = readdir(dir)) {
                    if (EqualIgnoringCase(entry->d_name, component)) {
                        component = entry->d_name;
                        break;
                    }
                }
                closedir(dir);
            }
        }
        out += "/" + component;
        i = end;
    }
    return out;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Up to count bytes at position; how many were read.
std::size_t ReadAt(std::FILE* f, uint64_t position, unsigned char* out, std::size_t count) {
    if (position > kLargestPosition || std::fseek(f, long(position), SEEK_SET) != 0) return 0;
    return std::fread(out, 1, count, f);
}

// The header position the catalogue takes: 0 when a profile header of a
// printer or a link stands there, else behind the prefix block.
uint32_t HeaderPosition(std::FILE* f) {
    unsigned char h[kIccHeaderSize] = {};
    if (ReadAt(f, 0, h, sizeof h) < sizeof h) return kPrefixSize;
    // The library reads the version as a little-endian number: any non-zero byte 9 to 11 passes.
    const uint32_t version = uint32_t(h[kVersionAt]) | uint32_t(h[kVersionAt + 1]) << 8 |
                             uint32_t(h[kVersionAt + 2]) << 16 | uint32_t(h[kVersionAt + 3]) << 24;
    const uint32_t deviceClass = BigEndian32(h + kClassAt);
    return version >= 2 && BigEndian32(h + kMagicAt) == kMagic && (deviceClass == kClassPrinter || deviceClass == kClassLink)
               ? 0
               : kPrefixSize;
}

bool IsColorModelChar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
}

}  // namespace

bool IsTranslatable(const CataloguedLink& link, std::string& why) {
    const File file(std::fopen(HostPath(link.path).c_str(), "rb"));
    if (!file) {
        why = std::string("it cannot be read: ") + std::strerror(errno);
        return false;
    }
    std::FILE* f = file.get();
    const uint32_t headerAt = HeaderPosition(f);
    unsigned char block[kHeaderBlockSize] = {};
    const std::size_t got = ReadAt(f, headerAt, block, sizeof block);

    // The first 'A2B0' entry among those wholly inside the block.
    const uint32_t count = got >= kTagTableAt ? BigEndian32(block + kTagCountAt) : 0;
    bool found = false;
    uint32_t recorded = 0;
    for (uint64_t k = 0; k < count && kTagTableAt + (k + 1) * kTagEntrySize <= got; ++k) {
        const unsigned char* entry = block + kTagTableAt + k * kTagEntrySize;
        if (BigEndian32(entry) == kTagA2B0) {
            recorded = BigEndian32(entry + 4);
            found = true;
            break;
        }
    }
    if (!found) {
        why = "it has no A2B0 tag where CLRINFO41 looks for one";
        return false;
    }
    // The data starts at the recorded offset rounded down to a multiple of 4,
    // or at one of the four bytes after it.
    const uint64_t rounded = recorded & ~uint32_t(3);
    unsigned char at[8] = {};
    const std::size_t near = ReadAt(f, headerAt + rounded, at, sizeof at);
    uint64_t tagAt = 0;
    for (std::size_t k = 0; !tagAt && k + 4 <= near; ++k)
        if (BigEndian32(at + k) == kTypeLut16) tagAt = headerAt + rounded + k;
    if (tagAt == 0) {
        why = "its A2B0 tag holds no lut16 table (an ICC version 4 link holds another kind), and CLRINFO41 "
              "translates only lut16 tables";
        return false;
    }

    unsigned char lut[kLut16HeaderSize] = {};
    if (ReadAt(f, tagAt, lut, sizeof lut) < sizeof lut) {
        why = "its lut16 table is cut short";
        return false;
    }
    for (uint32_t k = 0; k < 4; ++k) {
        if (!IsColorModelChar(block[kLinkOutputSpaceAt + k])) {
            why = "its output colour space is no name CLRINFO41 can write";
            return false;
        }
    }
    const uint32_t i = lut[kLut16ChannelsAt], o = lut[kLut16ChannelsAt + 1], g = lut[kLut16ChannelsAt + 2];
    const uint32_t n = BigEndian16(lut + kLut16EntriesAt), m = BigEndian16(lut + kLut16EntriesAt + 2);
    bool sane = i >= 1 && i <= kMaxChannels && o >= 1 && o <= kMaxChannels && g >= 2 && n >= 2 && n <= kMaxEntries &&
                m >= 2 && m <= kMaxEntries;
    uint64_t clut = o;  // g^i * o, given up once it could not fit a file
    for (uint32_t k = 0; sane && k < i; ++k) {
        clut *= g;
        sane = clut <= kLargestPosition;
    }
    const uint64_t end = tagAt + kLut16HeaderSize + 2 * (uint64_t(i) * n + clut + uint64_t(o) * m);
    unsigned char last = 0;
    if (!sane || end > kLargestPosition || ReadAt(f, end - 1, &last, 1) != 1) {
        why = "its lut16 table has counts CLRINFO41 refuses, or tables past the end of the file";
        return false;
    }
    return true;
}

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
                         ProfileText<kDescriptionSize>(library, handle, PV_DESCRIPTION), path});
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

LinkMatch FindLink(const std::vector<CataloguedLink>& links, std::string_view choice, std::size_t* index) {
    return host::FindLink(FileNames(links), choice, index);
}

}  // namespace ostrel41cups
