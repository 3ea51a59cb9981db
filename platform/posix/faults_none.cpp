// The plain stand-in: no call is ever made to fail.
#include "platform/posix/faults.h"

namespace platform::posix {

bool Injected(Fault) { return false; }

}  // namespace platform::posix
