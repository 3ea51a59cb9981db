/*
 * Gathers what the tool reports of a device link, leaving the parsing to the libraries' reader and
 * emitter. ReadLink goes from the header's verdict to its fields and description, then to the
 * lut16 table and its curves, whose offsets come from the info read just before. VcdBytes needs a
 * link filled by ReadLink and the reader that located its table.
 */
#include "icc_inspection.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "clrinfo41.h"
#include "common/check_words.h"
#include "icc/vcd_emitter.h"
#include "result_text.h"

namespace inspection {

namespace {

std::vector<unsigned char> Curve(icc::LinkReader& reader, uint32_t offset, uint32_t entries) {
    const unsigned char* bytes = reader.ReadTable(offset, 2 * entries);
    // Two bytes an entry are copied, so the curve does not depend on the pointer that ReadTable
    // returned.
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
    // A short read counts as a failure too, since the whole header array is parsed next.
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
    // ReadInfo runs only after Locate has succeeded; if either fails, the explanation is taken
    // from events.
    if (!reader.Locate(verdict.headerAt) || !reader.ReadInfo(&link->info)) {
        *reason = events.reason;
        return false;
    }
    const icc::Lut16Info& i = link->info;
    // Curves lie one after another: with 256 entries, curve 1 starts 512 bytes after curve 0.
    for (int k = 0; k < i.inputChannels; ++k)
        link->inputCurves.push_back(Curve(reader, uint32_t(i.inputTablesAt + 2 * k * i.inputEntries), uint32_t(i.inputEntries)));
    for (int k = 0; k < i.outputChannels; ++k)
        link->outputCurves.push_back(
            Curve(reader, uint32_t(i.outputTablesAt + 2 * k * i.outputEntries), uint32_t(i.outputEntries)));
    return true;
}

// The whole emission runs, but only its byte count is kept.
uint64_t VcdBytes(const Link& link, icc::LinkReader& reader, const std::string& vcdPath) {
    icc::CountingSink counted;
    icc::VcdEmitter(counted).Emit(vcdPath.c_str(), link.info, reader);
    return counted.bytes();
}


}  // namespace inspection
