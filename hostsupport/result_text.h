// The meaning of the libraries' result codes, as hosts print them.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The meaning alone: "index out of range"; "unknown result" for a code the
// libraries do not return.
const char* ResultMeaning(int32_t result);

// The meaning with the code: "index out of range (2)".
std::string ResultText(int32_t result);

}  // namespace host
