#pragma once
// The guest packet buffers a title builds its frames in, as the ordering-table attribution reads
// them: up to two ranges, each with the guest pointer cells its bounds were read from.

#include <array>
#include <cstdint>

namespace psx::game {

struct PacketRange {
    std::uint32_t start = 0;
    std::uint32_t end = 0;        // exclusive
    std::uint32_t startCell = 0;  // the guest words the bounds were read from; 0: none
    std::uint32_t endCell = 0;
};

struct PacketPool {
    std::array<PacketRange, 2> ranges{};
    std::uint32_t count = 0;  // ranges in use
};

}  // namespace psx::game
