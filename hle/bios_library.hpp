#pragma once
// The kernel's small library of string, memory, conversion and random-number routines (A0
// calls 0x10 to 0x30), served on guest memory byte by byte.

#include <cstdint>

namespace psx {
class Core;
}

namespace psx::hle {

inline constexpr std::uint32_t kRandomSeedAddress = 0x80009010;

// A routine takes a0, a1, a2 and writes v0 itself.
using LibraryRoutine = void (*)(Core& core, std::uint32_t a0, std::uint32_t a1, std::uint32_t a2);

// The routine for a call number, null when the library does not serve it.
LibraryRoutine a0StringTable(std::uint32_t number);

// With overlapSafe set and the destination above the source, copies from the last byte down.
void guestMemmove(Core& core, std::uint32_t destination, std::uint32_t source, std::uint32_t count, bool overlapSafe);

}  // namespace psx::hle
