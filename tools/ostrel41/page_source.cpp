/*
 * Opens a document or an image as one page and hands out its pixels row by row, in the channels
 * asked for. OpenPage picks the reader from the first bytes of the file. PDF and PostScript are
 * rendered by a Ghostscript child process, whose bitmap is read from a pipe while it is still
 * being made; PNG and JPEG are decoded by their libraries and brought into the page's channels by
 * ImageSpace. A page must be opened before its size or rows are asked for, and failures come back
 * as false with the cause in why.
 */
#include "page_source.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>

#include "output.h"
#include "owned_file.h"
#include "stop_signals.h"

extern char** environ;

namespace {

// What the first bytes of a file say it is.
enum class DocumentKind { kUnknown, kPdf, kPostScript, kPng, kJpeg };

// The length is tested before the bytes, so a short file simply fails the longer signatures. The
// longest has eight bytes, which is what OpenPage reads.
DocumentKind KindOf(const unsigned char* b, std::size_t n) {
    auto starts = [&](const char* text, std::size_t len) { return n >= len && std::memcmp(b, text, len) == 0; };
    if (starts("%PDF-", 5)) return DocumentKind::kPdf;
    if (starts("%!", 2) || starts("\x04%!", 3) || starts("\xC5\xD0\xD3\xC6", 4)) return DocumentKind::kPostScript;
    if (starts("\x89PNG\r\n\x1A\n", 8)) return DocumentKind::kPng;
    if (starts("\xFF\xD8\xFF", 3)) return DocumentKind::kJpeg;
    return DocumentKind::kUnknown;
}

// The sides are tested before the product, so w * h is worked out only for sides within
// kMaxPageSide. A width or height of 0, as left by a header that never gave it, is refused as
// well.
bool SizeTaken(int64_t w, int64_t h, std::string* why) {
    if (w < 1 || h < 1 || w > kMaxPageSide || h > kMaxPageSide || w * h > kMaxPagePixels) {
        *why = "the page is " + std::to_string(w) + " by " + std::to_string(h) + " pixels: at most " +
               std::to_string(kMaxPageSide) + " a side and " + std::to_string(kMaxPagePixels) + " pixels are taken";
        return false;
    }
    return true;
}

// ---- Ghostscript, rendering into a pipe ----

// The Ghostscript device that writes a page of this many channels as a
// portable bitmap: PGM, PPM, or PAM in CMYK.
constexpr int kPipeBytes = 1 << 20;

// The choice decides which header ReadHeader meets: P5 for one channel, P6 for three, P7 for CMYK.
// Any count other than 1 or 3 gets the CMYK device.
const char* DeviceFor(int channels) { return channels == 1 ? "pgmraw" : channels == 3 ? "ppmraw" : "pamcmyk32"; }

// One run of Ghostscript for one page. Start launches it and reads the bitmap's header, NextRow
// takes the rows from the pipe, and Finish waits for the process and judges its exit status. pid_
// is positive only while there is a child still to be waited for, and both Finish and the
// destructor rely on that.
class GhostscriptPage : public PageSource {
public:
    GhostscriptPage(DocumentKind kind, int channels) : kind_(kind), channels_(channels) {}
    ~GhostscriptPage() override {
        if (in_ != nullptr) host::ForgetOnStop(fileno(in_.get()));
        in_.reset();
        // Reached with a live child when the page is dropped before Finish, for example when its
        // size is refused. The wait keeps it from staying behind as a zombie, and it comes before
        // the folder is removed so that the child cannot write there any more.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (!scratch_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_, ignored);
        }
    }
    const char* Kind() const override { return kind_ == DocumentKind::kPdf ? "PDF" : "PostScript"; }
    int64_t Width() const override { return width_; }
    int64_t Height() const override { return height_; }

