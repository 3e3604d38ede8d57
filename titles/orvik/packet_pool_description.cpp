/*
 * Resolves a pool description into KSEG0 address ranges. The kind decides whether the bounds are
 * computed, taken as given or read from guest pointer cells during the call, so a pointer-cell
 * answer follows the game's current values. Bounds are reduced to physical addresses, tested
 * against the first 2 MiB and handed out in KSEG0 form; a range that fails the test is left out
 * without an error.
 */
#include "titles/orvik/packet_pool_description.hpp"

#include "machine/core.hpp"

namespace orvik {

namespace {

constexpr std::uint32_t kPhysical = 0x1FFFFFFF;
constexpr std::uint32_t kKseg0 = 0x80000000;
constexpr std::uint32_t kMainRamEnd = 0x200000;

void addRange(psx::game::PacketPool& pool, std::uint32_t start, std::uint32_t end) {
    pool.starts[pool.count] = start;
    pool.ends[pool.count] = end;
    ++pool.count;
}

// Both cells stand in the pool even when what they point at is no valid range now.
void addCellRange(psx::game::PacketPool& pool, psx::Core& core, std::uint32_t startCell, std::uint32_t endCell,
                  std::uint32_t& poolStartCell, std::uint32_t& poolEndCell) {
    if (startCell == 0 || endCell == 0) return;
    poolStartCell = startCell;
    poolEndCell = endCell;
    const std::uint32_t a = core.read32(startCell);
    const std::uint32_t b = core.read32(endCell);
    const std::uint32_t start = a & kPhysical;
    const std::uint32_t end = b & kPhysical;
    // Null pointers need their own test: a start of 0 with an end of 0x80010000 would otherwise
    // pass as a range from the bottom of RAM.
    if (a != 0 && b != 0 && start < end && end <= kMainRamEnd) addRange(pool, start | kKseg0, end | kKseg0);
}

}  // namespace

psx::game::PacketPool resolvePacketPool(const PacketPoolDescription& description, psx::Core& core) {
    psx::game::PacketPool pool;
    switch (description.kind) {
    case PacketPoolKind::FixedLength: {
        const std::uint32_t start = description.start & kPhysical;
        // A start of 0x80010000 with n = 0x100 gives 0x10000 + 0x200 + 0x80000000 = 0x80010200,
        // one past the last byte.
        const std::uint32_t end = start + 2 * description.n + kKseg0;
        if ((start | kKseg0) < end && end <= kKseg0 + kMainRamEnd) addRange(pool, start | kKseg0, end);
        break;
    }
    case PacketPoolKind::FixedEnd: {
        const std::uint32_t start = description.start & kPhysical;
        const std::uint32_t end = description.end & kPhysical;
        if (start < end && end <= kMainRamEnd) addRange(pool, start | kKseg0, end | kKseg0);
        break;
    }
    case PacketPoolKind::PointerCells:
        addCellRange(pool, core, description.range0StartCell, description.range0EndCell, pool.range0StartCell,
                     pool.range0EndCell);
        // Ranges are packed: if range 0 was rejected, range 1 takes its index, yet its cells still
        // go to the range1 fields.
        addCellRange(pool, core, description.range1StartCell, description.range1EndCell, pool.range1StartCell,
                     pool.range1EndCell);
        break;
    }
    return pool;
}

}  // namespace orvik
