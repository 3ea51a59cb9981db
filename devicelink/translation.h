// Translation of one device link into its VCD file: the platform's file as
// the ICC reader's source, the VCD file as the emitter's sink, and the traces
// of what goes wrong on the way.
#pragma once

#include <cstdint>

#include "icc/icc_reader.h"
#include "icc/vcd_emitter.h"
#include "platform/platform.h"
#include "profiles/file_source.h"

namespace devicelink {

// The device-link reader's reports, traced with the platform's last error.
class TracedLinkEvents final : public icc::LinkEvents {
public:
    void SeekFailed(uint32_t position) override;
    void ReadFailed(uint32_t position, uint32_t count) override;
    void Lut16NotFound() override;
    void BadColorModel() override;
    void BadLut16() override;
    void CutShort(uint32_t position, uint32_t count, uint32_t got) override;
};

// Writes to a file until the first failed or short write, which is traced;
// after it the text is lost anyway, so the rest is dropped without another
// write or trace.
class FileSink final : public icc::Sink {
public:
    explicit FileSink(platform::FileHandle file) : file_(file) {}
    void Write(const void* bytes, uint32_t length) override;
    bool failed() const { return failed_; }

private:
    platform::FileHandle file_;
    bool failed_ = false;
};

// Writes the VCD text of the device link in source to vcd. True once the
// lut16 table was found and found usable and the whole text reached the file
// (a read failure on the way is traced and the text completed). False when
// the table is missing or unusable, or its VCD would be longer than a chunk
// read reaches (nothing written, traced), or when the link was cut short
// while it was read or a write failed (traced; the file then holds a text
// that must not be used). The reader's and writer's buffers (some 76 KB) are
// taken from the heap, since a host may call on a thread with a small stack.
bool TranslateDLPFile(const char* vcdPath, platform::FileHandle source, platform::FileHandle vcd,
                      uint32_t headerOffset);

}  // namespace devicelink