    bool Start(const PageRequest& r, std::string* why) {
        // Messages go to a file and not to a second pipe: nobody reads them while rows are being
        // taken, and a full pipe would make Ghostscript wait forever.
        errors_.reset(std::tmpfile());
        int pipeEnds[2];
        if (errors_ == nullptr || pipe2(pipeEnds, O_CLOEXEC) != 0) {
            *why = std::string("cannot start Ghostscript: ") + std::strerror(errno);
            return false;
        }
        // Safe mode, no prompt, one page, the page on standard output and
        // what the document prints on standard error. Ghostscript reads an
        // argument that begins with '-' or '@' as a switch or a file of
        // arguments, even after -f: a relative name goes as ./NAME.
        const std::string document = r.path.empty() || r.path[0] == '/' ? r.path : "./" + r.path;
        std::vector<std::string> args = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOINTERPOLATE",
                                         std::string("-sDEVICE=") + DeviceFor(channels_),
                                         "-r" + std::to_string(r.dpi), "-dFirstPage=" + std::to_string(r.page),
                                         "-dLastPage=" + std::to_string(r.page), "-sOutputFile=-",
                                         "-sstdout=%stderr", "-f", document};
        // A larger pipe lets Ghostscript write whole bands with fewer turns
        // between the two processes (the system may grant less: no matter).
        fcntl(pipeEnds[1], F_SETPIPE_SZ, kPipeBytes);
        // argv holds pointers into the strings of args, so args must not change from here until
        // the process is started. The same goes for environment and envp below.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Safe mode still lets a document write into Ghostscript's temporary
        // folder: it gets a private one, removed with everything in it.
        std::string scratch = (std::filesystem::temp_directory_path() / "ostrel41-proof-XXXXXX").string();
        // mkdtemp writes the final name over the X's in scratch. scratch_ is set only once the
        // folder exists, so the destructor never removes a folder that was not made here.
        if (mkdtemp(scratch.data()) == nullptr) {
            *why = std::string("cannot make a temporary folder: ") + std::strerror(errno);
            return false;
        }
        scratch_ = scratch;
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            // rfind with position 0 is a test for a prefix. The '=' belongs to it: TEMP=/x is
            // dropped, while a variable named TEMPLATE stays.
            if (entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("TEMP=", 0) != 0 && entry.rfind("TMP=", 0) != 0)
                environment.push_back(entry);
        }
        environment.push_back("TMPDIR=" + scratch_);
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in the child in this order. The pipe and the message file must be copied
        // to 1 and 2 before everything from 3 up is closed, since that closes their original
        // descriptors.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fileno(errors_.get()), 2);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        const int rc = posix_spawnp(&pid_, "gs", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // The parent's copy of the writing end has to go: while it is open, a read from the pipe
        // would never see the end of the data, even after Ghostscript has exited.
        close(pipeEnds[1]);
        // posix_spawnp returns its error code and need not set errno, hence strerror(rc) below.
        if (rc != 0) {
            close(pipeEnds[0]);
            pid_ = -1;
            *why = std::string("cannot start Ghostscript (gs, Debian package ghostscript): ") + std::strerror(rc);
            return false;
        }
        // From here on in_ owns the reading end. Only when fdopen fails must the bare descriptor
        // be closed by hand.
        in_.reset(fdopen(pipeEnds[0], "rb"));
        if (in_ == nullptr) {
            close(pipeEnds[0]);
            *why = "cannot read from Ghostscript";
            return false;
        }
        host::EndWaitsOnStop(pipeEnds[0]);
        if (!ReadHeader(why)) {
            // Nothing at all on the pipe from a run that went well: the
            // document ends before the page asked for.
            if (std::string failed; !Finish(&failed)) {
                *why = failed;
            } else if (why->empty()) {
                *why = "the document has no page " + std::to_string(r.page);
            }
            return false;
        }
        // The size is known only now, with Ghostscript already at work. If it is refused, OpenPage
        // drops the page and the destructor ends the process.
        return SizeTaken(width_, height_, why);
    }

    // Takes exactly row.size() bytes, so the row must be the page's width times its channels. On a
    // short read the exit status is looked at first, because Ghostscript's own error says more
    // than a page that ended early. Finish has closed in_ by then, so no further row may be asked
    // for.
    bool NextRow(std::span<uint8_t> row, std::string* why) override {
        if (std::fread(row.data(), 1, row.size(), in_.get()) == row.size()) return true;
        if (!Finish(why)) return false;
        *why = "Ghostscript's page ended early";
        return false;
    }

    bool Finish(std::string* why) override {
        // Closed before the wait: a child still writing to a full pipe would otherwise block, and
        // both processes would wait for each other.
        in_.reset();
        if (pid_ <= 0) return true;
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR && !host::Stopped()) {
        }
        // The process has been waited for and its number may be given to another one, so the
        // destructor must not signal it.
        pid_ = -1;
        // A process ended by a signal has no exit status and counts as failed too.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
        *why = "Ghostscript failed: " + ErrorText();
        return false;
    }

