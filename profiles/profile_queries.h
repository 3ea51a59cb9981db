// The catalogue's queries behind RynPI_GetNumProfiles, RynPI_GetProfileHandle,
// RynPI_GetProfileHandleByName and RynPI_GetProfileValue. Each checks its
// arguments and the record in the order of its export and returns what the
// export returns.
#pragma once

#include <cstdint>

#include "clrinfo41.h"
#include "profiles/library_state.h"

namespace profiles {

// The number of catalogued profiles; 4 for a null count (checked first).
int32_t GetNumProfiles(const LibraryState& state, uint32_t* count);

// The handle of the catalogue entry at index; 2 for an index past the
// catalogue, then 4 for a null output, which a failure leaves unchanged.
int32_t GetProfileHandle(const LibraryState& state, uint32_t index, RynPI_ProfileHandle* handle);

// The entry whose full path equals path, letters A-Z compared without regard
// to case; null when there is none.
RynPI_ProfileHandle GetProfileHandleByName(const LibraryState& state, const char* path);

// One value of a catalogued profile (a PV_ request) into output.
int32_t GetProfileValue(const LibraryState& state, RynPI_ProfileHandle profile, uint32_t request, void* output);

}  // namespace profiles
