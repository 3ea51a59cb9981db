/*
 * Answers how to name and draw a colour space's channels from one table of known spaces. A lookup
 * needs both the signature and the channel count to match; the row found then decides the palette
 * and the way tints are mixed. Without a row, channels are numbered and take their colours from a
 * list of ten that repeats. Tint takes its full-strength ink and light colours from CurveColour,
 * so a curve and its tint agree.
 */
#include "colour/channels.h"

#include <array>
#include <cstdio>

#include "colour/link_model.h"

namespace colour {

namespace {

struct Space {
    uint32_t signature;
    std::vector<std::string> names;
    enum Kind { kInk, kLight, kLab, kGray } kind;
};

const std::vector<Space>& Spaces() {
    // Built once, on the first call, and never changed, so the pointers Find returns stay valid
    // while the program runs.
    static const std::vector<Space> spaces = {
        {Signature("RGB "), {"R", "G", "B"}, Space::kLight},
        {Signature("CMYK"), {"C", "M", "Y", "K"}, Space::kInk},
        {Signature("CMY "), {"C", "M", "Y"}, Space::kInk},
        {Signature("Lab "), {"L*", "a*", "b*"}, Space::kLab},
        {Signature("XYZ "), {"X", "Y", "Z"}, Space::kLight},
        {Signature("GRAY"), {"Gray"}, Space::kGray},
        {Signature("Luv "), {"L*", "u*", "v*"}, Space::kLight},
        {Signature("YCbr"), {"Y", "Cb", "Cr"}, Space::kLight},
        {Signature("Yxy "), {"Y", "x", "y"}, Space::kLight},
        {Signature("HSV "), {"H", "S", "V"}, Space::kLight},
        {Signature("HLS "), {"H", "L", "S"}, Space::kLight},
    };
    return spaces;
}

const Space* Find(uint32_t space, int count) {
    for (const Space& s : Spaces()) {
        // A known signature with another count is no match: CMYK with 3 channels gives null, and
        // its channels are then numbered 1 to 3.
        if (s.signature == space && int(s.names.size()) == count) return &s;
    }
    return nullptr;
}

// Distinct colours for numbered channels, dark enough for a line on white.
constexpr std::array<Rgb, 10> kNumbered = {{{31, 119, 180}, {255, 127, 14}, {44, 160, 44}, {214, 39, 40},
                                            {148, 103, 189}, {140, 86, 75}, {227, 119, 194}, {127, 127, 127},
                                            {188, 189, 34}, {23, 190, 207}}};

Rgb Mix(Rgb a, Rgb b, double t) {
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    // Adding 0.5 before the cut to int rounds to nearest, as no component is negative: halfway
    // from 0 to 255 is 127.5, which becomes 128.
    return {int(a.r + (b.r - a.r) * t + 0.5), int(a.g + (b.g - a.g) * t + 0.5), int(a.b + (b.b - a.b) * t + 0.5)};
}

constexpr Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0}, kGrey{190, 190, 190};

}  // namespace

std::string SpaceName(uint32_t space) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((space >> shift) & 0xFF);
        // One unprintable byte discards the characters gathered so far and shows the whole
        // signature in hexadecimal.
        if (c < 0x20 || c > 0x7E) {
            char hex[12];
            std::snprintf(hex, sizeof hex, "0x%08X", space);
            return hex;
        }
        text += c;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::vector<std::string> ChannelNames(uint32_t space, int count) {
    if (const Space* s = Find(space, count)) return s->names;
    std::vector<std::string> names;
    for (int k = 1; k <= count; ++k) names.push_back(std::to_string(k));
    return names;
}

Rgb CurveColour(uint32_t space, int count, int k) {
    static const std::array<Rgb, 4> ink = {{{0, 160, 224}, {224, 0, 122}, {222, 184, 0}, {34, 34, 34}}};
    static const std::array<Rgb, 3> light = {{{214, 39, 40}, {44, 160, 44}, {31, 90, 200}}};
    static const std::array<Rgb, 3> lab = {{{90, 90, 90}, {214, 51, 108}, {222, 168, 0}}};
    const Space* s = Find(space, count);
    const std::size_t i = std::size_t(k);
    if (s != nullptr && s->kind == Space::kInk && i < ink.size()) return ink[i];
    if (s != nullptr && s->kind == Space::kLab && i < lab.size()) return lab[i];
    if (s != nullptr && s->kind == Space::kLight && i < light.size()) return light[i];
    if (s != nullptr && s->kind == Space::kGray) return {90, 90, 90};
    // Reached without a matching row or with an index past its palette; channel 12 takes entry 2,
    // the third colour.
    return kNumbered[i % kNumbered.size()];
}

Rgb Tint(uint32_t space, int count, int k, double v) {
    const Space* s = Find(space, count);
    // An unknown space is tinted like an ink, from white to its numbered colour.
    const Space::Kind kind = s != nullptr ? s->kind : Space::kInk;
    if (kind == Space::kGray) return Mix(kBlack, kWhite, v);
    if (kind == Space::kLab) {
        if (k == 0) return Mix(kBlack, kWhite, v);
        // 0x80 of 0xFF is a* or b* 0: grey there, hues either side.
        const double zero = 128.0 / 255.0;
        const Rgb low = k == 1 ? Rgb{0, 150, 90} : Rgb{40, 90, 220};
        const Rgb high = k == 1 ? Rgb{214, 0, 120} : Rgb{240, 200, 0};
        // Both branches give kGrey at zero, so the tint has no jump there. For a* at 64/255, v /
        // zero is 0.5, halfway from green to grey: {95, 170, 140}.
        return v < zero ? Mix(low, kGrey, v / zero) : Mix(kGrey, high, (v - zero) / (1 - zero));
    }
    const Rgb full = CurveColour(space, count, k);
    if (kind == Space::kLight) return Mix(kBlack, full, v);
    return Mix(kWhite, full, v);
}

}  // namespace colour