private:
    // The last lines Ghostscript wrote on standard error, as a terminal may show them.
    std::string ErrorText() {
        std::string text;
        if (errors_ != nullptr) {
            // Ghostscript wrote through a copy of this descriptor, which shares its file position,
            // so reading has to start again from the beginning.
            std::rewind(errors_.get());
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, errors_.get())) > 0;) {
                text.append(buffer, n);
                // Keeps memory bounded however much a document prints: at 16500 bytes the first
                // 8308 go and the last 8192 stay.
                if (text.size() > 16384) text.erase(0, text.size() - 8192);
            }
        }
        // PostScript's error line names the error; the stacks after it do not help.
        if (const std::size_t error = text.find("Error: "); error != std::string::npos)
            return DisplayText(text.substr(error, std::min<std::size_t>(text.find('\n', error) - error, 200)));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // The cut may fall inside a UTF-8 sequence; DisplayText then shows the bytes left over as
        // \xNN.
        const std::size_t cut = text.size() > 400 ? text.size() - 400 : 0;
        return text.empty() ? "it gave no reason" : DisplayText(text.substr(cut));
    }

    // A token of a PNM header: comments passed over.
    bool Token(std::string* token) {
        // Reads up to and including one white-space character after the token. That matters at the
        // end of the header: the pixels start right after that single character, and reading on
        // would swallow the first of them.
        token->clear();
        for (int c; (c = std::getc(in_.get())) != EOF;) {
            if (c == '#') {
                while ((c = std::getc(in_.get())) != EOF && c != '\n') {
                }
                continue;
            }
            if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
                if (!token->empty()) return true;
                continue;
            }
            // Keeps data that is no header from being gathered without end.
            if (token->size() > 32) return false;
            token->push_back(char(c));
        }
        return !token->empty();
    }

    bool Number(int64_t* value) {
        std::string t;
        // Nine digits at most, so stoll can neither overflow nor throw, and a sign is refused
        // because it is not a digit.
        if (!Token(&t) || t.empty() || t.find_first_not_of("0123456789") != std::string::npos || t.size() > 9) return false;
        *value = std::stoll(t);
        return true;
    }

    bool ReadHeader(std::string* why) {
        std::string magic;
        int64_t maxval = 0;
        why->clear();
        // A pipe that ends before any token leaves why empty. Start takes that for a page past the
        // end of the document, provided the run itself went well.
        if (!Token(&magic)) return false;
        bool ok = false;
        if (magic == "P5" || magic == "P6") {
            ok = Number(&width_) && Number(&height_) && Number(&maxval);
        } else if (magic == "P7") {
            int64_t depth = 0;
            // PAM names its fields, so they are taken in whatever order they come until ENDHDR. ok
            // holds the result of the last field read, and the first bad one ends the loop.
            for (std::string t; Token(&t) && t != "ENDHDR";) {
                if (t == "WIDTH") ok = Number(&width_);
                else if (t == "HEIGHT") ok = Number(&height_);
                else if (t == "DEPTH") ok = Number(&depth);
                else if (t == "MAXVAL") ok = Number(&maxval);
                else if (t == "TUPLTYPE") ok = Token(&t);
                if (!ok) break;
            }
            ok = ok && depth == channels_;
        }
        // A maximum of 255 means one byte per sample, which NextRow counts on.
        if (!ok || maxval != 255) {
            *why = "Ghostscript's page is not the bitmap asked for";
            return false;
        }
        return true;
    }

    DocumentKind kind_;
    int channels_;
    pid_t pid_ = -1;
    host::OwnedFile in_, errors_;
    std::string scratch_;
    int64_t width_ = 0, height_ = 0;
};

