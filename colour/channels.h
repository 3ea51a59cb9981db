// What a colour space's channels are called and how they are drawn: the
// names a colour engineer reads (R G B, C M Y K, L* a* b*), a colour for
// each channel's curve, and the tint that shows its amount.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace colour {

// The space's name: its signature without trailing blanks ("RGB", "CMYK",
// "Lab"), or hexadecimal when the signature is not printable.
std::string SpaceName(uint32_t space);

// count channel names for the space: R G B, C M Y K, C M Y, L* a* b*,
// X Y Z, ...; for an n-colour space, or a space whose channels are not
// count, the numbers 1 to count.
std::vector<std::string> ChannelNames(uint32_t space, int count);

struct Rgb {
    int r, g, b;
};

// The colour of channel k's curve: cyan, magenta, yellow and black for
// inks, red, green and blue for light, distinct colours otherwise.
Rgb CurveColour(uint32_t space, int count, int k);

// The colour that shows channel k at value v (0..1): from white to the ink
// for inks, from black to the light for light, L* from black to white, a*
// from green to magenta and b* from blue to yellow through grey.
Rgb Tint(uint32_t space, int count, int k, double v);

}  // namespace colour
