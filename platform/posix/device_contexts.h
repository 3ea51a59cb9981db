// The stand-in's printers and device contexts (CreateDCA, SetICMMode,
// GetICMProfileA, DeleteDC), read from the file named by CLRINFO41_PRINTERS.
#pragma once

namespace platform::posix {

// Device contexts made and not yet deleted.
int LiveDeviceContextCount();

}  // namespace platform::posix
