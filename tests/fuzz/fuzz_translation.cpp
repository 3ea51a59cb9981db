// Arbitrary bytes as a device link, in memory: judged as the catalogue judges
// a file (header at 0 or 128) and, when taken as a link, translated from
// there; translated with the header at 0 in any case. Each translation runs
// the emitter over a counting sink as well, whose size must be the text's.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "icc/icc_reader.h"
#include "icc/vcd_emitter.h"
#include "common/check_words.h"
#include "profiles/profile_discovery.h"

namespace {

class Quiet final : public icc::LinkEvents {
public:
    void SeekFailed(uint32_t) override {}
    void ReadFailed(uint32_t, uint32_t) override {}
    void Lut16NotFound() override {}
    void BadColorModel() override {}
    void BadLut16() override {}
};

constexpr char kVcdPath[] = "C:\\WINDOWS\\SYSTEM32\\SPOOL\\DRIVERS\\COLOR\\link.VCD";

void Translate(const uint8_t* data, size_t size, uint32_t headerOffset) {
    icc::MemorySource source(data, size);
    Quiet events;
    icc::LinkReader reader(source, events);
    icc::Lut16Info info;
    if (!reader.Locate(headerOffset) || !reader.ReadInfo(&info)) return;
    icc::StringSink text;
    icc::VcdEmitter(text).Emit(kVcdPath, info, reader);
    icc::CountingSink counted;
    icc::VcdEmitter(counted).Emit(kVcdPath, info, reader);
    if (counted.bytes() != text.text().size()) __builtin_trap();
    if (std::memchr(text.text().data(), '\n', text.text().size()) != nullptr) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    icc::MemorySource source(data, size);
    profiles::PROFILEINFO entry{};
    if (profiles::ExamineProfile(source, "link.icc", 8, &entry) == 1 && entry.deviceClass == ostrel::kIccLink &&
        entry.headerOffset != 0)
        Translate(data, size, entry.headerOffset);
    Translate(data, size, 0);
    return 0;
}
