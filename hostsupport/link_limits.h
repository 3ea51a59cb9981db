// How large a device link the hosts take.
#pragma once

#include <cstdint>

namespace host {

// The largest device link a host reads whole or takes in: eight times a
// four-input link with 33 grid points and eight outputs. The host tool and
// the job steps read a link into memory up to this size for Little CMS, and
// the printer application's links page takes an upload up to it.
inline constexpr std::uint64_t kMaxLinkBytes = std::uint64_t(160) << 20;

}  // namespace host
