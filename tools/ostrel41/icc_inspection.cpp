#include "icc_inspection.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "clrinfo41.h"
#include "common/check_words.h"
#include "icc/vcd_emitter.h"
#include "result_text.h"

namespace inspection {

FileSource::FileSource(const std::string& path) {
    errno = 0;
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) openError_ = errno;
}

FileSource::~FileSource() {
    if (file_ != nullptr) std::fclose(file_);
}

icc::ReadResult FileSource::ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t* got) {
    *got = 0;
    if (file_ == nullptr || position > icc::kLargestPosition || position > uint64_t(LONG_MAX) ||
        std::fseek(file_, long(position), SEEK_SET) != 0)
        return icc::ReadResult::kSeekFailed;
    *got = uint32_t(std::fread(buffer, 1, count, file_));
    return std::ferror(file_) ? icc::ReadResult::kReadFailed : icc::ReadResult::kOk;
}

HeaderVerdict JudgeHeader(FileSource& file) {
    HeaderVerdict verdict;
    if (!file.open()) {
        verdict.reason = std::string("cannot be read: ") + std::strerror(file.openError());
        return verdict;
    }
    const icc::HeaderSearch search = icc::FindHeader(file);
    // A header at 0 that sent the search on is the reason when nothing
    // stands behind the prefix.
    const icc::HeaderTry& decisive =
        search.count == 2 && (search.last().check == icc::HeaderCheck::kTooShort ||
                              search.last().check == icc::HeaderCheck::kUnread)
            ? search.tries[0]
            : search.last();
    switch (decisive.check) {
        case icc::HeaderCheck::kAccepted:
            verdict.accepted = true;
            verdict.headerAt = decisive.position;
            verdict.deviceClass = decisive.header.deviceClass;
            break;
        case icc::HeaderCheck::kUnread: verdict.reason = "cannot be read"; break;
        case icc::HeaderCheck::kTooShort: verdict.reason = "too short for an ICC header"; break;
        case icc::HeaderCheck::kOldVersion: verdict.reason = "unreadable header: no ICC version 2 or later"; break;
        case icc::HeaderCheck::kNoSignature: verdict.reason = "unreadable header: no ICC signature"; break;
        case icc::HeaderCheck::kClassLeftOut:
        case icc::HeaderCheck::kOtherClass:
            verdict.reason = "not a printer profile or device link (class '" + host::SignatureText(decisive.header.deviceClass) + "')";
            break;
    }
    return verdict;
}

void ReasonEvents::SeekFailed(uint32_t position) { reason = "cannot be read at offset " + std::to_string(position); }

void ReasonEvents::ReadFailed(uint32_t position, uint32_t) {
    reason = "cannot be read at offset " + std::to_string(position);
}

namespace {

std::vector<unsigned char> Curve(icc::LinkReader& reader, uint32_t offset, uint32_t entries) {
    const unsigned char* bytes = reader.ReadTable(offset, 2 * entries);
    return std::vector<unsigned char>(bytes, bytes + 2 * entries);
}

}  // namespace

bool ReadLink(FileSource& file, icc::LinkReader& reader, const ReasonEvents& events, const std::string& name, Link* link,
              std::string* reason) {
    const HeaderVerdict verdict = JudgeHeader(file);
    if (!verdict.accepted) {
        *reason = verdict.reason;
        return false;
    }
    if (verdict.deviceClass != ostrel::kIccLink) {
        *reason = "not a device link (class '" + host::SignatureText(verdict.deviceClass) + "')";
        return false;
    }
    unsigned char header[icc::kHeaderSize];
    uint32_t got = 0;
    if (file.ReadAt(verdict.headerAt, header, icc::kHeaderSize, &got) != icc::ReadResult::kOk || got != icc::kHeaderSize) {
        *reason = "cannot be read";
        return false;
    }
    const icc::Header h = icc::ReadHeader(header);
    link->inputSpace = h.colorSpace;
    link->outputSpace = h.connectionSpace;
    char description[PV_DESCRIPTION_SIZE] = {};  // as the catalogue holds it
    link->description = icc::ReadDescription(file, verdict.headerAt, description, sizeof description)
                            ? description
                            : name.substr(0, sizeof description - 1);
    if (!reader.Locate(verdict.headerAt) || !reader.ReadInfo(&link->info)) {
        *reason = events.reason;
        return false;
    }
    const icc::Lut16Info& i = link->info;
    for (int k = 0; k < i.inputChannels; ++k)
        link->inputCurves.push_back(Curve(reader, uint32_t(i.inputTablesAt + 2 * k * i.inputEntries), uint32_t(i.inputEntries)));
    for (int k = 0; k < i.outputChannels; ++k)
        link->outputCurves.push_back(
            Curve(reader, uint32_t(i.outputTablesAt + 2 * k * i.outputEntries), uint32_t(i.outputEntries)));
    return true;
}

uint64_t VcdBytes(const Link& link, icc::LinkReader& reader, const std::string& vcdPath) {
    icc::CountingSink counted;
    icc::VcdEmitter(counted).Emit(vcdPath.c_str(), link.info, reader);
    return counted.bytes();
}


}  // namespace inspection
