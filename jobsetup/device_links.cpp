/*
 * Turns the library's profile catalogue into a list of device links, labels them, and decides
 * which can print. ReadDeviceLinks fills the list that LinkChoices and FindLink then work on by
 * file name, keeping its order so that an index found there is an index into the list.
 * IsTranslatable first tries the libraries' own table reader and falls back on LinkForCopy only
 * when that reader finds no usable table. LinkForCopy loads such a link into memory once, and its
 * note, description and written copy all come from that one loaded model.
 */
#include "device_links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/check_words.h"
#include "icc_file.h"
#include "link_limits.h"
#include "ppd_keywords.h"
#include "platform/posix/path_resolution.h"
#include "whole_files.h"
#if defined(OSTREL41_LITTLE_CMS)
#include "colour/link_model.h"
#include "colour/lut16_copy.h"
#endif

namespace ostrel41jobs {
namespace {

// A failed request gives an empty string, the same as an empty value. strnlen stops at kSize, so a
// value that fills the whole field without a terminator is still read within bounds.
template <std::size_t kSize>
std::string ProfileText(const host::ColourFunctions& library, RynPI_ProfileHandle handle, uint32_t request) {
    char text[kSize + 1] = {};  // one more, always a terminator
    if (library.RynPI_GetProfileValue(handle, request, text) != PM_OK) return {};
    return std::string(text, strnlen(text, kSize));
}

}  // namespace

std::string LinkLabel(const CataloguedLink& link) {
    const std::string_view name = link.description.empty() ? link.fileName : link.description;
    if (link.copyNote.empty()) return host::TranslationString(name);
    const std::string note = host::TranslationString(link.copyNote);
    const std::size_t around = note.size() + 3;  // " (" and ")"
    // The comparison comes before the subtraction because the sizes are unsigned and would wrap
    // for a long note. Were the limit 80, a 50-byte note would take 53 and leave 27 for the name;
    // a note that leaves nothing stands alone as the label.
    const std::string shortName =
        around < host::kMaxTranslationLength ? host::TranslationString(name, host::kMaxTranslationLength - around) : std::string();
    return shortName.empty() ? note : shortName + " (" + note + ")";
}

// stat follows a symbolic link, so the identity is that of the file it points to, and replacing
// that target changes the identity too.
bool IdentifyLinkFile(const CataloguedLink& link, LinkFileIdentity& identity) {
    char onDisk[platform::posix::kPathMax];
    struct stat info;
    if (!platform::posix::ResolvePath(link.path.c_str(), onDisk, platform::posix::DiskView()) ||
        stat(onDisk, &info) != 0)
        return false;
    identity = {uint64_t(info.st_dev), uint64_t(info.st_ino), int64_t(info.st_size), int64_t(info.st_mtim.tv_sec),
                int64_t(info.st_mtim.tv_nsec)};
    return true;
}

bool IsTranslatable(CataloguedLink& link, std::string& why) {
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
    if (reader->Locate(verdict.headerAt) && reader->ReadInfo(&info)) return true;
    // Set before the copy is tried, so the reader's reason stands when the file cannot be opened
    // for staging (that reason is dropped) or when no copy is needed. A failed copy adds its own
    // reason to it.
    why = events.reason;
    // A link without a lut16 table prints through a copy when Little CMS
    // reads it, judged from the file the filter would stage.
    host::StagingSource file;
    std::string reason;
    if (!file.Open(onDisk, reason)) return false;
    const LinkForCopy copy = LinkForCopy::Read(file);
    if (!copy.needed()) return false;
    if (!copy.readable()) {
        why += ", and " + copy.why();
        return false;
    }
    link.copyNote = copy.Note();
    // The catalogue reads only a version 2 text, and names a version 4 link
    // by its file; Little CMS reads its 'mluc' text.
    if (std::string description = copy.Description(); !description.empty()) link.description = std::move(description);
    why.clear();
    return true;
}

#if defined(OSTREL41_LITTLE_CMS)
struct LinkForCopy::Model {
    std::unique_ptr<colour::LinkModel> link;
};
#else
struct LinkForCopy::Model {};
#endif

// Defaulted here rather than in the header because unique_ptr can destroy a Model only where that
// type is complete.
LinkForCopy::LinkForCopy() = default;
LinkForCopy::~LinkForCopy() = default;
LinkForCopy::LinkForCopy(LinkForCopy&&) noexcept = default;

bool LinkForCopy::readable() const { return needed_ && model_ != nullptr; }

// The result has three states: not needed, needed with a reason in why_, or needed with a model.
// Without Little CMS it is always the first, so callers treat the link as an ordinary one.
LinkForCopy LinkForCopy::Read(const host::StagingSource& source) {
    LinkForCopy copy;
#if defined(OSTREL41_LITTLE_CMS)
    host::IccFile file = host::IccFile::FromDescriptor(source.descriptor());
    if (!file.open() || !colour::NeedsLut16Copy(file)) return copy;
    copy.needed_ = true;
    // Checked before the buffer is allocated, so the size of the file cannot demand more memory
    // than the limit. The shift by 20 turns bytes into megabytes for the message.
    if (source.size() > host::kMaxLinkBytes) {
        copy.why_ = "it is larger than the " + std::to_string(host::kMaxLinkBytes >> 20) +
                    " MB read for a lut16 copy";
        return copy;
    }
    std::vector<unsigned char> bytes(std::size_t(source.size()));
    std::size_t at = 0;
    // pread may return less than asked: of 100 bytes, a first read of 60 leaves 40 to fetch from
    // offset 60. It takes explicit offsets and leaves the descriptor's own position alone. A zero
    // return before the end means that the file shrank after its size was taken.
    while (at < bytes.size()) {
        const ssize_t got = pread(source.descriptor(), bytes.data() + at, bytes.size() - at, off_t(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            copy.why_ = got < 0 ? "cannot read it: " + host::ErrorReason(errno) : "it changed while it was read";
            return copy;
        }
        at += std::size_t(got);
    }
    std::string why;
    auto model = colour::LinkModel::FromIcc(bytes, &why);
    if (model == nullptr) {
        copy.why_ = why;  // as the host tool words it
        return copy;
    }
    copy.model_ = std::make_unique<Model>(Model{std::move(model)});
#else
    (void)source;
#endif
    return copy;
}

std::string LinkForCopy::Note() const {
#if defined(OSTREL41_LITTLE_CMS)
    if (!readable()) return {};
    // The cast keeps whole numbers only, so a version of 4.3 is shown as 4.
    return "version " + std::to_string(int(model_->link->Version())) + ": translated through a lut16 copy sampled at " +
           std::to_string(colour::CopyGridPoints(*model_->link)) + " points";
#else
    return {};
#endif
}

std::string LinkForCopy::Description() const {
#if defined(OSTREL41_LITTLE_CMS)
    if (!readable()) return {};
    std::string text = model_->link->Description();
    // One line for a label, a PPD string and a helper's report.
    for (char& c : text) {
        // Without the unsigned cast, bytes from 0x80 up could count as negative and be blanked,
        // which would destroy UTF-8 text.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return text;
#else
    return {};
#endif
}

bool LinkForCopy::WriteCopy(const std::string& fileName, const std::string& target, std::string& why) const {
#if defined(OSTREL41_LITTLE_CMS)
    if (!readable()) {
        why = why_.empty() ? "no lut16 copy is needed" : why_;
        return false;
    }
    // Takes the model's text as it is, not the one-line form that Description() returns.
    std::string description = model_->link->Description();
    if (description.empty()) description = fileName;
    colour::Lut16Copy copy;
    if (!colour::MakeLut16Copy(*model_->link, 0, description, &copy, &why)) {
        why = "no lut16 copy of its table: " + why;
        return false;
    }
    return host::WriteNewFile(target, copy.icc, &why);
#else
    (void)fileName;
    (void)target;
    why = "this build has no Little CMS to make a lut16 copy";
    return false;
#endif
}

// Profiles whose handle or class cannot be read are skipped, so positions in links need not match
// catalogue indexes. The list is cleared first, which lets TranslateLink call this again after
// RynPI_Reset without keeping earlier handles.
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
        if (deviceClass != ostrel::kIccLink) continue;
        const std::string path = ProfileText<PV_PATH_SIZE>(library, handle, PV_PATH);
        // Accepts both separators, so "COLOR\a.icc" and "COLOR/a.icc" both give "a.icc"; a path
        // with neither is taken whole.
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

// The index is a position in links, valid only while that list stays unchanged.
LinkMatch FindLink(const std::vector<CataloguedLink>& links, std::string_view choice, std::size_t* index) {
    return host::FindLink(FileNames(links), choice, index);
}

}  // namespace ostrel41jobs
