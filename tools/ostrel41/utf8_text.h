// UTF-8 as the tool reads and writes it: texts from files and from the
// libraries are bytes in no promised encoding, and every form the tool
// prints them in (JSON, a terminal, SVG) keeps the well-formed sequences and
// says what to do with the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace utf8 {

// The code point of the well-formed UTF-8 sequence at text[at] and its
// length, or 0 when none starts there (overlong forms, surrogates and values
// past U+10FFFF are not well formed).
std::size_t SequenceAt(const std::string& text, std::size_t at, uint32_t* codePoint);

// Appends the code point's UTF-8 sequence (it must be a Unicode scalar value).
void Append(std::string& out, uint32_t codePoint);

}  // namespace utf8
