// Output helpers of the host tool: JSON texts for scripts, and a progress
// line on a terminal while long work runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Letter case as a person types names: A to Z equal a to z.
char LowerAscii(char c);
bool EqualsIgnoringCase(const std::string& a, const std::string& b);
bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix);

// A JSON string literal: quoted, with control characters and quotes escaped.
std::string JsonString(const std::string& text);

// "0x" and sixteen upper-case hexadecimal digits.
std::string Hex64(uint64_t value);

// While alive, shows "label ..." on standard error when it is a terminal,
// with the bytes done so far as the work reports them (at most ten times a
// second); the line is cleared at the end.
class Progress {
public:
    explicit Progress(std::string label);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void SetBytes(uint64_t bytes);

private:
    std::string label_;
    bool shown_;
    std::chrono::steady_clock::time_point last_;
};
