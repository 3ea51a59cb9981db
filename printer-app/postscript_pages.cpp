/*
 * Writes a PostScript document with one image on each page, encoding the samples as they arrive.
 * The order is BeginDocument, then for each page either BeginImagePage, WriteRows and
 * EndImagePage, or a single JpegPage, and EndDocument last. Rows pass through zlib and then
 * ASCII85 to the output; a JPEG skips zlib. A failure clears ok_, which stays false, so a caller
 * may check late.
 */
#include "postscript_pages.h"

#include <zlib.h>

#include <algorithm>
#include <cinttypes>

namespace ostrel41app {
namespace {

// ASCII85 lines stay well inside the 255 characters DSC allows.
constexpr int kLineLength = 76;

// Grey and black samples share a colour space; only their Decode arrays tell them apart.
const char* ColourSpace(Samples samples) {
    switch (samples) {
        case Samples::kGrey:
        case Samples::kBlack:
            return "/DeviceGray";
        case Samples::kRgb:
            return "/DeviceRGB";
        case Samples::kCmyk:
        case Samples::kCmykInverted:
            return "/DeviceCMYK";
    }
    return "/DeviceRGB";
}

// One pair for each component, so the length must agree with Components. DeviceGray has 0 as
// black, so for kBlack [1 0] turns a sample of 1 into black; the inverted CMYK array likewise
// turns full samples into no ink.
const char* Decode(Samples samples) {
    switch (samples) {
        case Samples::kGrey:
            return "[0 1]";
        case Samples::kBlack:
            return "[1 0]";
        case Samples::kRgb:
            return "[0 1 0 1 0 1]";
        case Samples::kCmyk:
            return "[0 1 0 1 0 1 0 1]";
        case Samples::kCmykInverted:
            return "[1 0 1 0 1 0 1 0]";
    }
    return "[0 1]";
}

}  // namespace

int Components(Samples samples) {
    switch (samples) {
        case Samples::kGrey:
        case Samples::kBlack:
            return 1;
        case Samples::kRgb:
            return 3;
        case Samples::kCmyk:
        case Samples::kCmykInverted:
            return 4;
    }
    return 3;
}

// Takes the smaller of the two ratios, so the whole image fits undistorted, enlarged if need be,
// and centres it. An image of 2000 by 1000 in an area of 500 by 700 is scaled by 0.25 to 500 by
// 250, with 225 points free above and below. An empty image or area gives a placement of no size.
Placement FitInto(uint32_t width, uint32_t height, double left, double bottom, double right, double top) {
    const double areaWidth = right - left, areaHeight = top - bottom;
    if (width == 0 || height == 0 || areaWidth <= 0 || areaHeight <= 0) return {left, bottom, 0, 0};
    const double scale = std::min(areaWidth / width, areaHeight / height);
    const double w = width * scale, h = height * scale;
    return {left + (areaWidth - w) / 2, bottom + (areaHeight - h) / 2, w, h};
}

PostScriptPages::PostScriptPages(std::FILE* out, const std::string& title, double pageWidth, double pageLength)
    : out_(out), pageWidth_(pageWidth), pageLength_(pageLength) {
    // The title goes inside parentheses in a comment line, so parentheses, backslashes and control
    // characters, which could end or alter it, are left out, as is everything beyond ASCII.
    for (char c : title)
        if (c >= 0x20 && c < 0x7F && c != '(' && c != ')' && c != '\\') title_ += c;
}

PostScriptPages::~PostScriptPages() = default;

// zlib keeps memory of its own behind the stream, so it must be ended before the structure is
// deleted.
void PostScriptPages::EndDeflate::operator()(z_stream_s* stream) const {
    deflateEnd(stream);
    delete stream;
}

bool PostScriptPages::Put(const char* text) {
    if (ok_ && std::fputs(text, out_) < 0) ok_ = false;
    return ok_;
}

// The page count is not known yet: "(atend)" refers readers to the trailer that EndDocument
// writes.
bool PostScriptPages::BeginDocument() {
    std::fprintf(out_,
                 "%%!PS-Adobe-3.0\n%%%%BoundingBox: 0 0 %d %d\n%%%%Title: (%s)\n%%%%Creator: ostrel41-printer-app\n"
                 "%%%%LanguageLevel: 3\n%%%%Pages: (atend)\n%%%%EndComments\n%%%%BeginProlog\n"
                 // The image reads its samples through the filter; the rest of the
                 // filter's data, up to its end mark, is read away after it, so the
                 // interpreter goes on after the data whatever the filter buffered.
                 "/OstrelImage{dup/OstrelSource get exch image flushfile}bind def\n%%%%EndProlog\n"
                 "%%%%BeginSetup\n%%%%EndSetup\n",
                 int(pageWidth_ + 0.5), int(pageLength_ + 0.5), title_.c_str());
    return ok_ && !std::ferror(out_);
}

// Leaves the output just where the image data must begin. The image fills a unit square scaled to
// the placement, and the matrix's negative height puts the first row at the top. The "save" is
// undone by the "restore" in EndImagePage.
bool PostScriptPages::PageHead(const ImageFormat& format, const Placement& where, const char* filter) {
    ++pages_;
    std::fprintf(out_,
                 "%%%%Page: %d %d\n%%%%BeginPageSetup\nsave\n%%%%EndPageSetup\n%s setcolorspace\n"
                 "%.3f %.3f translate %.3f %.3f scale\n"
                 "<</ImageType 1/Width %" PRIu32 "/Height %" PRIu32 "/BitsPerComponent %d/Decode %s"
                 "/ImageMatrix[%" PRIu32 " 0 0 -%" PRIu32 " 0 %" PRIu32 "]"
                 "/OstrelSource currentfile/ASCII85Decode filter dup/DataSource exch%s>>OstrelImage\n",
                 pages_, pages_, ColourSpace(format.samples), where.x, where.y, where.width, where.height,
                 format.width, format.height, format.bitsPerComponent, Decode(format.samples), format.width,
                 format.height, format.height, filter);
    // Each page has an ASCII85 stream of its own; bytes left over from another page would shift
    // all its groups.
    groupSize_ = 0;
    column_ = 0;
    return ok_ && !std::ferror(out_);
}

bool PostScriptPages::BeginImagePage(const ImageFormat& format, const Placement& where) {
    // Rows are padded to whole bytes: 1001 one-bit samples take 126. The sum is done in 64 bits so
    // that wide images do not overflow.
    const uint64_t rowBytes = (uint64_t(format.width) * uint64_t(Components(format.samples)) *
                                   uint64_t(format.bitsPerComponent) + 7) / 8;
    rowBytesLeft_ = rowBytes * format.height;
    // The fastest level: the samples of a photograph hardly compress further
    // at higher levels, and those of a drawn page compress well at any.
    auto stream = std::unique_ptr<z_stream_s, EndDeflate>(new z_stream_s{});
    if (deflateInit(stream.get(), Z_BEST_SPEED) != Z_OK) {
        stream.release();  // deflateInit failed, so there is nothing to end
        return ok_ = false;
    }
    deflate_ = std::move(stream);
    return PageHead(format, where, "/FlateDecode filter");
}

bool PostScriptPages::Deflate(const unsigned char* data, std::size_t bytes, bool finish) {
    unsigned char out[16384];
    // zlib takes at most 4 GiB a call; a row is far less, but stay inside it.
    do {
        const std::size_t part = std::min<std::size_t>(bytes, 1u << 30);
        deflate_->next_in = const_cast<unsigned char*>(data);
        deflate_->avail_in = uInt(part);
        data += part;
        bytes -= part;
        // Only the last part may finish the stream. EndImagePage finishes with no bytes at all,
        // which the outer loop allows by running once before its test.
        const int flush = finish && bytes == 0 ? Z_FINISH : Z_NO_FLUSH;
        int status;
        // A full output buffer may mean that more is waiting, so deflate is called again; when
        // finishing, it is repeated until zlib reports the end of the stream.
        do {
            deflate_->next_out = out;
            deflate_->avail_out = sizeof out;
            status = deflate(deflate_.get(), flush);
            // Z_BUF_ERROR is let through: it only says there was nothing left to do, as after
            // output that exactly filled the buffer.
            if (status == Z_STREAM_ERROR) return ok_ = false;
            Encode(out, sizeof out - deflate_->avail_out);
        } while (ok_ && (deflate_->avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END)));
    } while (ok_ && bytes > 0);
    return ok_;
}

