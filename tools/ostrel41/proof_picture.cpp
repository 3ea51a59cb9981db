/*
 * Draws lettering into small RGB canvases and writes two kinds of row stream, a PNG through libpng
 * and a PAM file of 16-bit samples. Canvas::Text looks its glyphs up in a table of strings and
 * paints their dots with Fill; Row then hands out the finished rows for the picture. PngWriter
 * must be used in the order Start, one Row for each row of the stated height, Finish. Errors from
 * libpng, and from the stream under it, come back by a long jump to the method that is running,
 * which returns false with the reason.
 */
#include "proof_picture.h"

#include <csetjmp>
#include <cstring>

#include <png.h>

namespace {

constexpr int kGlyphWidth = 5, kGlyphHeight = 7;

// Each glyph's rows top to bottom, '#' a dot.
struct Glyph {
    char c;
    const char* rows;
};
// Each string is 7 rows of 5 characters run together, and dot k of row r is rows[r * 5 + k]: T is
// a full first row, then ..#.. six times. A new glyph needs all 35 characters, since Text reads
// them without checking the length.
constexpr Glyph kFont[] = {
    {'0', ".###.#...##..###.#.###..##...#.###."}, {'1', "..#...##....#....#....#....#...###."},
    {'2', ".###.#...#....#...#...#...#...#####"}, {'3', "####.....#....#.###.....#....#####."},
    {'4', "...#...##..#.#.#..#.#####...#....#."}, {'5', "######....####.....#....##...#.###."},
    {'6', ".###.#....#....####.#...##...#.###."}, {'7', "#####....#...#...#...#....#....#..."},
    {'8', ".###.#...##...#.###.#...##...#.###."}, {'9', ".###.#...##...#.####....#....#.###."},
    {'A', ".###.#...##...#######...##...##...#"}, {'B', "####.#...##...#####.#...##...#####."},
    {'C', ".###.#...##....#....#....#...#.###."}, {'D', "####.#...##...##...##...##...#####."},
    {'E', "######....#....####.#....#....#####"}, {'F', "######....#....####.#....#....#...."},
    {'G', ".###.#...##....#.####...##...#.####"}, {'H', "#...##...##...#######...##...##...#"},
    {'I', ".###...#....#....#....#....#...###."}, {'J', "..###...#....#....#....##..#..##..."},
    {'K', "#...##..#.#.#..##...#.#..#..#.#...#"}, {'L', "#....#....#....#....#....#....#####"},
    {'M', "#...###.###.#.##.#.##...##...##...#"}, {'N', "#...##...###..##.#.##..###...##...#"},
    {'O', ".###.#...##...##...##...##...#.###."}, {'P', "####.#...##...#####.#....#....#...."},
    {'Q', ".###.#...##...##...##.#.##..#..##.#"}, {'R', "####.#...##...#####.#.#..#..#.#...#"},
    {'S', ".#####....#.....###.....#....#####."}, {'T', "#####..#....#....#....#....#....#.."},
    {'U', "#...##...##...##...##...##...#.###."}, {'V', "#...##...##...##...##...#.#.#...#.."},
    {'W', "#...##...##...##.#.##.#.##.#.#.#.#."}, {'X', "#...##...#.#.#...#...#.#.#...##...#"},
    {'Y', "#...##...#.#.#...#....#....#....#.."}, {'Z', "#####....#...#...#...#...#....#####"},
    {'.', ".........................##....##.."}, {'%', "##...##..#...#...#...#...#..##...##"},
    {':', "......##...##.........##...##......"}, {'-', "...............#####..............."},
    {'(', "...#...#...#....#....#.....#.....#."}, {')', ".#.....#.....#....#....#...#...#..."},
    {',', "....................##....#...#...."}, {'/', "....#...#....#...#...#....#...#...."},
    {'+', ".......#....#..#####..#....#......."}, {'>', ".#.....#.....#.....#...#...#...#..."},
};

const char* GlyphRows(char c) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    for (const Glyph& g : kFont) {
        if (g.c == c) return g.rows;
    }
    return nullptr;  // a blank
}

}  // namespace

Canvas::Canvas(int64_t width, int64_t height, Rgb background) : width_(width), height_(height) {
    rgb_.resize(std::size_t(width * height * 3));
    for (std::size_t k = 0; k < rgb_.size(); k += 3) std::memcpy(&rgb_[k], background.data(), 3);
}

// Clips the rectangle to the canvas, so callers may draw over the edges: x = -2 with w = 5 paints
// columns 0 to 2.
void Canvas::Fill(int64_t x, int64_t y, int64_t w, int64_t h, Rgb colour) {
    for (int64_t j = std::max<int64_t>(y, 0); j < std::min(y + h, height_); ++j) {
        for (int64_t i = std::max<int64_t>(x, 0); i < std::min(x + w, width_); ++i)
            std::memcpy(&rgb_[std::size_t((j * width_ + i) * 3)], colour.data(), 3);
    }
}

// Each character takes 6 columns, the last one blank, so two at scale 4 take 48 pixels. Bytes are
// counted, not letters.
int64_t Canvas::TextWidth(const std::string& text, int scale) {
    return int64_t(text.size()) * (kGlyphWidth + 1) * scale;
}

