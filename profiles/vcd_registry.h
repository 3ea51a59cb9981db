// The VCD registry: the VCD files made during the library's life, kept in the
// library-state record. Entries are only appended; the registry is emptied
// as a whole, with its files deleted, by RynPI_Reset.
#pragma once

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

}  // namespace profiles
