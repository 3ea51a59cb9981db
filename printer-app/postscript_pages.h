// PostScript documents made of image pages: what JPEG, PNG, PWG Raster and
// Apple Raster jobs become. The document has the structure the insertion
// routine needs (a prolog, an empty setup section where the options'
// features and the VCD go, one %%Page per image), and its image data is
// ASCII85 text, so the job survives any transport to the printer. Decoded
// samples go Flate-compressed (the printer is a LanguageLevel 3 device); a
// JPEG goes as it is, for the printer to decode.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct z_stream_s;

namespace ostrel41app {

// The colours of an image's samples.
enum class Samples {
    kGrey,        // 0 black .. max white
    kBlack,       // 0 white .. max black (PWG black, 1-bit bitmaps)
    kRgb,
    kCmyk,
    kCmykInverted,  // Adobe's CMYK JPEG, stored inverted
};

struct ImageFormat {
    uint32_t width = 0, height = 0;  // pixels
    int bitsPerComponent = 8;        // 1 or 8
    Samples samples = Samples::kRgb;
};

// Where an image goes on the page, in points from the lower-left corner.
struct Placement {
    double x = 0, y = 0, width = 0, height = 0;
};

// The largest box of the image's aspect ratio inside the area, centred.
Placement FitInto(uint32_t width, uint32_t height, double left, double bottom, double right, double top);

int Components(Samples samples);

class PostScriptPages {
public:
    // Writes into out, which the caller owns; title for %%Title, printable
    // ASCII kept, the rest dropped.
    PostScriptPages(std::FILE* out, const std::string& title, double pageWidth, double pageLength);
    ~PostScriptPages();
    PostScriptPages(const PostScriptPages&) = delete;
    PostScriptPages& operator=(const PostScriptPages&) = delete;

    bool BeginDocument();
    // A page of one image; rows follow through WriteRows, top row first.
    bool BeginImagePage(const ImageFormat& format, const Placement& where);
    bool WriteRows(const unsigned char* data, std::size_t bytes);
    bool EndImagePage();
    // A page of a whole JPEG file, decoded by the printer (DCTDecode).
    bool JpegPage(const ImageFormat& format, const Placement& where, const std::vector<unsigned char>& jpeg);
    bool EndDocument();

    int pages() const { return pages_; }
    // Bytes of image data a page's rows must still give.
    uint64_t rowBytesLeft() const { return rowBytesLeft_; }

private:
    bool PageHead(const ImageFormat& format, const Placement& where, const char* filter);
    bool Encode(const unsigned char* data, std::size_t bytes);
    // Runs the page's samples through its Flate stream into Encode; finish
    // ends the stream.
    bool Deflate(const unsigned char* data, std::size_t bytes, bool finish);
    bool FlushGroup(bool last);
    bool Put(const char* text);

    std::FILE* out_;
    std::string title_;
    double pageWidth_, pageLength_;
    int pages_ = 0;
    uint64_t rowBytesLeft_ = 0;
    unsigned char group_[4] = {};
    int groupSize_ = 0;
    int column_ = 0;
    bool ok_ = true;
    struct EndDeflate {
        void operator()(z_stream_s* stream) const;
    };
    std::unique_ptr<z_stream_s, EndDeflate> deflate_;  // the open image page's Flate stream
};

}  // namespace ostrel41app
