// Numbers as the tool writes and reads them: always with '.' as the decimal
// point, whatever locale the process has been given (printf and strtod
// follow setlocale; to_chars and from_chars do not).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace numbers {

// The value with this many digits after the point, as "%.*f" in the C locale.
std::string Fixed(double value, int decimals);

// The value in this many significant digits, as "%.*g" in the C locale.
std::string General(double value, int digits);

// The value rounded to this many digits after the point: what --json gives
// for a number the text shows with Fixed(value, decimals).
double Rounded(double value, int decimals);

// A whole text that is a decimal number (a leading '+' allowed, as a person
// may write it); false for anything else, a trailing character included.
bool ReadDecimal(std::string_view text, double* value);

// A whole text that is a decimal integer of int's range.
bool ReadInteger(std::string_view text, int* value);

// A whole text that is an unsigned number in the given base, without sign or prefix.
bool ReadUnsigned(std::string_view text, int base, uint64_t* value);

}  // namespace numbers