// Writes four bytes as five base-85 digits. A short last group of n bytes is padded with zeros and
// written as n + 1 characters: the single byte FF becomes "rr".
bool PostScriptPages::FlushGroup(bool last) {
    if (groupSize_ == 0) return ok_;
    for (int i = groupSize_; i < 4; ++i) group_[i] = 0;
    const uint32_t word = uint32_t(group_[0]) << 24 | uint32_t(group_[1]) << 16 | uint32_t(group_[2]) << 8 | group_[3];
    char text[6];
    int length;
    // 'z' stands for four whole zero bytes, so a padded group may not use it.
    if (word == 0 && groupSize_ == 4 && !last) {
        text[0] = 'z';
        length = 1;
    } else {
        uint32_t rest = word;
        // The remainders come lowest digit first, so the text is filled from its end.
        for (int i = 4; i >= 0; --i) {
            text[i] = char('!' + rest % 85);
            rest /= 85;
        }
        length = groupSize_ + 1;
    }
    for (int i = 0; i < length; ++i) {
        if (std::fputc(text[i], out_) == EOF) ok_ = false;
        // The column runs on across groups, so a line may break inside one; ASCII85 decoders skip
        // white space.
        if (++column_ == kLineLength) {
            if (std::fputc('\n', out_) == EOF) ok_ = false;
            column_ = 0;
        }
    }
    groupSize_ = 0;
    return ok_;
}

