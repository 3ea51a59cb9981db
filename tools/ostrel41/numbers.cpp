/*
 * Writes numbers as text and reads them back. Fixed and General format into a stack buffer and
 * copy out just the characters used. The readers end in ReadWhole, which accepts a text only if
 * the number takes up all of it; ReadDecimal and ReadUnsigned first deal with a leading sign.
 */
#include "numbers.h"

#include <charconv>
#include <cmath>

namespace numbers {

namespace {

// Room for any double in fixed notation with up to 17 decimals: 309 digits
// before the point.
constexpr std::size_t kRoom = 400;

template <typename T, typename... Rest>
bool ReadWhole(std::string_view text, T* value, Rest... rest) {
    // "12x" gives false but still leaves 12 in *value, so a caller must not use the value after a
    // failure.
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, *value, rest...);
    return error == std::errc() && stop == end && !text.empty();
}

}  // namespace

std::string Fixed(double value, int decimals) {
    char text[kRoom];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

std::string General(double value, int digits) {
    char text[kRoom];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
    return std::string(text, result.ptr);
}

double Rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

bool ReadDecimal(std::string_view text, double* value) {
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        // from_chars takes '-' by itself, so without this test "+-5" would be read as -5.
        if (!text.empty() && (text[0] == '+' || text[0] == '-')) return false;
    }
    return ReadWhole(text, value, std::chars_format::general);
}

bool ReadInteger(std::string_view text, int* value) { return ReadWhole(text, value, 10); }

bool ReadUnsigned(std::string_view text, int base, uint64_t* value) {
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) return false;
    return ReadWhole(text, value, base);
}

}  // namespace numbers