// ---- Images ----

// An image's rows in its own space (gray, RGB or CMYK), taken into the
// page's: gray widened to RGB, and into CMYK through Ghostscript's CMYK
// profile from sRGB, as Ghostscript places an RGB image on a CMYK page.
class ImageSpace {
public:
    ~ImageSpace() {
        if (transform_ != nullptr) cmsDeleteTransform(transform_);
    }
    bool Set(int from, int to, const std::string& cmykProfile, std::string* why) {
        from_ = from;
        to_ = to;
        // These cases are a plain copy or a repeat of the gray value, so Convert needs no
        // transform for them.
        if (from == to || (from == 1 && to == 3)) return true;
        if (to == 4 && from != 4) {
            cmsHPROFILE srgb = cmsCreate_sRGBProfile();
            cmsHPROFILE cmyk = cmykProfile.empty() ? nullptr : cmsOpenProfileFromFile(cmykProfile.c_str(), "r");
            if (cmyk != nullptr && srgb != nullptr)
                transform_ = cmsCreateTransform(srgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, 0);
            // The transform keeps what it needs from the profiles, so both can be closed whether
            // or not it was made.
            if (srgb != nullptr) cmsCloseProfile(srgb);
            if (cmyk != nullptr) cmsCloseProfile(cmyk);
            if (transform_ != nullptr) return true;
            *why = "an RGB image on a CMYK page needs Ghostscript's CMYK profile (default_cmyk.icc, Debian package libgs-common)";
            return false;
        }
        *why = std::string("the image is ") + (from == 4 ? "CMYK" : "gray") + " and the link takes " +
               (to == 1 ? "gray" : to == 3 ? "RGB" : "CMYK") + ": the proof does not convert it";
        return false;
    }
    // in: width pixels of from_ channels; out: width pixels of to_.
    void Convert(const uint8_t* in, uint8_t* out, std::size_t width) {
        if (from_ == to_) {
            std::memcpy(out, in, width * std::size_t(to_));
            return;
        }
        if (from_ == 1 && to_ == 3) {
            for (std::size_t x = 0; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
            return;
        }
        // Gray to CMYK goes through RGB first.
        if (from_ == 1) {
            // The buffer belongs to the object, so after the first row of a page it is not
            // allocated again. Pixel 2 of the gray row fills bytes 6, 7 and 8.
            rgb_.resize(width * 3);
            for (std::size_t x = 0; x < width; ++x) rgb_[3 * x] = rgb_[3 * x + 1] = rgb_[3 * x + 2] = in[x];
            in = rgb_.data();
        }
        // The width is in pixels, not bytes: the transform knows from its formats that three bytes
        // go in and four come out.
        cmsDoTransform(transform_, in, out, cmsUInt32Number(width));
    }

private:
    int from_ = 0, to_ = 0;
    cmsHTRANSFORM transform_ = nullptr;
    std::vector<uint8_t> rgb_;
};

// Decodes a PNG one row at a time. Open sets up libpng so that each row arrives as 8-bit samples
// without alpha, and NextRow passes it through space_. libpng's errors arrive by a long jump, and
// OnError leaves the text in message_ first.
class PngPage : public PageSource {
public:
    ~PngPage() override {
        if (png_ != nullptr) png_destroy_read_struct(&png_, &info_, nullptr);
    }
    const char* Kind() const override { return "PNG"; }
    int64_t Width() const override { return width_; }
    int64_t Height() const override { return height_; }

