/*
 * Lists the colour directory's device links, judges whether one can be translated, and maps
 * between links and the choice names offered for them. ReadDeviceLinks goes through the library's
 * catalogue and keeps the entries of the link class. IsTranslatable opens one link's file itself
 * and runs the ICC reader over it, without asking the library. LinkChoices and FindLink pass the
 * bare file names to the host helpers and rely on names and links sharing one order.
 */
#include "device_links.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/check_words.h"
#include "icc/icc_reader.h"
#include "owned_file.h"
#include "platform/posix/path_resolution.h"

namespace ostrel41cups {
namespace {

// The call passes no buffer size, so kSize has to be the size that belongs to request. A refused
// request gives an empty text, which a caller cannot tell from an empty value.
template <std::size_t kSize>
std::string ProfileText(const host::ColourFunctions& library, RynPI_ProfileHandle handle, uint32_t request) {
    char text[kSize + 1] = {};  // one more, always a terminator
    if (library.RynPI_GetProfileValue(handle, request, text) != PM_OK) return {};
    return std::string(text, strnlen(text, kSize));
}

// A file as the ICC reader's source, read as the library's platform reads
// it: a read may stop at the end, and no position of 2^31 or more is reached.
class FileSource final : public icc::Source {
public:
    explicit FileSource(const char* path) : file_(host::OpenFile(path, "rb")) {}
    bool open() const { return file_ != nullptr; }

    icc::ReadResult ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t* got) override {
        *got = 0;
        // The limit is tested first, so the cast to long sees only positions the reader allows.
        if (position > icc::kLargestPosition || std::fseek(file_.get(), long(position), SEEK_SET) != 0)
            return icc::ReadResult::kSeekFailed;
        *got = uint32_t(std::fread(buffer, 1, count, file_.get()));
        // A short read at the end of the file is still kOk: with 128 bytes asked for and 100 left,
        // only *got = 100 shows the shortfall.
        return std::ferror(file_.get()) ? icc::ReadResult::kReadFailed : icc::ReadResult::kOk;
    }

private:
    host::OwnedFile file_;
};

// The reader's reports, as the reason a link is not offered.
class ReasonEvents final : public icc::LinkEvents {
public:
    // Each report overwrites reason, so IsTranslatable hands back the last one made.
    void SeekFailed(uint32_t position) override { reason = "it cannot be read at offset " + std::to_string(position); }
    void ReadFailed(uint32_t position, uint32_t) override {
        reason = "it cannot be read at offset " + std::to_string(position);
    }
    void Lut16NotFound() override {
        reason = "it has no lut16 table in an A2B0 tag where CLRINFO41 looks for one (an ICC version 4 link holds "
                 "another kind of table), and CLRINFO41 translates only lut16 tables";
    }
    void BadColorModel() override { reason = "its output colour space is no name CLRINFO41 can write"; }
    void BadLut16() override {
        reason = "its lut16 table has counts CLRINFO41 refuses, or tables past the end of the file";
    }
    std::string reason;
};

}  // namespace

bool IsTranslatable(const CataloguedLink& link, std::string& why) {
    // The path as the library's stand-in opens it.
    char onDisk[platform::posix::kPathMax];
    if (!platform::posix::ResolvePath(link.path.c_str(), onDisk, platform::posix::DiskView())) {
        why = "its path is too long";
        return false;
    }
    FileSource source(onDisk);
    if (!source.open()) {
        why = std::string("it cannot be read: ") + std::strerror(errno);
        return false;
    }
    // The catalogue's header, then the translation's own reading of the table.
    const icc::HeaderSearch search = icc::FindHeader(source);
    if (!search.accepted()) {
        why = "its header is no longer one CLRINFO41 catalogues";
        return false;
    }
    ReasonEvents events;
    const auto reader = std::make_unique<icc::LinkReader>(source, events);  // two table buffers: not on the stack
    icc::Lut16Info info;
    // Locate starts from the header the search accepted, and ReadInfo runs only once Locate has
    // succeeded. The counts in info are dropped, as only the verdict matters here.
    if (reader->Locate(search.last().position) && reader->ReadInfo(&info)) return true;
    why = events.reason;
    return false;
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
        // An entry that refuses a query is passed over without failing the whole list, so a
        // position in links is not a catalogue index; the stored handle keeps the tie.
        if (library.RynPI_GetProfileHandle(i, &handle) != PM_OK) continue;
        if (library.RynPI_GetProfileValue(handle, PV_DEVICE_CLASS, &deviceClass) != PM_OK) continue;
        if (deviceClass != ostrel::kIccLink) continue;
        const std::string path = ProfileText<PV_PATH_SIZE>(library, handle, PV_PATH);
        // Either separator ends the directory part: "links\a/b.icc" has its last one at 7, which
        // leaves "b.icc".
        const std::size_t slash = path.find_last_of("\\/");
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

// The index counts within the names, which FileNames lists one per link in order, so it is valid
// for links too.
LinkMatch FindLink(const std::vector<CataloguedLink>& links, std::string_view choice, std::size_t* index) {
    return host::FindLink(FileNames(links), choice, index);
}

}  // namespace ostrel41cups
