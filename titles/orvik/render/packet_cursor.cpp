/*
 * Hands out packets from a running cursor, links them into a local table of depth slots, and later
 * folds those slots into the main ordering table. init gives the starting cursor and an inverted
 * slot range. submit widens that range as slots get their first packet, and flush walks only that
 * range, passing it to mergeGroup one group at a time. flush empties the slots but leaves the
 * range as it was, so init is what starts a new round.
 */
#include "titles/orvik/render/packet_cursor.hpp"

#include <algorithm>

#include "support/log.hpp"
#include "support/log_throttle.hpp"

namespace orvik {

namespace {

constexpr std::uint32_t kSlotBytes = 8;
constexpr std::uint32_t kLocalSpan = 2304;  // past every slot of the local table: the cursor starts empty

// Signed 32-bit order of guest addresses, as the game compares them.
bool above(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) > 0; }

}  // namespace

void PacketCursor::init(const PacketCursorStart& start) {
    cursor = start.cursor;
    lowestSlot = start.slotTableBase + kLocalSpan;
    highestSlot = start.slotTableBase;
}

// The packet's byte 3 must be written before this call, since it holds the length in words after
// the tag: 9 gives 4 * 9 + 4 = 40 bytes.
std::uint32_t PacketCursor::advance() {
    const std::uint32_t packet = cursor;
    cursor += 4 * std::uint32_t{writer.readByte(packet + 3)} + 4;
    return packet;
}

std::uint32_t PacketCursor::take() { return advance(); }

std::uint32_t PacketCursor::submit(std::uint32_t slot) {
    const std::uint32_t packet = advance();
    const std::uint32_t previous = writer.appendToChain(slot, packet, packet);
    if (previous != 0) return previous;
    // Taken before the range widens; the difference wraps when this slot lies above the old
    // highest.
    const std::uint32_t oldHighest = highestSlot;
    if (above(lowestSlot, slot)) lowestSlot = slot;
    if (above(slot, highestSlot)) highestSlot = slot;
    return oldHighest - slot;
}

// Links the non-empty slots from `from` down to (not including) `stop` after the block's tail,
// clearing each one taken.
void PacketCursor::mergeGroup(std::uint32_t block, std::uint32_t from, std::uint32_t stop) const {
    std::uint32_t tail = writer.readWord(block);
    std::uint32_t n = from;
    const auto clearSlot = [this](std::uint32_t s) {
        writer.write32(s, 0);
        writer.write32(s + 4, 0);
    };
    if (tail == 0) {
        for (; above(n, stop); n -= kSlotBytes) {
            const std::uint32_t head = writer.readWord(n + 4);
            if (head == 0) continue;
            writer.write32(block + 4, head);
            tail = writer.readWord(n);
            clearSlot(n);
            // The break skips the loop's own step, so the taken slot is stepped over here.
            n -= kSlotBytes;
            break;
        }
    }
    if (tail != 0) {
        for (; above(n, stop); n -= kSlotBytes) {
            const std::uint32_t head = writer.readWord(n + 4);
            if (head == 0) continue;
            writer.setLink(tail, head);
            tail = writer.readWord(n);
            clearSlot(n);
        }
    }
    writer.write32(block, tail);
}

std::uint64_t PacketCursor::flush(const PacketFlush& request) {
    const std::uint32_t shift = request.shift & 31u;
    const std::uint64_t result = std::uint64_t{256u >> shift} << 32 | request.orderingTable;
    // Below one slot a group would split slots, and at 0 bytes it would never reach the floor.
    if (shift > 5) {
        static std::uint64_t refusals = 0;
        if (vantor::log::dueToLog(refusals))
            vantor::log::logf(vantor::log::kWarn, "packet-cursor",
                              "a flush with bucket shift {} was refused ({} so far)", shift, refusals);
        return result;
    }
    const std::uint32_t groupBytes = 256u >> shift;
    const std::int32_t unused = static_cast<std::int32_t>(kLocalDepthTableEnd - highestSlot);
    // One 8-byte block is skipped for each whole unused group: at shift 2, 200 unused bytes hold
    // three 64-byte groups, and (200 << 2) >> 5 = 25 rounds down to 24.
    const std::uint32_t skipped = unused < 0 ? 0 : ((static_cast<std::uint32_t>(unused) << shift) >> 5) & ~7u;
    const std::int64_t offset = (std::int64_t{32} << shift) + std::int64_t{8} * request.depthIndex - skipped - 8;
    std::uint32_t block = request.orderingTable + static_cast<std::uint32_t>(std::max<std::int64_t>(offset, 0));
    std::uint32_t n = highestSlot;
    // Exclusive end, one slot below the lowest, so the lowest slot is still merged.
    const std::uint32_t floor = lowestSlot - kSlotBytes;
    for (;;) {
        const std::uint32_t stop = above(floor, n - groupBytes) ? floor : n - groupBytes;
        mergeGroup(block, n, stop);
        if (stop == floor) return result;
        // Once the first block is reached, the remaining groups all gather there instead of
        // running below the table.
        if (block != request.orderingTable) block -= kSlotBytes;
        n = stop;
    }
}

}  // namespace orvik
