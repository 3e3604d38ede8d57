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

// Whether the address names main RAM through any segment (KUSEG, KSEG0, KSEG1) or any of its
// four mirrors, as the Core reads it: its physical part lies below 8 MiB.
constexpr bool namesMainRam(std::uint32_t address) { return (address & 0x1F800000) == 0; }

}  // namespace orvik
