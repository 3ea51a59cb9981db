#include "link_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "commands.h"
#include "icc/vcd_emitter.h"
#include "icc_file.h"
#include "link_argument.h"
#include "output.h"
#include "paths.h"
#include "whole_files.h"

int LinkFile::Open(const std::string& which) {
    if (int r = ResolveLinkArgument(which, &path_); r != kExitOk) return r;
    file_ = std::make_unique<inspection::FileSource>(path_);
    if (!file_->open()) return Fail(kExitFailure, "cannot read " + DisplayText(path_) + ": " + std::strerror(file_->openError()));
#if defined(OSTREL41_LITTLE_CMS)
    // Little CMS takes the link from memory, its colour table whole. A link
    // may declare a table far larger than it holds (a sparse file holds one
    // in a few kilobytes); the libraries stream such a table, the tool
    // refuses it before reading.
    std::error_code ec;
    if (const uint64_t size = std::filesystem::file_size(path_, ec); !ec && size > kMaxLinkBytes)
        return Fail(kExitFailure, DisplayText(path_) + ": it is larger than the " + std::to_string(kMaxLinkBytes >> 20) +
                                      " MB the tool takes into memory");
    std::string why;
    if (!host::ReadWholeFile(path_, kMaxLinkBytes, &bytes_, &why))
        return Fail(kExitFailure, DisplayText("cannot read " + path_ + ": " + why));
    std::string unreadable;  // why Little CMS cannot read a link that needs a copy
    const colour::LinkModel* original = nullptr;
    if (colour::NeedsLut16Copy(bytes_) && Model(&original, &unreadable) == kExitOk) {
        // The library reads the copy that translate would stage, and so
        // does everything here that shows what the library does.
        // The copy carries the description Little CMS reads, as a 'desc'
        // text the catalogue reads too; the file name where there is none.
        std::string description = original->Description();
        if (description.empty()) description = FileNameOf(path_);
        colour::Lut16Copy copy;
        if (!colour::MakeLut16Copy(*original, 0, description, &copy, &why))
            return Fail(kExitFailure, DisplayText(path_) + ": no lut16 copy of its table: " + why);
        copy_ = std::move(copy.icc);
        copyGrid_ = copy.gridPoints;
        originalVersion_ = original->Version();
        file_ = std::make_unique<inspection::FileSource>(host::OwnedFile(fmemopen(copy_.data(), copy_.size(), "rb")));
    }
#endif
    reader_ = std::make_unique<icc::LinkReader>(*file_, events_);
    std::string reason;
    if (!inspection::ReadLink(*file_, *reader_, events_, FileNameOf(path_), &link_, &reason)) {
#if defined(OSTREL41_LITTLE_CMS)
        if (!unreadable.empty()) reason += ", and " + unreadable;
#else
        if (reason.find("lut16") != std::string::npos)
            reason += " (this build has no Little CMS to sample a version 4 link into one: make the link with linkicc -r 2.1)";
#endif
        return Fail(kExitFailure, DisplayText(path_) + ": " + reason);
    }
    return kExitOk;
}

#if defined(OSTREL41_LITTLE_CMS)

int LinkFile::Model(const colour::LinkModel** model, std::string* why) {
    if (model_ == nullptr) {
        std::string problem;
        model_ = colour::LinkModel::FromIcc(bytes_, &problem);
        if (model_ == nullptr && why != nullptr) *why = problem;
        if (model_ == nullptr) return why != nullptr ? kExitFailure : Fail(kExitFailure, DisplayText(path_) + ": " + problem);
    }
    *model = model_.get();
    return kExitOk;
}

int LinkFile::TranslatedModel(const colour::LinkModel** model) {
    if (copy_.empty()) return Model(model);
    if (copyModel_ == nullptr) {
        std::string why;
        copyModel_ = colour::LinkModel::FromIcc(copy_, &why);
        if (copyModel_ == nullptr) return Fail(kExitFailure, DisplayText(path_) + ": its lut16 copy: " + why);
    }
    *model = copyModel_.get();
    return kExitOk;
}

int VcdModelOf(LinkFile& file, std::unique_ptr<colour::VcdModel>* model) {
    icc::StringSink text;
    icc::VcdEmitter(text).Emit("", file.link().info, file.reader());
    colour::VcdTables tables;
    std::string why;
    if (!colour::ParseVcd(text.text(), &tables, &why)) return Fail(kExitFailure, DisplayText(file.path()) + ": its VCD is " + why);
    *model = colour::VcdModel::FromTables(std::move(tables), &why);
    if (*model == nullptr) return Fail(kExitFailure, DisplayText(file.path()) + ": " + why);
    return kExitOk;
}

bool LinkNeedsLut16Copy(const std::string& linkPath) {
    // The header and tag table only, where the file lies: a link translated
    // as it is is never read whole, however large it is.
    host::IccFile file(linkPath);
    return file.open() && colour::NeedsLut16Copy(file);
}

bool CopyForStaging::Needed(const std::string& linkPath) {
    if (!LinkNeedsLut16Copy(linkPath)) return false;
    std::vector<unsigned char> bytes;
    std::string why;
    return host::ReadWholeFile(linkPath, kMaxLinkBytes, &bytes, &why) && colour::LinkModel::FromIcc(bytes, &why) != nullptr;
}

int CopyForStaging::Make(const std::string& linkPath) {
    LinkFile link;
    if (int r = link.Open(linkPath); r != kExitOk) return r;
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "ostrel41-copy-XXXXXX").string();
    if (ec || mkdtemp(pattern.data()) == nullptr) return Fail(kExitFailure, "cannot make a temporary directory");
    folder_ = std::filesystem::absolute(pattern, ec).string();
    if (ec) folder_ = pattern;
    path_ = (std::filesystem::path(folder_) / std::filesystem::path(linkPath).filename()).string();
    std::string why;
    if (!host::WriteNewFile(path_, link.copyBytes(), &why)) return Fail(kExitFailure, DisplayText(why));
    grid_ = link.copyGridPoints();
    version_ = link.originalVersion();
    return kExitOk;
}

CopyForStaging::~CopyForStaging() {
    if (folder_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}
#endif
