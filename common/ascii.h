// Letter case as the libraries compare paths: the letters A to Z equal their
// lower-case forms, every other byte compares exactly.
#pragma once

namespace ostrel {

constexpr char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Two zero-terminated texts equal but for the letter case of A to Z.
constexpr bool EqualIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
    }
    return *a == *b;
}

}  // namespace ostrel
