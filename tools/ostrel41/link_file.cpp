#include "link_file.h"

#include <cstdint>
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

namespace {

// The largest colour table apply and the picture take into memory: eight
// times that of a four-input link with 33 grid points and eight outputs. A
// link may declare far more (and a sparse file can hold it in a few
// kilobytes); the libraries stream such a table, the tool refuses it.
constexpr uint64_t kMaxTableBytes = uint64_t(160) << 20;

// The colour table's bytes: grid points to the power of the inputs, times
// the outputs, two bytes each; the product stops once it passes the limit
// (255^15 would overflow 64 bits).
uint64_t TableBytes(const icc::Lut16Info& info) {
    uint64_t bytes = uint64_t(info.outputChannels) * 2;
    for (int k = 0; k < info.inputChannels && bytes <= kMaxTableBytes; ++k) bytes *= uint64_t(info.gridPoints);
    return bytes;
}

}  // namespace

int LinkFile::ReadTable(colour::Lut16Table* table) {
    if (TableBytes(link_.info) > kMaxTableBytes)
        return Fail(kExitFailure, DisplayText(path_) + ": its colour table is larger than the " +
                                      std::to_string(kMaxTableBytes >> 20) + " MB the tool takes into memory");
    *table = colour::ReadTable(*reader_, link_.info, link_.inputSpace, link_.outputSpace);
    if (!events_.reason.empty()) return Fail(kExitFailure, DisplayText(path_) + ": " + events_.reason);
    if (const std::string problem = colour::Lut16Evaluator::Check(*table); !problem.empty())
        return Fail(kExitFailure, DisplayText(path_) + ": " + problem);
    return kExitOk;
}
