// A device link named on the command line, read through the shared ICC
// reader: by path, by its file name in the colour directory, or by the name
// the PPD shows. A link the library cannot translate as it is (a version 4
// link, whose A2B0 table is no lut16) is read through its lut16 copy, which
// Little CMS samples from it, as translate stages it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "icc/icc_reader.h"
#include "icc_inspection.h"
#include "link_limits.h"
#if defined(OSTREL41_LITTLE_CMS)
#include "colour/link_model.h"
#include "colour/lut16_copy.h"
#include "colour/vcd_model.h"
#include "svg_picture.h"
#endif

class LinkFile {
public:
    // Finds the link named which and reads its header, description and
    // curves. kExitOk, or the failure reported and its exit code.
    int Open(const std::string& which);

    const std::string& path() const { return path_; }
    const inspection::Link& link() const { return link_; }
    icc::LinkReader& reader() { return *reader_; }

    // Whether the library translates a lut16 copy instead of the file, and
    // the copy's grid and ICC version of the original.
    bool throughCopy() const { return copyGrid_ != 0; }
    int copyGridPoints() const { return copyGrid_; }
    double originalVersion() const { return originalVersion_; }
    // The file's bytes, and the copy's.
    const std::vector<unsigned char>& bytes() const { return bytes_; }
    const std::vector<unsigned char>& copyBytes() const { return copy_; }

#if defined(OSTREL41_LITTLE_CMS)
    // The link as Little CMS runs it (the original, not a copy). kExitOk, or
    // the failure reported; with why, kExitFailure and why, unreported.
    int Model(const colour::LinkModel** model, std::string* why = nullptr);
    // The lut16 the library translates, as Little CMS runs it: the copy of a
    // version 4 link, else the link itself.
    int TranslatedModel(const colour::LinkModel** model);
#endif

private:
    std::string path_;
    std::vector<unsigned char> bytes_;
    std::vector<unsigned char> copy_;  // the lut16 copy, when there is one
    std::unique_ptr<inspection::FileSource> file_;
    inspection::ReasonEvents events_;
    std::unique_ptr<icc::LinkReader> reader_;
    inspection::Link link_;
    int copyGrid_ = 0;
    double originalVersion_ = 0;
#if defined(OSTREL41_LITTLE_CMS)
    std::unique_ptr<colour::LinkModel> model_, copyModel_;
#endif
};

#if defined(OSTREL41_LITTLE_CMS)
// What the picture says of a link printed through its lut16 copy.
inline picture::CopyFacts CopyFactsOf(const LinkFile& file) {
    if (!file.throughCopy()) return {};
    return {file.originalVersion(), file.link().info.inputEntries, file.link().info.outputEntries};
}

// What the printer makes of the VCD that the library writes for the link
// (for a version 4 link, its lut16 copy's VCD), read back from its text.
// kExitOk, or the failure reported.
int VcdModelOf(LinkFile& file, std::unique_ptr<colour::VcdModel>* model);

// The largest link apply, inspect, the picture and a lut16 copy take into
// memory is the hosts' one limit.
using host::kMaxLinkBytes;

// Whether the link at linkPath has no lut16 table where the libraries look,
// from its header and tag table read in place (never the whole file).
bool LinkNeedsLut16Copy(const std::string& linkPath);

// The lut16 copy of a link that needs one, written under the link's own file
// name into a private temporary folder, for translate to stage in its place.
// Removed with its folder when it goes, or when a signal ends the run.
class CopyForStaging {
public:
    CopyForStaging() = default;
    ~CopyForStaging();
    CopyForStaging(const CopyForStaging&) = delete;
    CopyForStaging& operator=(const CopyForStaging&) = delete;

    // Whether the file at linkPath is a link the library takes only through
    // a copy (read errors count as no: the staging reports them).
    static bool Needed(const std::string& linkPath);
    // Makes and writes the copy. kExitOk, or the failure reported.
    int Make(const std::string& linkPath);
    const std::string& path() const { return path_; }
    int gridPoints() const { return grid_; }
    double originalVersion() const { return version_; }

private:
    std::string folder_, path_;
    int grid_ = 0;
    double version_ = 0;
};
#endif
