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

// Registers path, made from the profile file source, in the next free entry;
// null when all 32 are in use.
VCDINFO* AppendVcd(MYSTUFF* stuff, const char* path, const char* source);

// The full path of the profile file that a registered entry was made from.
const char* VcdSource(const MYSTUFF* stuff, const VCDINFO* entry);

// Deletes every registered file and empties the registry.
void DeleteVcdFiles(MYSTUFF* stuff);

// RynPI_GetVcdChunk: up to count bytes of a registered VCD from offset into
// buffer; the number of bytes read, 0 for an invalid handle, a null buffer, a
// count of 0 or a file that cannot be read (traced).
uint32_t ReadVcdChunk(const LibraryState& state, RynPI_VcdHandle vcd, void* buffer, uint32_t count, uint32_t offset);

// RynPI_Reset: once the catalogue is built, frees it, deletes the registered
// VCD files and builds the catalogue again; without a built catalogue, nothing.
void Reset(LibraryState& state);

}  // namespace profiles
