#include "documents.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "child_process.h"
#include "owned_file.h"
#include "postscript_pages.h"
#include "whole_files.h"

namespace ostrel41app {
namespace {

// A JPEG larger than this is refused before it is read.
constexpr std::uint64_t kMaxJpegFileBytes = std::uint64_t(256) << 20;
// A JPEG of several scans (progressive) is decoded into coefficients for the
// whole image first: two bytes a sample of each component, so a 16384 x
// 16384 colour image within the system's size limits would take 1.6 GB. One
// needing more than this is refused; a 24 million pixel photograph needs 72
// MB, and 256 MB is a colour image of 44 million pixels without subsampling.
constexpr uint64_t kMaxJpegCoefficientBytes = uint64_t(256) << 20;
// All that libjpeg allocates for one image, the coefficients included.
constexpr long kMaxJpegDecoderBytes = long(kMaxJpegCoefficientBytes + (64 << 20));
// Each scan of a progressive JPEG is a pass over a component of the whole
// image, and a valid one can have thousands; real ones have about ten.
constexpr int kMaxJpegScans = 64;
// Ghostscript's time for one job's PDF.
constexpr int kGhostscriptTimeoutSeconds = 600;

bool WithinLimits(uint64_t width, uint64_t height, int components, const ImageLimits& limits, std::string& error) {
    if (width == 0 || height == 0) {
        error = "the image has no pixels";
        return false;
    }
    if ((limits.maxWidth > 0 && width > uint64_t(limits.maxWidth)) ||
        (limits.maxHeight > 0 && height > uint64_t(limits.maxHeight)) ||
        (limits.maxBytes > 0 && width * height * uint64_t(components) > limits.maxBytes)) {
        error = "the image is too large (" + std::to_string(width) + "x" + std::to_string(height) +
                " pixels; at most " + std::to_string(limits.maxWidth) + "x" + std::to_string(limits.maxHeight) + ")";
        return false;
    }
    return true;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void JpegFail(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

// libjpeg's warnings (a corrupt or cut-short file) fail the document too.
void JpegWarn(j_common_ptr info, int level) {
    if (level < 0) JpegFail(info);
}

// What libjpeg allocates for the coefficients of a multi-scan JPEG: each
// component's blocks, rounded up to whole MCUs, 64 coefficients of two bytes.
uint64_t CoefficientBytes(const jpeg_decompress_struct& info) {
    uint64_t bytes = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const auto roundUp = [](uint64_t n, uint64_t step) { return step == 0 ? n : (n + step - 1) / step * step; };
        bytes += roundUp(component.width_in_blocks, uint64_t(component.h_samp_factor)) *
                 roundUp(component.height_in_blocks, uint64_t(component.v_samp_factor)) * sizeof(JBLOCK);
    }
    return bytes;
}

// Decodes every scanline of the JPEG in memory, one row at a time, asking
// canceled as it goes. A JPEG of several scans is decoded scan by scan
// (libjpeg's buffered-image mode), so that a cancel stops it there too. The
// jmp_buf is set in this frame only, over plain data.
bool CheckJpeg(const std::vector<unsigned char>& bytes, const ImageLimits& limits,
               const std::function<bool()>& canceled, ImageFormat& format, std::string& error) {
    jpeg_decompress_struct info;
    JpegError jerr;
    std::memset(&info, 0, sizeof info);
    info.err = jpeg_std_error(&jerr.manager);
    jerr.manager.error_exit = JpegFail;
    jerr.manager.emit_message = JpegWarn;
    JSAMPARRAY row = nullptr;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&info);
        error = std::string("the JPEG is damaged: ") + jerr.message;
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 14, 64);  // Adobe's marker: inverted CMYK
    jpeg_read_header(&info, TRUE);
    const int components = info.num_components;
    if (components != 1 && components != 3 && components != 4) {
        jpeg_destroy_decompress(&info);
        error = "the JPEG has " + std::to_string(components) + " colour components";
        return false;
    }
    if (!WithinLimits(info.image_width, info.image_height, components, limits, error)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const bool scans = jpeg_has_multiple_scans(&info);
    if (scans && CoefficientBytes(info) > kMaxJpegCoefficientBytes) {
        error = "the JPEG is progressive and too large to decode (" + std::to_string(info.image_width) + "x" +
                std::to_string(info.image_height) + " pixels would take " +
                std::to_string(CoefficientBytes(info) >> 20) + " MB; at most " +
                std::to_string(kMaxJpegCoefficientBytes >> 20) + " MB)";
        jpeg_destroy_decompress(&info);
        return false;
    }
    // libjpeg fails (it keeps nothing on disk) rather than go past this.
    info.mem->max_memory_to_use = kMaxJpegDecoderBytes;
    bool adobe = false;
    for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next)
        if (m->marker == JPEG_APP0 + 14 && m->data_length >= 5 && std::memcmp(m->data, "Adobe", 5) == 0) adobe = true;
    const auto stop = [&](const std::string& why) {
        jpeg_destroy_decompress(&info);
        error = why;
        return false;
    };
    info.buffered_image = scans ? TRUE : FALSE;
    jpeg_start_decompress(&info);
    if (scans) {
        // The scans are taken in one by one, each an MCU row at a time.
        int scanCount = 1;  // the first began with the header
        for (int got = 0; got != JPEG_REACHED_EOI;) {
            if (canceled && canceled()) return stop("canceled while the JPEG was decoded");
            got = jpeg_consume_input(&info);
            if (got == JPEG_SUSPENDED) return stop("the JPEG is damaged: it ends early");
            if (got == JPEG_REACHED_SOS && ++scanCount > kMaxJpegScans)
                return stop("the JPEG has more than " + std::to_string(kMaxJpegScans) + " scans");
        }
        jpeg_start_output(&info, info.input_scan_number);
    }
    row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                    info.output_width * JDIMENSION(info.output_components), 1);
    while (info.output_scanline < info.output_height) {
        if (canceled && canceled()) return stop("canceled while the JPEG was decoded");
        jpeg_read_scanlines(&info, row, 1);
    }
    if (scans) jpeg_finish_output(&info);
    jpeg_finish_decompress(&info);
    format.width = info.image_width;
    format.height = info.image_height;
    format.bitsPerComponent = 8;
    format.samples = components == 1 ? Samples::kGrey
                     : components == 3 ? Samples::kRgb
                     : adobe ? Samples::kCmykInverted
                             : Samples::kCmyk;
    jpeg_destroy_decompress(&info);
    return true;
}

