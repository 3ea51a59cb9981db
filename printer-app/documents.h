// The documents a job brings, made PostScript: PDF through Ghostscript's
// ps2write, JPEG and PNG as image pages. Each writes a whole PostScript file
// or fails with the reason in words; a document that does not convert whole
// never reaches the printer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace ostrel41app {

// The page a job prints on, in points.
struct PageArea {
    double width = 612, length = 792;
    double left = 0, bottom = 0, right = 612, top = 792;  // the printable area
};

// The largest image the application decodes (the system's limits).
struct ImageLimits {
    std::size_t maxBytes = 0;  // of decoded samples
    int maxWidth = 0, maxHeight = 0;
};

// A JPEG, checked whole by decoding it, sent as it is for the printer to
// decode, scaled to fit the printable area. A progressive JPEG whose
// decoding would take more than 256 MB, or has more than 64 scans, is
// refused; canceled is asked as it decodes.
bool JpegToPostScript(const std::string& path, std::FILE* out, const std::string& title, const PageArea& page,
                      const ImageLimits& limits, std::string& error, const std::function<bool()>& canceled = {});

// A raster page (PWG or Apple Raster) of width x height pixels against the
// system's limits, before any of its lines is taken: a header may claim a
// page that a few kilobytes of repeated lines expand to gigabytes. False
// with the reason.
bool RasterPageWithinLimits(uint64_t width, uint64_t height, unsigned bitsPerPixel, const ImageLimits& limits,
                            std::string& error);

// A PNG, decoded (its transparency over white), scaled to fit.
bool PngToPostScript(const std::string& path, std::FILE* out, const std::string& title, const PageArea& page,
                     const ImageLimits& limits, std::string& error);

// A PDF through Ghostscript (gs, found as ghostscript names it), run with
// -dSAFER and without a shell, each page fitted to the page; canceled is
// asked while it runs. outPath is written; false with the reason, which is
// kPdfPasswordError when the PDF is encrypted and no password or the wrong
// one was given.
struct PdfRun {
    int firstPage = 0, lastPage = 0;  // from 1; 0 for the document's first and last
    std::string passwordFile;         // PostScript that gives Ghostscript the password, or empty
};
inline constexpr char kPdfPasswordError[] = "the PDF is encrypted, and no document-password or the wrong one was given";
// Whether Ghostscript's error output says the PDF's password was missing or wrong.
bool PasswordRefused(const std::string& errorOutput);
bool PdfToPostScript(const std::string& ghostscript, const std::string& inPath, const std::string& outPath,
                     const PageArea& page, const std::function<bool()>& canceled, std::string& error,
                     const PdfRun& run = {});

}  // namespace ostrel41app
