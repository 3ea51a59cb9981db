// Big-endian readers for ICC data. ICC stores every multi-byte number most
// significant byte first; a caller loads a field in the platform's
// little-endian order (through memcpy, never a cast) and swaps it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace ostrel {

static_assert(std::endian::native == std::endian::little,
              "the loaders below assume a little-endian platform");

constexpr uint16_t Swap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }

constexpr uint32_t Swap32(uint32_t v) {
    return (uint32_t(Swap16(uint16_t(v & 0xFFFFu))) << 16) | Swap16(uint16_t(v >> 16));
}

// Reads eight bytes as a big-endian 64-bit value: the first four form the high half.
inline uint64_t Swap64(const void* p) {
    uint32_t hi = 0;
    uint32_t lo = 0;
    std::memcpy(&hi, p, 4);
    std::memcpy(&lo, static_cast<const unsigned char*>(p) + 4, 4);
    return (uint64_t(Swap32(hi)) << 32) | Swap32(lo);
}

// Loads a little-endian field from a byte buffer and swaps it.
inline uint16_t LoadBE16(const void* p) {
    uint16_t v = 0;
    std::memcpy(&v, p, 2);
    return Swap16(v);
}

inline uint32_t LoadBE32(const void* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return Swap32(v);
}

static_assert(Swap16(0x1234) == 0x3412);
static_assert(Swap32(0x12345678u) == 0x78563412u);

}  // namespace ostrel
