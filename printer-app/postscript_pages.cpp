#include "postscript_pages.h"

#include <algorithm>
#include <cinttypes>

namespace ostrel41app {
namespace {

// ASCII85 lines stay well inside the 255 characters DSC allows.
constexpr int kLineLength = 76;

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

Placement FitInto(uint32_t width, uint32_t height, double left, double bottom, double right, double top) {
    const double areaWidth = right - left, areaHeight = top - bottom;
    if (width == 0 || height == 0 || areaWidth <= 0 || areaHeight <= 0) return {left, bottom, 0, 0};
    const double scale = std::min(areaWidth / width, areaHeight / height);
    const double w = width * scale, h = height * scale;
    return {left + (areaWidth - w) / 2, bottom + (areaHeight - h) / 2, w, h};
}

PostScriptPages::PostScriptPages(std::FILE* out, const std::string& title, double pageWidth, double pageLength)
    : out_(out), pageWidth_(pageWidth), pageLength_(pageLength) {
    for (char c : title)
        if (c >= 0x20 && c < 0x7F && c != '(' && c != ')' && c != '\\') title_ += c;
}

bool PostScriptPages::Put(const char* text) {
    if (ok_ && std::fputs(text, out_) < 0) ok_ = false;
    return ok_;
}

bool PostScriptPages::BeginDocument() {
    std::fprintf(out_,
                 "%%!PS-Adobe-3.0\n%%%%BoundingBox: 0 0 %d %d\n%%%%Title: (%s)\n%%%%Creator: ostrel41-printer-app\n"
                 "%%%%LanguageLevel: 2\n%%%%Pages: (atend)\n%%%%EndComments\n%%%%BeginProlog\n"
                 // The image reads its samples through the filter; the rest of the
                 // filter's data, up to its end mark, is read away after it, so the
                 // interpreter goes on after the data whatever the filter buffered.
                 "/OstrelImage{dup/OstrelSource get exch image flushfile}bind def\n%%%%EndProlog\n"
                 "%%%%BeginSetup\n%%%%EndSetup\n",
                 int(pageWidth_ + 0.5), int(pageLength_ + 0.5), title_.c_str());
    return ok_ && !std::ferror(out_);
}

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
    groupSize_ = 0;
    column_ = 0;
    return ok_ && !std::ferror(out_);
}

bool PostScriptPages::BeginImagePage(const ImageFormat& format, const Placement& where) {
    const uint64_t rowBytes = (uint64_t(format.width) * uint64_t(Components(format.samples)) *
                                   uint64_t(format.bitsPerComponent) + 7) / 8;
    rowBytesLeft_ = rowBytes * format.height;
    return PageHead(format, where, "");
}

bool PostScriptPages::FlushGroup(bool last) {
    if (groupSize_ == 0) return ok_;
    for (int i = groupSize_; i < 4; ++i) group_[i] = 0;
    const uint32_t word = uint32_t(group_[0]) << 24 | uint32_t(group_[1]) << 16 | uint32_t(group_[2]) << 8 | group_[3];
    char text[6];
    int length;
    if (word == 0 && groupSize_ == 4 && !last) {
        text[0] = 'z';
        length = 1;
    } else {
        uint32_t rest = word;
        for (int i = 4; i >= 0; --i) {
            text[i] = char('!' + rest % 85);
            rest /= 85;
        }
        length = groupSize_ + 1;
    }
    for (int i = 0; i < length; ++i) {
        if (std::fputc(text[i], out_) == EOF) ok_ = false;
        if (++column_ == kLineLength) {
            if (std::fputc('\n', out_) == EOF) ok_ = false;
            column_ = 0;
        }
    }
    groupSize_ = 0;
    return ok_;
}

bool PostScriptPages::Encode(const unsigned char* data, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes && ok_; ++i) {
        group_[groupSize_++] = data[i];
        if (groupSize_ == 4) FlushGroup(false);
    }
    return ok_;
}

bool PostScriptPages::WriteRows(const unsigned char* data, std::size_t bytes) {
    if (bytes > rowBytesLeft_) bytes = std::size_t(rowBytesLeft_);  // the image takes no more
    rowBytesLeft_ -= bytes;
    return Encode(data, bytes);
}

bool PostScriptPages::EndImagePage() {
    FlushGroup(true);
    return Put("~>\nrestore\nshowpage\n");
}

bool PostScriptPages::JpegPage(const ImageFormat& format, const Placement& where, const std::vector<unsigned char>& jpeg) {
    if (!PageHead(format, where, "/DCTDecode filter")) return false;
    Encode(jpeg.data(), jpeg.size());
    return EndImagePage();
}

bool PostScriptPages::EndDocument() {
    std::fprintf(out_, "%%%%Trailer\n%%%%Pages: %d\n%%%%EOF\n", pages_);
    return ok_ && std::fflush(out_) == 0 && !std::ferror(out_);
}

}  // namespace ostrel41app
