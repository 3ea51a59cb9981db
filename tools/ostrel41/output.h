// Output helpers of the host tool: texts made safe for JSON and for a
// terminal, a checked output stream, and a progress line on a terminal while
// long work runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "owned_file.h"

// Texts from files and from the libraries are bytes in no promised encoding.
// Both forms below keep valid UTF-8 as it is and never pass a control
// character on raw.
//
// The tool's JSON documents, members in the order they are set. A member
// without a value is left out, never written as null.
using Json = nlohmann::ordered_json;

// Text for a JSON string: valid UTF-8 kept, and a byte that is not part of
// a valid UTF-8 sequence taken for the Latin-1 character of the same value
// (byte 0xE9 becomes U+00E9), so that every document is valid UTF-8.
std::string JsonText(const std::string& bytes);

// A document on one line, without its line end: ", " between members and
// ": " after names, numbers in decimal notation at their shortest (0, 0.25).
std::string JsonLine(const Json& document);

// The text for a person's terminal: control characters as C escapes (\n,
// \r, \t, \e) or \xNN, C1 characters as \u0080 to \u009f, and a byte that is
// not part of a valid UTF-8 sequence as \xNN.
std::string DisplayText(const std::string& text);

// "0x" and sixteen upper-case hexadecimal digits.
std::string Hex64(uint64_t value);

// A stream the tool writes its results to. Every write is checked; after the
// first failure the stream writes nothing more and keeps the cause, so a
// command can stop early and the tool exits 1 with "cannot write NAME: why".
class OutputStream {
public:
    // The stream owns file, standard output too, so that Finish sees its close fail.
    OutputStream(host::OwnedFile file, std::string name) : file_(std::move(file)), name_(std::move(name)) {}
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    bool Write(const void* data, std::size_t size);
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }
#if defined(__GNUC__) && !defined(_WIN32)
    __attribute__((format(printf, 2, 3)))
#endif
    bool Print(const char* format, ...);

    // Flushes, and closes a stream the tool opened (standard output too, so
    // that a failing close is seen). False, with the cause kept, on failure.
    bool Finish();

    bool ok() const { return error_.empty(); }
    uint64_t bytesWritten() const { return written_; }
    // "cannot write NAME: cause", empty while all went well.
    const std::string& error() const { return error_; }

private:
    void Failed(int code);

    host::OwnedFile file_;  // null once finished
    std::string name_;
    bool finished_ = false;
    uint64_t written_ = 0;
    std::string error_;
};

// The tool's standard output; main finishes it after the command.
OutputStream& StandardOutput();

// While alive, shows "label ..." on standard error with the bytes done so far
// as the work reports them (at most ten times a second), and clears the line
// at the end. Shown only when standard error is a terminal, and not when the
// work writes its data to standard output on a terminal, where the line and
// the data would mix.
class Progress {
public:
    Progress(std::string label, bool dataOnStandardOutput);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void SetBytes(uint64_t bytes);

private:
    std::string label_;
    bool shown_;
    std::chrono::steady_clock::time_point last_;
};
