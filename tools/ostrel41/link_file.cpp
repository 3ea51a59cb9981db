#include "link_file.h"

#include <cstring>

#include "colour/reader_table.h"
#include "commands.h"
#include "link_argument.h"
#include "output.h"
#include "paths.h"


int LinkFile::Open(const std::string& which) {
    if (int r = ResolveLinkArgument(which, &path_); r != kExitOk) return r;
    file_ = std::make_unique<inspection::FileSource>(path_);
    if (!file_->open()) return Fail(kExitFailure, "cannot read " + DisplayText(path_) + ": " + std::strerror(file_->openError()));
    reader_ = std::make_unique<icc::LinkReader>(*file_, events_);
    std::string why;
    if (!inspection::ReadLink(*file_, *reader_, events_, FileNameOf(path_), &link_, &why))
        return Fail(kExitFailure, DisplayText(path_) + ": " + why);
    return kExitOk;
}

int LinkFile::ReadTable(colour::Lut16Table* table) {
    *table = colour::ReadTable(*reader_, link_.info, link_.inputSpace, link_.outputSpace);
    if (!events_.reason.empty()) return Fail(kExitFailure, DisplayText(path_) + ": " + events_.reason);
    if (const std::string problem = colour::Lut16Evaluator::Check(*table); !problem.empty())
        return Fail(kExitFailure, DisplayText(path_) + ": " + problem);
    return kExitOk;
}
