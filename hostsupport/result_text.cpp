/*
 * Turns result codes and signatures into text for messages. Result codes are looked up by a linear
 * search of a table built from an .inc file, signatures unpacked byte by byte from the highest.
 */
#include "result_text.h"

#include <cstdio>

#include "clrinfo41.h"

namespace host {

namespace {

struct Meaning {
    int32_t result;
    const char* text;
};

#define OSTREL41_RESULT(code, meaning) {code, meaning},
constexpr Meaning kMeanings[] = {
#include "result_meanings.inc"
};
#undef OSTREL41_RESULT

}  // namespace

const char* ResultMeaning(int32_t result) {
    for (const Meaning& m : kMeanings) {
        if (m.result == result) return m.text;
    }
    return "unknown result";
}

std::string ResultText(int32_t result) { return std::string(ResultMeaning(result)) + " (" + std::to_string(result) + ")"; }

std::string SignatureText(uint32_t signature) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((signature >> shift) & 0xFF);
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; elsewhere
        // they fail the second.
        if (c < 0x20 || c > 0x7E) {
            char hex[12];
            std::snprintf(hex, sizeof hex, "0x%08X", unsigned(signature));
            return hex;
        }
        text += c;
    }
    // For four blanks the search gives npos, and npos + 1 is 0, so everything is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace host
