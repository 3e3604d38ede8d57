#pragma once
// Where an access whose region is found only at run time (access class 1) may reach guest memory
// as host memory: ranges of physical addresses that the map lookup resolves to plain memory, a
// map without routines, at one host offset. An address outside every window must be served by
// the host routine, which looks its map up.

#include <array>
#include <cstddef>
#include <cstdint>

#include "recompiler/state.hpp"

namespace psx::rec {

struct DirectWindow {
    std::uint32_t first;  // physical, inclusive
    std::uint32_t end;    // physical, exclusive
    std::intptr_t offset;  // host address = offset + (physical AND fold)
    std::uint32_t fold;    // 0x1FFFFF where RAM mirrors are links to RAM, else all ones
    bool ram;              // RAM or its mirrors: stores there may write code
    bool joined;           // of several maps, which meet at multiples of 4: an unaligned access may cross
    bool guarded;          // of a map with routines, reached under the state's fast paths
};

struct DirectWindows {
    std::array<DirectWindow, 3> windows;
    std::size_t count;
};

// RAM with its mirrors, the scratchpad and, for loads, the BIOS, as far as each is plain memory
// (or memory with routines that has a fast path) and holds at least one word.
DirectWindows directWindows(const RecompilerState& state, bool store);

}  // namespace psx::rec
