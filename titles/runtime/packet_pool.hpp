#pragma once
// The guest packet buffers a title builds its frames in, as the ordering-table attribution reads
// them: up to two ranges, and the guest pointer cells their bounds were read from. The cells
// stand even when the range they bound is not valid now, so a later store to one is still seen.

#include <array>
#include <cstdint>

namespace psx::game {

struct PacketPool {
    std::array<std::uint32_t, 2> starts{};  // KSEG0 addresses
    std::array<std::uint32_t, 2> ends{};    // exclusive
    std::uint32_t count = 0;                // the first count slots are valid
    std::uint32_t range0StartCell = 0;      // guest addresses; 0: none
    std::uint32_t range0EndCell = 0;
    std::uint32_t range1StartCell = 0;
    std::uint32_t range1EndCell = 0;

    // A span packs the guest address in its low 32 bits and the byte length in its high 32 bits.
    // The address is compared as given: callers pass KSEG0 addresses.
    bool overlaps(std::uint64_t span) const;
    // Whether the span touches a byte of a cell's word, through any segment alias of the cell.
    bool pointerCellIn(std::uint64_t span) const;
};

}  // namespace psx::game