    bool Open(const PageRequest& r, std::string* why) {
        file_ = host::OpenFile(r.path.c_str(), "rbe");
        if (file_ == nullptr) {
            *why = std::string("cannot read it: ") + std::strerror(errno);
            return false;
        }
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message_, OnError, OnWarning);
        if (png_ == nullptr || (info_ = png_create_info_struct(png_)) == nullptr) {
            *why = "out of memory";
            return false;
        }
        // A libpng error in any call below comes back here with a value other than 0, and message_
        // is already filled.
        if (setjmp(png_jmpbuf(png_))) {
            *why = "not a PNG libpng reads: " + message_;
            return false;
        }
        // Set before the header is read, so that libpng itself refuses a side that is too long;
        // SizeTaken then adds the limit on the pixels in total.
        png_set_user_limits(png_, uint32_t(kMaxPageSide), uint32_t(kMaxPageSide));
        png_init_io(png_, file_.get());
        png_read_info(png_, info_);
        width_ = png_get_image_width(png_, info_);
        height_ = png_get_image_height(png_, info_);
        // Interlaced rows are complete only after several passes over the image, while NextRow
        // gives each row once.
        if (png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE) {
            *why = "an interlaced PNG is not read row by row: save it without interlacing";
            return false;
        }
        // Taken before the transformations, because png_read_update_info changes the colour type
        // that is reported.
        const int type = png_get_color_type(png_, info_);
        png_set_expand(png_);
        png_set_strip_16(png_);
        // Transparency over white paper.
        if ((type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png_, info_, PNG_INFO_tRNS) != 0) {
            png_color_16 white{0, 65535, 65535, 65535, 65535};
            png_set_background(png_, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
        }
        png_read_update_info(png_, info_);
        // Counted after the update, when palettes have become RGB and alpha is gone. An RGBA image
        // counts as 3 here; as 4 it would be taken for CMYK.
        const int channels = png_get_channels(png_, info_);
        if (!SizeTaken(width_, height_, why)) return false;
        if (!space_.Set(channels, r.channels, r.ghostscriptCmykProfile, why)) return false;
        imageRow_.resize(std::size_t(width_) * std::size_t(channels));
        return true;
    }

    bool NextRow(std::span<uint8_t> row, std::string* why) override {
        // Set anew in every call: the jump point from Open is no longer valid once Open has
        // returned.
        if (setjmp(png_jmpbuf(png_))) {
            *why = "the PNG cannot be read: " + message_;
            return false;
        }
        png_read_row(png_, imageRow_.data(), nullptr);
        space_.Convert(imageRow_.data(), row.data(), std::size_t(width_));
        return true;
    }

private:
    static void OnError(png_structp png, png_const_charp text) {
        *static_cast<std::string*>(png_get_error_ptr(png)) = text != nullptr ? text : "";
        // libpng does not allow its error handler to return, so it must jump.
        png_longjmp(png, 1);
    }
    static void OnWarning(png_structp, png_const_charp) {}

    host::OwnedFile file_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::string message_;
    int64_t width_ = 0, height_ = 0;
    ImageSpace space_;
    std::vector<uint8_t> imageRow_;
};

// Decodes a JPEG one row at a time, on the same plan as PngPage. The error manager must be in
// place before libjpeg is first called, and the object must stay where it is, because jpeg_ points
// into errors_.
class JpegPage : public PageSource {
public:
    JpegPage() {
        jpeg_.err = jpeg_std_error(&errors_.base);
        errors_.base.error_exit = OnError;
        // libjpeg would otherwise print its messages on standard error.
        errors_.base.output_message = [](j_common_ptr) {};
        jpeg_create_decompress(&jpeg_);
    }
    ~JpegPage() override { jpeg_destroy_decompress(&jpeg_); }
    const char* Kind() const override { return "JPEG"; }
    int64_t Width() const override { return jpeg_.output_width; }
    int64_t Height() const override { return jpeg_.output_height; }

