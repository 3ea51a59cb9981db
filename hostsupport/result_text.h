// The meaning of the libraries' result codes, and their four-character
// signatures, as hosts print them.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The meaning alone: "index out of range"; "unknown result" for a code the
// libraries do not return.
const char* ResultMeaning(int32_t result);

// The meaning with the code: "index out of range (2)".
std::string ResultText(int32_t result);

// A signature (an ICC colour space, profile class or model tag) as its
// characters without the blanks that pad it to four ("RGB" for 'RGB '), or
// as 0x and eight hexadecimal digits when one is not printable ASCII.
std::string SignatureText(uint32_t signature);

}  // namespace host
