// Letter case as the libraries compare paths: the letters A to Z equal their
// lower-case forms, every other byte compares exactly.
#pragma once

namespace ostrel {

constexpr char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace ostrel
