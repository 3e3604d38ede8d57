#pragma once
// Whether an address the game's memory names lies in main RAM (the cached window), so that title
// code that follows a guest pointer never reads a device register or an unmapped address.

#include <cstdint>

namespace orvik {

inline constexpr std::uint64_t kMainRamBegin = 0x80000000;
inline constexpr std::uint64_t kMainRamEnd = 0x80200000;

constexpr bool inMainRam(std::uint64_t address, std::uint32_t bytes) {
    return address >= kMainRamBegin && address + bytes <= kMainRamEnd;
}

}  // namespace orvik
