// Whole files as hosts read and write them: a file read into memory up to a
// limit the caller names, and a new file written from memory that never
// goes through an existing name or link.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace host {

// The whole file at path, when it holds at most maxBytes; false, with why
// (the reason alone, which the caller puts after its own name for the
// file), when it cannot be read or is larger ("it is larger than the 160 MB
// read").
bool ReadWholeFile(const std::string& path, std::uint64_t maxBytes, std::vector<unsigned char>* bytes,
                   std::string* why);

// Writes bytes into a new file at path, readable by its owner only. False,
// with why, on failure; a file begun is then removed.
bool WriteNewFile(const std::string& path, std::span<const unsigned char> bytes, std::string* why);

}  // namespace host