    bool Open(const PageRequest& r, std::string* why) {
        file_ = host::OpenFile(r.path.c_str(), "rbe");
        if (file_ == nullptr) {
            *why = std::string("cannot read it: ") + std::strerror(errno);
            return false;
        }
        if (setjmp(errors_.jump)) {
            *why = "not a JPEG libjpeg reads: " + Message();
            return false;
        }
        jpeg_stdio_src(&jpeg_, file_.get());
        jpeg_read_header(&jpeg_, TRUE);
        int channels = 3;
        // libjpeg turns YCCK into CMYK but not CMYK into RGB, so four-channel images stay CMYK and
        // ImageSpace decides whether the page can take them.
        if (jpeg_.jpeg_color_space == JCS_GRAYSCALE) {
            jpeg_.out_color_space = JCS_GRAYSCALE;
            channels = 1;
        } else if (jpeg_.jpeg_color_space == JCS_CMYK || jpeg_.jpeg_color_space == JCS_YCCK) {
            jpeg_.out_color_space = JCS_CMYK;
            channels = 4;
            // Adobe's CMYK JPEGs store their samples inverted.
            inverted_ = jpeg_.saw_Adobe_marker;
        } else {
            jpeg_.out_color_space = JCS_RGB;
        }
        // Checked from the header's own size, before jpeg_start_decompress allocates its buffers.
        // Width() and Height() give the output size, which is set only by that call.
        if (!SizeTaken(jpeg_.image_width, jpeg_.image_height, why)) return false;
        jpeg_start_decompress(&jpeg_);
        if (!space_.Set(channels, r.channels, r.ghostscriptCmykProfile, why)) return false;
        imageRow_.resize(std::size_t(jpeg_.output_width) * std::size_t(channels));
        return true;
    }

    bool NextRow(std::span<uint8_t> row, std::string* why) override {
        if (setjmp(errors_.jump)) {
            *why = "the JPEG cannot be read: " + Message();
            return false;
        }
        JSAMPROW rows[1] = {imageRow_.data()};
        if (jpeg_read_scanlines(&jpeg_, rows, 1) != 1) {
            *why = "the JPEG ended early";
            return false;
        }
        if (inverted_) {
            // Done on the image's row before Convert: a stored 255 becomes 0, which is no ink, and
            // a stored 0 becomes 255, full ink.
            for (uint8_t& v : imageRow_) v = uint8_t(255 - v);
        }
        space_.Convert(imageRow_.data(), row.data(), std::size_t(jpeg_.output_width));
        return true;
    }

private:
    struct Errors {
        // Must stay the first member: OnError gets a pointer to base and casts it to the whole
        // Errors to reach jump.
        jpeg_error_mgr base;
        std::jmp_buf jump;
    };
    [[noreturn]] static void OnError(j_common_ptr info) {
        std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1);
    }
    std::string Message() {
        char text[JMSG_LENGTH_MAX] = {};
        errors_.base.format_message(reinterpret_cast<j_common_ptr>(&jpeg_), text);
        return text;
    }

    host::OwnedFile file_;
    jpeg_decompress_struct jpeg_{};
    Errors errors_{};
    bool inverted_ = false;
    ImageSpace space_;
    std::vector<uint8_t> imageRow_;
};

}  // namespace

std::unique_ptr<PageSource> OpenPage(const PageRequest& r, std::string* why) {
    unsigned char head[8] = {};
    std::size_t n = 0;
    {
        host::OwnedFile f = host::OpenFile(r.path.c_str(), "rbe");
        if (f == nullptr) {
            *why = std::string("cannot read it: ") + std::strerror(errno);
            return nullptr;
        }
        // May give fewer than eight bytes for a short file; KindOf takes the count into account.
        n = std::fread(head, 1, sizeof head, f.get());
    }
    const DocumentKind kind = KindOf(head, n);
    switch (kind) {
        case DocumentKind::kPdf:
        case DocumentKind::kPostScript: {
            auto page = std::make_unique<GhostscriptPage>(kind, r.channels);
            // On failure the half-opened page is destroyed on return, so each destructor has to
            // cope with whatever state Start or Open stopped in.
            if (!page->Start(r, why)) return nullptr;
            return page;
        }
        case DocumentKind::kPng: {
            auto page = std::make_unique<PngPage>();
            if (!page->Open(r, why)) return nullptr;
            return page;
        }
        case DocumentKind::kJpeg: {
            auto page = std::make_unique<JpegPage>();
            if (!page->Open(r, why)) return nullptr;
            return page;
        }
        case DocumentKind::kUnknown:
            break;
    }
    *why = "not a PDF, PostScript, PNG or JPEG file";
    return nullptr;
}
