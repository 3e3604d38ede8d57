#pragma once
// Where a title keeps its GPU packets, and how the pool is read from guest memory at the moment
// it is asked for: a fixed range, or ranges whose bounds the game keeps in its own pointer cells.

#include <cstdint>

#include "titles/runtime/packet_pool.hpp"

namespace psx {
class Core;
}

namespace orvik {

enum class PacketPoolKind : std::uint8_t {
    FixedLength = 0,   // start and a length of 2 × n bytes
    PointerCells = 1,  // up to two ranges read through guest pointer cells
    FixedEnd = 2,      // start and end
};

struct PacketPoolDescription {
    PacketPoolKind kind = PacketPoolKind::FixedLength;
    std::uint32_t start = 0;
    std::uint32_t n = 0;
    std::uint32_t end = 0;
    // A range whose start or end cell is 0 is not declared.
    std::uint32_t range0StartCell = 0;
    std::uint32_t range1StartCell = 0;
    std::uint32_t range0EndCell = 0;
    std::uint32_t range1EndCell = 0;
};

// Only ranges inside main RAM that are not empty are valid.
psx::game::PacketPool resolvePacketPool(const PacketPoolDescription& description, psx::Core& core);

}  // namespace orvik
