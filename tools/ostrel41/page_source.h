// One page of a document as 8-bit rows in gray, RGB or CMYK, read a row at
// a time so that memory stays bounded whatever the resolution: PDF and
// PostScript rendered by Ghostscript into a pipe, PNG and JPEG decoded by
// libpng and libjpeg.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct PageRequest {
    std::string path;
    int channels = 3;  // 1 gray, 3 RGB, 4 CMYK (255 full ink)
    int dpi = 150;     // for PDF and PostScript
    int page = 1;      // from 1, for PDF and PostScript
    // Ghostscript's own CMYK profile, which it renders a CMYK page with:
    // an RGB or gray image is taken into CMYK through it from sRGB, so
    // that an image is placed as Ghostscript would place it.
    std::string ghostscriptCmykProfile;
};

class PageSource {
public:
    virtual ~PageSource() = default;
    // What kind of document it is: "PDF", "PostScript", "PNG", "JPEG".
    virtual const char* Kind() const = 0;
    virtual int64_t Width() const = 0;
    virtual int64_t Height() const = 0;
    // The next row, Width() * channels bytes. False, with why, when it
    // cannot be read.
    virtual bool NextRow(std::span<uint8_t> row, std::string* why) = 0;
    // After the last row: false, with why, when the renderer failed.
    virtual bool Finish(std::string* why) { (void)why; return true; }
};

// The page, or null with why: an unknown kind of file, a page the document
// does not have, Ghostscript missing or failing.
std::unique_ptr<PageSource> OpenPage(const PageRequest& request, std::string* why);

// The largest page side in pixels taken, and the most pixels: a page of
// A0 at 1200 dpi fits.
constexpr int64_t kMaxPageSide = 65536;
constexpr int64_t kMaxPagePixels = int64_t(1) << 31;
