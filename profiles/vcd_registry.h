// The VCD registry: the VCD files made during the library's life, kept in the
// library-state record. Entries are only appended; the registry is emptied
// as a whole, with its files deleted, by RynPI_Reset.
#pragma once

#include <cstdint>

#include "clrinfo41.h"
#include "profiles/library_state.h"

namespace profiles {

// The first registered entry whose path equals path, letters A-Z compared
// without regard to case; null when there is none.
VCDINFO* FindVcd(MYSTUFF* stuff, const char* path);

// Registers path, made from the profile file source and written as the file
// identity, in the next free entry, which takes over held (the file open for
// reading, or 0 where none is held); null when all 32 are in use (held is
// then the caller's still).
VCDINFO* AppendVcd(MYSTUFF* stuff, const char* path, const char* source, const platform::FileIdentity& identity,
                   platform::FileHandle held);

// The full path of the profile file that a registered entry was made from.
const char* VcdSource(const MYSTUFF* stuff, const VCDINFO* entry);

// The registered entry of path whose file is the one at path now; null when
// the file there is none this library made (another process's, or none).
VCDINFO* FindCurrentVcd(MYSTUFF* stuff, const char* path);

// Opens a registered entry's file for reading, and only while the file at its
// path is the one registered: kInvalidFile, with a trace, when it is gone or
// another (whatever took the name: another process's VCD, a link to another
// file). The identity is that of the open handle, so nothing can be swapped
// in between the look and the read.
platform::FileHandle OpenRegisteredVcd(MYSTUFF* stuff, const VCDINFO* entry);

// The temporary files a translation writes a VCD into before it moves it
// into place: "~VCD", eight hexadecimal digits and ".TMP", in the colour
// directory.
constexpr char kTemporaryFormat[] = RYNPI_VCD_TEMPORARY_FORMAT;
constexpr char kTemporaryPattern[] = "~VCD*.TMP";
constexpr std::size_t kTemporaryNameLength = 4 + 8 + 4;
bool IsTemporaryName(const char* name);

// Removes the temporary files of colorDir whose last write is more than an
// hour old: what translators that were stopped before the move left behind.
// A younger one may be another process's translation in progress.
void RemoveStaleTemporaryFiles(const char* colorDir);

// Deletes every registered file that is still the file its translation made
// (another file moved onto the name since is left alone), closes the held
// files and empties the registry.
void DeleteVcdFiles(MYSTUFF* stuff);

// RynPI_GetVcdChunk: up to count bytes of a registered VCD from offset into
// buffer; the number of bytes read, 0 for an invalid handle, a null buffer, a
// count of 0 or a file that cannot be read (traced). A held file is read
// whatever has become of its name; otherwise the file at the path, while it
// is the one registered.
uint32_t ReadVcdChunk(const LibraryState& state, RynPI_VcdHandle vcd, void* buffer, uint32_t count, uint32_t offset);

// RynPI_Reset: once the catalogue is built, frees it, deletes the registered
// VCD files and builds the catalogue again; without a built catalogue, nothing.
void Reset(LibraryState& state);

}  // namespace profiles