int64_t Canvas::TextHeight(int scale) { return kGlyphHeight * scale; }

int64_t Canvas::Text(int64_t x, int64_t y, const std::string& text, int scale, Rgb colour) {
    int64_t at = x;
    for (char c : text) {
        // A character without a glyph, such as a space, draws nothing but still moves on by one
        // cell, so the result equals TextWidth.
        if (const char* rows = GlyphRows(c); rows != nullptr) {
            for (int r = 0; r < kGlyphHeight; ++r) {
                for (int k = 0; k < kGlyphWidth; ++k) {
                    if (rows[r * kGlyphWidth + k] == '#') Fill(at + k * scale, y + r * scale, scale, scale, colour);
                }
            }
        }
        at += (kGlyphWidth + 1) * scale;
    }
    return at - x;
}

// A view into the canvas, not a copy; y must lie within the height, which is not checked.
std::span<const uint8_t> Canvas::Row(int64_t y) const {
    return std::span<const uint8_t>(&rgb_[std::size_t(y * width_ * 3)], std::size_t(width_ * 3));
}

// libpng keeps this object's address as its error and output pointer, so the object must not move
// while png exists; PngWriter holds it on the heap.
struct PngWriter::State {
    png_structp png = nullptr;
    png_infop info = nullptr;
    OutputStream* out = nullptr;
    std::string message;
    ~State() {
        if (png != nullptr) png_destroy_write_struct(&png, &info);
    }
    // libpng requires that this does not return. The text is stored first, then the jump goes to
    // the setjmp of the method now running. It skips destructors, so no local object that owns
    // something may be made between that setjmp and the libpng calls.
    static void OnError(png_structp png, png_const_charp text) {
        static_cast<State*>(png_get_error_ptr(png))->message = text != nullptr ? text : "";
        png_longjmp(png, 1);
    }
    static void OnWarning(png_structp, png_const_charp) {}
    static void OnWrite(png_structp png, png_bytep data, png_size_t size) {
        auto* state = static_cast<State*>(png_get_io_ptr(png));
        // A failed write becomes a libpng error, so the same jump ends the method; why then takes
        // the stream's own error, as ok() is false.
        if (!state->out->Write(data, size)) png_error(png, "the picture cannot be written");
    }
    // Must be given although it is empty: for a null flush function libpng falls back to treating
    // the output pointer as a FILE.
    static void OnFlush(png_structp) {}
};

PngWriter::PngWriter() : state_(std::make_unique<State>()) {}
PngWriter::~PngWriter() = default;

bool PngWriter::Start(OutputStream* out, int64_t width, int64_t height, std::string* why) {
    State& s = *state_;
    s.out = out;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, State::OnError, State::OnWarning);
    if (s.png == nullptr || (s.info = png_create_info_struct(s.png)) == nullptr) {
        *why = "libpng cannot start";
        return false;
    }
    // Each method sets its own jump target, because one set by a method that has returned is no
    // longer valid.
    if (setjmp(png_jmpbuf(s.png))) {
        *why = out->ok() ? "libpng: " + s.message : out->error();
        return false;
    }
    png_set_write_fn(s.png, &s, State::OnWrite, State::OnFlush);
    png_set_IHDR(s.png, s.info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB_gAMA_and_cHRM(s.png, s.info, PNG_sRGB_INTENT_RELATIVE);
    // The page is large and mostly flat: one cheap filter and the fastest
    // level write it in a third of the default's time, a little larger.
    png_set_filter(s.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(s.png, 1);
    png_write_info(s.png, s.info);
    return true;
}

bool PngWriter::Row(std::span<const uint8_t> rgb, std::string* why) {
    State& s = *state_;
    if (setjmp(png_jmpbuf(s.png))) {
        *why = s.out->ok() ? "libpng: " + s.message : s.out->error();
        return false;
    }
    // libpng reads as many bytes as the width given to Start needs, 3 a pixel, and knows nothing
    // of the span's size.
    png_write_row(s.png, rgb.data());
    return true;
}

bool PngWriter::Finish(std::string* why) {
    State& s = *state_;
    if (setjmp(png_jmpbuf(s.png))) {
        *why = s.out->ok() ? "libpng: " + s.message : s.out->error();
        return false;
    }
    // Writes the PNG's end only; finishing the stream is left to the caller.
    png_write_end(s.png, nullptr);
    return true;
}

bool WritePamHeader(OutputStream* out, int64_t width, int64_t height, int channels, const std::string& tupleType) {
    return out->Print("P7\nWIDTH %lld\nHEIGHT %lld\nDEPTH %d\nMAXVAL 65535\nTUPLTYPE %s\nENDHDR\n",
                      static_cast<long long>(width), static_cast<long long>(height), channels, tupleType.c_str());
}

bool WritePamRow(OutputStream* out, std::span<const uint16_t> samples) {
    std::vector<uint8_t> bytes(samples.size() * 2);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        // The shift gives the high byte first whatever the machine's byte order: 0x1234 becomes
        // 0x12, 0x34.
        bytes[2 * k] = uint8_t(samples[k] >> 8);
        bytes[2 * k + 1] = uint8_t(samples[k] & 0xFF);
    }
    return out->Write(bytes.data(), bytes.size());
}
