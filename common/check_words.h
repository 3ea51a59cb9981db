// Check words and ICC signatures: four characters, the first in the most
// significant byte, as the ICC format writes its signatures.
#pragma once

#include <cstdint>

namespace ostrel {

constexpr uint32_t FourCC(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

constexpr uint32_t kSigMyStuff = FourCC("KSSK");
constexpr uint32_t kSigProfile = FourCC("PROF");
constexpr uint32_t kSigVcd = FourCC("VCD ");

constexpr uint32_t kIccAcsp = FourCC("acsp");
constexpr uint32_t kIccPrinter = FourCC("prtr");
constexpr uint32_t kIccLink = FourCC("link");
constexpr uint32_t kIccDesc = FourCC("desc");
constexpr uint32_t kIccA2B0 = FourCC("A2B0");
constexpr uint32_t kIccMft2 = FourCC("mft2");

static_assert(kSigMyStuff == 0x4B53534Bu);
static_assert(kSigProfile == 0x50524F46u);
static_assert(kSigVcd == 0x56434420u);

}  // namespace ostrel
