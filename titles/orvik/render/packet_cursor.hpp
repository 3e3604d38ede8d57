#pragma once
// How the first title's native draws take packet space from the game's packet buffer, link
// packets into the depth slots of a local table, and merge the used slots into the game's main
// ordering table, all as the game's own routines do.

#include <cstdint>

#include "titles/orvik/render/guest_writer.hpp"

namespace orvik {

// The first title's local depth table: 256 chain blocks of {tail, head}.
inline constexpr std::uint32_t kLocalDepthTable = 0x8006FCF4;
inline constexpr std::uint32_t kLocalDepthTableEnd = 0x800704F4;

struct PacketCursorStart {
    std::uint32_t slotTableBase = 0;
    std::uint32_t cursor = 0;
};

struct PacketFlush {
    std::uint8_t shift = 0;  // only the low 5 bits count
    std::int32_t depthIndex = 0;
    std::uint32_t orderingTable = 0;
};

struct PacketCursor {
    explicit PacketCursor(GuestWriter w) : writer(w) {}

    void init(const PacketCursorStart& start);
    // Links the packet at the cursor into the slot. Returns the slot's previous tail, or, for a
    // slot that was empty, the previous highest slot minus this one.
    std::uint32_t submit(std::uint32_t slot);
    // The packet at the cursor, passed over without linking.
    std::uint32_t take();
    bool isEmpty() const { return static_cast<std::int32_t>(highestSlot - lowestSlot) < 0; }
    // Appends the used slots, highest first and 32 >> shift at a time, to successive blocks of
    // the main table, emptying them. Returns (256 >> shift) << 32 | orderingTable.
    std::uint64_t flush(const PacketFlush& request);

    GuestWriter writer;
    std::uint32_t cursor = 0;
    std::uint32_t lowestSlot = 0;
    std::uint32_t highestSlot = 0;

private:
    std::uint32_t advance();
    void mergeGroup(std::uint32_t block, std::uint32_t from, std::uint32_t stop) const;
};

}  // namespace orvik
