// The translation behind RynPI_TranslateDLP.
#pragma once

#include "clrinfo41.h"
#include "profiles/library_state.h"

namespace devicelink {

// Translates the catalogued device link that profile names into its VCD in
// the colour directory and registers it; the registered entry, or null (the
// reason traced) for a handle that is not a device link's, a path that would
// be too long, a VCD path that another profile's VCD holds, a full registry
// or a translation that failed. A VCD already registered for the same link
// and still on disk is handed out again.
RynPI_VcdHandle TranslateDLP(profiles::LibraryState& state, RynPI_ProfileHandle profile);

}  // namespace devicelink
