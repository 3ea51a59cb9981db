// The device links of the colour directory as the DeviceLink option offers
// them, named by the PPD's rule for link choices.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exported_functions.h"
#include "link_staging.h"
#include "ppd_keywords.h"

namespace ostrel41jobs {

using host::kNoLinkChoice;  // the filter then writes no VCD
using host::LinkMatch;
using host::WithoutExtension;

struct CataloguedLink {
    RynPI_ProfileHandle handle;
    std::string fileName;     // without directory
    std::string description;  // the profile's description
    std::string path;         // the whole path, as the library spells it
    bool offered = true;      // false for a link the PPD leaves out
    std::string copyNote = {};  // for a link printed through a lut16 copy, how
};

// The label of a device link's choice, as the PPD and the printer
// application show it: its description (its file name where it has none),
// and for a link printed through a lut16 copy the note that says so, in
// parentheses after as much of the description as leaves room for the whole
// note, within a PPD's translation string.
std::string LinkLabel(const CataloguedLink& link);

// The catalogue's device links, in catalogue order. False with error when the
// catalogue cannot be built.
bool ReadDeviceLinks(const host::ColourFunctions& library, std::vector<CataloguedLink>& links, std::string& error);

// A link's file as it is on disk: a judgement of the file (IsTranslatable)
// holds as long as its device, inode, size and modification time stay the
// same, so a host judges each file once per change.
struct LinkFileIdentity {
    uint64_t device = 0, inode = 0;
    int64_t size = 0, modifiedSeconds = 0, modifiedNanoseconds = 0;
    friend bool operator==(const LinkFileIdentity&, const LinkFileIdentity&) = default;
};

// The identity of the file the stand-in's path rules name for link; false
// when there is no such file.
bool IdentifyLinkFile(const CataloguedLink& link, LinkFileIdentity& identity);

// Whether the link prints: the file the stand-in's path rules name, read by
// the libraries' own ICC reader with the translation's checks, holds a lut16
// ('mft2') table in its 'A2B0' tag, found where the library looks for it,
// with counts it accepts and tables inside the file; or, where the build has
// Little CMS, it is a link with no such table (a version 4 'mAB ' table) that
// Little CMS reads, which prints through a lut16 copy: copyNote then says so,
// and description is the one Little CMS reads, where it reads one.
// False with why when not, or when the file cannot be read.
bool IsTranslatable(CataloguedLink& link, std::string& why);

// A device link the libraries' reader finds no lut16 table in, read for a
// lut16 copy (colour/lut16_copy.h). Declared in every build; without Little
// CMS no link needs one, and such a link is left to the library to refuse.
class LinkForCopy {
public:
    LinkForCopy();
    ~LinkForCopy();
    LinkForCopy(LinkForCopy&&) noexcept;
    LinkForCopy(const LinkForCopy&) = delete;
    LinkForCopy& operator=(const LinkForCopy&) = delete;

    // Judges the file open at source by the libraries' reader, in place;
    // only a link that needs a copy is read, whole and once, from the
    // descriptor, for Little CMS.
    static LinkForCopy Read(const host::StagingSource& source);

    bool needed() const { return needed_; }
    // Needed, and Little CMS reads it; else why says what failed.
    bool readable() const;
    const std::string& why() const { return why_; }
    // "version 4: translated through a lut16 copy sampled at N points".
    std::string Note() const;
    // The description Little CMS reads (a version 4 link's 'mluc' text, which
    // the libraries' catalogue does not read), one line; empty when none.
    std::string Description() const;
    // Writes the copy into target, a new file readable by its owner only,
    // with the description the host tool gives its copy (the link's own,
    // else fileName): the library translates the same file for the tool and
    // the filter. False with why.
    bool WriteCopy(const std::string& fileName, const std::string& target, std::string& why) const;

private:
    struct Model;
    bool needed_ = false;
    std::unique_ptr<Model> model_;
    std::string why_;
};

// The DeviceLink choice of each link, in the links' order (host::LinkChoices
// of their file names).
std::vector<std::string> LinkChoices(const std::vector<CataloguedLink>& links);

// The link a choice names (host::FindLink among their file names).
LinkMatch FindLink(const std::vector<CataloguedLink>& links, std::string_view choice, std::size_t* index);

}  // namespace ostrel41jobs
