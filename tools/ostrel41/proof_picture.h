// The proof's picture: a PNG written a row at a time through libpng, the
// colorants as a 16-bit PAM file, and the small RGB canvases of its titles
// and legend, lettered in a 5 by 7 bitmap font of its own (capitals,
// digits and a few signs), so that the picture needs no font installed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "output.h"

using Rgb = std::array<uint8_t, 3>;

class Canvas {
public:
    Canvas(int64_t width, int64_t height, Rgb background);
    int64_t Width() const { return width_; }
    int64_t Height() const { return height_; }
    void Fill(int64_t x, int64_t y, int64_t w, int64_t h, Rgb colour);
    // Text with its top left at x, y, each dot of the font scale pixels a
    // side; lower-case letters drawn as capitals. Returns its width.
    int64_t Text(int64_t x, int64_t y, const std::string& text, int scale, Rgb colour);
    static int64_t TextWidth(const std::string& text, int scale);
    static int64_t TextHeight(int scale);
    std::span<const uint8_t> Row(int64_t y) const;

private:
    int64_t width_, height_;
    std::vector<uint8_t> rgb_;
};

// A PNG of 8-bit RGB rows written to a stream as they come.
class PngWriter {
public:
    PngWriter();
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
    // False, with why, when libpng cannot start.
    bool Start(OutputStream* out, int64_t width, int64_t height, std::string* why);
    bool Row(std::span<const uint8_t> rgb, std::string* why);
    bool Finish(std::string* why);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A PAM file of 16-bit samples (big-endian, as the format stores them).
bool WritePamHeader(OutputStream* out, int64_t width, int64_t height, int channels, const std::string& tupleType);
bool WritePamRow(OutputStream* out, std::span<const uint16_t> samples);
