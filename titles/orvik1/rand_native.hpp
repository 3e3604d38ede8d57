#pragma once
// Orvik Ascent's random numbers: the C library's linear congruential generator on the game's seed.

#include <cstdint>

namespace psx {
class Core;
}

namespace orvik1 {

inline constexpr std::uint32_t kRand = 0x8006272C;
inline constexpr std::uint32_t kRandSeed = 0x80075AC0;

void installRandNative(psx::Core& core);

}  // namespace orvik1
