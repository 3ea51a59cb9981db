// The VCD emitter: turns a device link's lut16 table into the PostScript text
// of a virtual colour device, lines ending in a carriage return, written to
// a sink. The same emitter writes the file and, over a counting sink,
// measures it.
#pragma once

#include <cstdint>
#include <string>

#include "icc/icc_reader.h"

namespace icc {

// Where the text goes, in pieces of any length.
class Sink {
public:
    virtual void Write(const void* bytes, uint32_t length) = 0;

protected:
    ~Sink() = default;
};

// Counts the bytes and keeps none.
class CountingSink final : public Sink {
public:
    void Write(const void*, uint32_t length) override { bytes_ += length; }
    uint64_t bytes() const { return bytes_; }

private:
    uint64_t bytes_ = 0;
};

// Keeps the text in memory.
class StringSink final : public Sink {
public:
    void Write(const void* bytes, uint32_t length) override { text_.append(static_cast<const char*>(bytes), length); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// The length of the text that Emit writes for vcdPath and info. The curves
// are read through reader; the colour table, whose text's length follows
// from the counts alone, is not read.
uint64_t VcdTextSize(const char* vcdPath, const Lut16Info& info, LinkReader& reader);

// The length of the colour table's text: one string per grid point of the
// first input, "<\r", lines of at most 80 entries as two digits each and a
// carriage return, ">\r".
uint64_t ClutTextSize(const Lut16Info& info);

class VcdEmitter {
public:
    explicit VcdEmitter(Sink& sink) : sink_(sink) {}
    VcdEmitter(const VcdEmitter&) = delete;
    VcdEmitter& operator=(const VcdEmitter&) = delete;

    // The whole text of the table that reader has read info of, its first
    // line naming vcdPath, then handed to the sink.
    void Emit(const char* vcdPath, const Lut16Info& info, LinkReader& reader);

    // The parts of the text, exposed for tests; Flush hands what is gathered
    // to the sink.
    void EmitSourceLine(const char* vcdPath);
    void EmitBody(const Lut16Info& info, LinkReader& reader);
    void EmitCurve(const unsigned char* table, int entries, int number);
    void Flush();

private:
    static constexpr uint32_t kGatherSize = 65536;
    static constexpr uint32_t kLineSize = 1024;

    void Put(const void* bytes, uint32_t length);
    void PutText(const char* text);
    template <typename... Args>
    void PutFormatted(const char* format, Args... args);
    char* Reserve(uint32_t length);
    void Commit(uint32_t length) { used_ += length; }
    void EmitClut(const Lut16Info& info, LinkReader& reader);

    friend uint64_t VcdTextSize(const char* vcdPath, const Lut16Info& info, LinkReader& reader);

    Sink& sink_;
    bool clutLeftOut_ = false;  // the colour table is not read nor written (VcdTextSize)
    uint32_t used_ = 0;
    char gathered_[kGatherSize];  // the text not yet handed to the sink
    char line_[kLineSize];        // a formatted line is assembled here
};

}  // namespace icc
