#include "devicelink/translation.h"

#include "platform/trace.h"

namespace devicelink {

using ostrel::Trace;

void TracedLinkEvents::SeekFailed(uint32_t position) {
    Trace("Error %d setting DLP file ptr: %X\n", int(platform::LastError()), position);
}

void TracedLinkEvents::ReadFailed(uint32_t position, uint32_t count) {
    Trace("Error %d reading DLP file ptr: %X cnt: %X\n", int(platform::LastError()), position, count);
}

void TracedLinkEvents::Lut16NotFound() { Trace(" A2B0/mft2 Tags not found in DLP file\n"); }
void TracedLinkEvents::BadColorModel() { Trace("Bad colour model in DLP file\n"); }
void TracedLinkEvents::BadLut16() { Trace("Bad lut16 table in DLP file\n"); }

void FileSink::Write(const void* bytes, uint32_t length) {
    if (failed_) return;
    uint32_t written = 0;
    const bool ok = platform::WriteToFile(file_, bytes, length, &written);
    if (!ok) Trace("Error %d writing to VCD file\n", int(platform::LastError()));
    failed_ = !ok || written != length;
}

bool TranslateDLPFile(const char* vcdPath, platform::FileHandle source, platform::FileHandle vcd,
                      uint32_t headerOffset) {
    // The translation's own reader, table buffer and sink, for this call only.
    struct Translation {
        profiles::FileSource source;
        TracedLinkEvents events;
        icc::LinkReader reader;
        FileSink sink;
        icc::VcdEmitter emitter;
        Translation(platform::FileHandle in, platform::FileHandle out)
            : source(in), reader(source, events), sink(out), emitter(sink) {}
    } t(source, vcd);
    icc::Lut16Info info;
    if (!t.reader.Locate(headerOffset) || !t.reader.ReadInfo(&info)) return false;
    t.emitter.Emit(vcdPath, info, t.reader);
    return !t.sink.failed();
}

}  // namespace devicelink