// Up to three bytes stay in group_ for the next call, so data may be cut anywhere.
bool PostScriptPages::Encode(const unsigned char* data, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes && ok_; ++i) {
        group_[groupSize_++] = data[i];
        if (groupSize_ == 4) FlushGroup(false);
    }
    return ok_;
}

bool PostScriptPages::WriteRows(const unsigned char* data, std::size_t bytes) {
    // Rows may come in pieces of any size; bytes beyond the size announced in BeginImagePage are
    // dropped.
    if (bytes > rowBytesLeft_) bytes = std::size_t(rowBytesLeft_);  // the image takes no more
    rowBytesLeft_ -= bytes;
    return deflate_ ? Deflate(data, bytes, false) : Encode(data, bytes);
}

// The order matters: ending the compression sends its last bytes through Encode, then the short
// group goes out, and only then may "~>" close the data.
bool PostScriptPages::EndImagePage() {
    if (deflate_) {
        Deflate(nullptr, 0, true);
        deflate_.reset();
    }
    FlushGroup(true);
    return Put("~>\nrestore\nshowpage\n");
}

// The JPEG is embedded as it is, in ASCII85 only, and the interpreter decodes it, so format must
// describe the JPEG's own size and components.
bool PostScriptPages::JpegPage(const ImageFormat& format, const Placement& where, const std::vector<unsigned char>& jpeg) {
    deflate_.reset();  // an image page left unfinished ends here
    if (!PageHead(format, where, "/DCTDecode filter")) return false;
    Encode(jpeg.data(), jpeg.size());
    return EndImagePage();
}

// Flushes so that late write errors show in the result; the file is not closed here.
bool PostScriptPages::EndDocument() {
    std::fprintf(out_, "%%%%Trailer\n%%%%Pages: %d\n%%%%EOF\n", pages_);
    return ok_ && std::fflush(out_) == 0 && !std::ferror(out_);
}

}  // namespace ostrel41app
