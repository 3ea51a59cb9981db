/*
 * Carries one translation from an open device link to an open VCD file. The reader locates the
 * lut16 table and checks it, the length of the text is worked out from its counts, and only then
 * does the emitter draw table data through the reader and push text into the sink. Trouble during
 * that last step is remembered by the sink and the reader and asked for once at the end.
 */
#include "devicelink/translation.h"
#include "common/trace_messages.h"

#include <memory>

#include "platform/trace.h"

namespace devicelink {

using ostrel::Trace;
using ostrel::TraceFormat;
using ostrel::TraceId;

void TracedLinkEvents::SeekFailed(uint32_t position) {
    Trace(TraceFormat(TraceId::kLinkSeekError), int(platform::LastError()), position);
}

void TracedLinkEvents::ReadFailed(uint32_t position, uint32_t count) {
    Trace(TraceFormat(TraceId::kLinkReadError), int(platform::LastError()), position, count);
}

void TracedLinkEvents::Lut16NotFound() { Trace("%s", TraceFormat(TraceId::kNoLut16)); }
void TracedLinkEvents::BadColorModel() { Trace("%s", TraceFormat(TraceId::kBadColourModel)); }
void TracedLinkEvents::BadLut16() { Trace("%s", TraceFormat(TraceId::kBadLut16)); }
void TracedLinkEvents::CutShort(uint32_t position, uint32_t count, uint32_t got) {
    // The message takes the three numbers in the reverse order of the parameters.
    Trace(TraceFormat(TraceId::kLinkCutShort), got, count, position);
}

void FileSink::Write(const void* bytes, uint32_t length) {
    if (failed_) return;
    uint32_t written = 0;
    const bool ok = platform::WriteToFile(file_, bytes, length, &written);
    if (!ok) Trace(TraceFormat(TraceId::kVcdWriteError), int(platform::LastError()));
    failed_ = !ok || written != length;
}

bool TranslateDLPFile(const char* vcdPath, platform::FileHandle source, platform::FileHandle vcd,
                      uint32_t headerOffset) {
    // The translation's own reader, table buffer and sink, for this call only.
    struct Translation {
        // Members are initialised in the order declared here, whatever the constructor's list
        // says, so source and events must stay ahead of the reader, and sink ahead of the emitter.
        profiles::FileSource source;
        TracedLinkEvents events;
        icc::LinkReader reader;
        FileSink sink;
        icc::VcdEmitter emitter;
        Translation(platform::FileHandle in, platform::FileHandle out)
            : source(in), reader(source, events), sink(out), emitter(sink) {}
    };
    const auto t = std::make_unique<Translation>(source, vcd);
    icc::Lut16Info info;
    if (!t->reader.Locate(headerOffset) || !t->reader.ReadInfo(&info)) return false;
    // Chunk reads reach offsets below 2^31 only: a longer VCD could be
    // written but never read back whole, so it is refused before a byte is.
    const uint64_t size = icc::VcdTextSize(vcdPath, info, t->reader);
    if (size > icc::kLargestPosition) {
        // The shift comes before the narrowing, so a length beyond 32 bits is still traced in
        // whole mebibytes: 3221225472 bytes give 3072.
        Trace(TraceFormat(TraceId::kVcdTooLarge), uint32_t(size >> 20), vcdPath);
        return false;
    }
    t->emitter.Emit(vcdPath, info, t->reader);
    return !t->sink.failed() && !t->reader.cutShort();
}

}  // namespace devicelink