bool ReadWhole(const std::string& path, std::uint64_t maxBytes, std::vector<unsigned char>& bytes, std::string& error) {
    std::string why;
    if (host::ReadWholeFile(path, maxBytes, &bytes, &why)) return true;
    error = "the document cannot be read: " + why;
    return false;
}

}  // namespace

bool JpegToPostScript(const std::string& path, std::FILE* out, const std::string& title, const PageArea& page,
                      const ImageLimits& limits, std::string& error, const std::function<bool()>& canceled) {
    std::vector<unsigned char> bytes;
    ImageFormat format;
    if (!ReadWhole(path, kMaxJpegFileBytes, bytes, error) || !CheckJpeg(bytes, limits, canceled, format, error))
        return false;
    PostScriptPages ps(out, title, page.width, page.length);
    const Placement where = FitInto(format.width, format.height, page.left, page.bottom, page.right, page.top);
    if (!ps.BeginDocument() || !ps.JpegPage(format, where, bytes) || !ps.EndDocument()) {
        error = "cannot write the PostScript: " + std::string(std::strerror(errno));
        return false;
    }
    return true;
}

bool RasterPageWithinLimits(uint64_t width, uint64_t height, unsigned bitsPerPixel, const ImageLimits& limits,
                            std::string& error) {
    constexpr unsigned kBitsPerByte = 8;
    const int bytesPerPixel = int(std::max(1u, bitsPerPixel / kBitsPerByte));
    return WithinLimits(width, height, bytesPerPixel, limits, error);
}

bool PngToPostScript(const std::string& path, std::FILE* out, const std::string& title, const PageArea& page,
                     const ImageLimits& limits, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = std::string("the PNG is damaged: ") + image.message;
        return false;
    }
    const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    image.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    const int components = colour ? 3 : 1;
    if (!WithinLimits(image.width, image.height, components, limits, error)) {
        png_image_free(&image);
        return false;
    }
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    png_color white = {255, 255, 255};
    if (!png_image_finish_read(&image, &white, pixels.data(), 0, nullptr)) {
        error = std::string("the PNG is damaged: ") + image.message;
        png_image_free(&image);
        return false;
    }
    ImageFormat format{image.width, image.height, 8, colour ? Samples::kRgb : Samples::kGrey};
    png_image_free(&image);
    PostScriptPages ps(out, title, page.width, page.length);
    const Placement where = FitInto(format.width, format.height, page.left, page.bottom, page.right, page.top);
    if (!ps.BeginDocument() || !ps.BeginImagePage(format, where) || !ps.WriteRows(pixels.data(), pixels.size()) ||
        !ps.EndImagePage() || !ps.EndDocument()) {
        error = "cannot write the PostScript: " + std::string(std::strerror(errno));
        return false;
    }
    return true;
}

bool PasswordRefused(const std::string& errorOutput) {
    return errorOutput.find("Password did not work") != std::string::npos ||
           errorOutput.find("requires a password") != std::string::npos;
}

bool PdfToPostScript(const std::string& ghostscript, const std::string& inPath, const std::string& outPath,
                     const PageArea& page, const std::function<bool()>& canceled, std::string& error,
                     const PdfRun& run) {
    // Ghostscript reads '%' in an output file name as a page-number format.
    std::string output;
    for (char c : outPath) output += c == '%' ? std::string("%%") : std::string(1, c);
    std::vector<std::string> argv = {
        ghostscript, "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dQUIET", "-sDEVICE=ps2write",
        "-dDEVICEWIDTHPOINTS=" + std::to_string(int(page.width + 0.5)),
        "-dDEVICEHEIGHTPOINTS=" + std::to_string(int(page.length + 0.5)), "-dFIXEDMEDIA", "-dPDFFitPage",
        // A damaged PDF fails; it is not printed as much of it as Ghostscript can save.
        "-dPDFSTOPONERROR", "-sOutputFile=" + output};
    if (run.firstPage > 0) argv.push_back("-dFirstPage=" + std::to_string(run.firstPage));
    if (run.lastPage > 0) argv.push_back("-dLastPage=" + std::to_string(run.lastPage));
    // The password comes from a file that defines it, never on the command line.
    if (!run.passwordFile.empty()) argv.push_back(run.passwordFile);
    argv.insert(argv.end(), {"-f", inPath});
    const ChildResult child = RunChild(ghostscript, argv, {}, canceled, kGhostscriptTimeoutSeconds);
    if (child.canceled) {
        error = "canceled while the PDF was converted";
        return false;
    }
    if (!child.started) {
        error = "cannot run Ghostscript (" + ghostscript + ")";
        return false;
    }
    if (child.status != 0 && PasswordRefused(child.errorOutput)) {
        error = kPdfPasswordError;
        return false;
    }
    if (child.status != 0) {
        const std::string why = child.Reason();
        error = "the PDF could not be converted" + (why.empty() ? "" : ": " + why);
        return false;
    }
    return true;
}

}  // namespace ostrel41app
