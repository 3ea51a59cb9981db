// Host ICM control behind RynPI_DisableHostIcm, RynPI_EnableHostIcm and
// RynPI_RestoreHostIcm. The mode recorded by the last disable or enable is
// kept in the library-state record.
#pragma once

#include <cstdint>

#include "profiles/library_state.h"

namespace printer {

// Records the device's ICM mode, then switches ICM off or on; 1 when the new
// mode is set, 0 (traced) when it is not or the device has no context.
int32_t DisableHostIcm(profiles::LibraryState& state, const char* device);
int32_t EnableHostIcm(profiles::LibraryState& state, const char* device);

// Sets the recorded mode back on the device; 1 when it is set, 0 (traced) when not.
int32_t RestoreHostIcm(profiles::LibraryState& state, const char* device);

}  // namespace printer
