/*
 * Maps packets in the guest's depth bins to ordering-table slots. A bin is an 8-byte pair, tail
 * word first and head word second; main and make describe a table of them from guest pointers.
 * assignPair registers the table and walks every readable chain, tagging its packets with their
 * slot, and reports a chain that loops. assignDepthBins handles the extra bin and reads the main
 * table just to place an empty extra bin, so main's own packets need a separate assignPair call.
 */
#include "titles/orvik/render/guest_depth_bins.hpp"

#include <algorithm>

#include "machine/core.hpp"
#include "support/log.hpp"
#include "support/log_throttle.hpp"
#include "titles/orvik/render/draw_list_cycle.hpp"
#include "titles/orvik/render/guest_writer.hpp"
#include "titles/orvik/render/packet_chain.hpp"

namespace orvik {

namespace {

constexpr std::uint32_t kPairBytes = 8;

// The bins' base and counts come from guest words; pairs past RAM and the scratchpad are not
// read (nothing answers there, and the bus's answers are no bins), and the rest of the table is
// cut at the first such pair.
std::uint32_t readablePairs(psx::Core& core, const GuestDepthBins& bins) {
    for (std::uint32_t i = 0; i < bins.pairCount; ++i) {
        if (core.hostPointer(bins.base + kPairBytes * i, kPairBytes) != nullptr) continue;
        static std::uint64_t cuts = 0;
        if (vantor::log::dueToLog(cuts))
            vantor::log::logf(vantor::log::kWarn, "render",
                              "depth bins at 0x{:08X} cut at pair {} of {}, outside RAM ({} so far)", bins.base, i,
                              bins.pairCount, cuts);
        return i;
    }
    return bins.pairCount;
}

}  // namespace

GuestDepthBins GuestDepthBins::main(psx::Core& core, std::uint32_t baseCell, std::uint32_t endCell) {
    const std::uint32_t base = core.read32(baseCell);
    // The end cell points at the last pair, hence the added 8: base 0x80100000 and end 0x80100038
    // give 0x40 >> 3 = 8 pairs. An end below the base can wrap to a huge count, which the cap
    // below limits.
    const std::uint32_t pairs = (core.read32(endCell) - base + kPairBytes) >> 3;
    return {.firstSlot = 0, .base = base, .slotCount = kMainSlots, .pairCount = std::min(pairs, kMainSlots)};
}

GuestDepthBins GuestDepthBins::make(psx::Core& core, std::uint32_t cell) {
    return {.firstSlot = 1, .base = core.read32(cell), .slotCount = 1, .pairCount = 1};
}

void assignPair(psx::Core& core, const GuestDepthBins& bins) {
    core.otBuckets.registerTable(bins.firstSlot, bins.base, bins.slotCount, kPairBytes, 0);
    const GuestWriter writer(core);
    const std::uint32_t pairs = readablePairs(core, bins);
    for (std::uint32_t i = 0; i < pairs; ++i) {
        const std::uint32_t pair = bins.base + kPairBytes * i;
        const std::uint32_t tail = writer.readWord(pair);
        const std::uint32_t head = writer.readWord(pair + 4);
        if (head == 0) continue;
        // The pair index fills the high half and the table's slot the low half: pair 3 of slot 1
        // becomes 0x0000000300000001.
        const std::uint64_t slot = std::uint64_t{i} << 32 | bins.firstSlot;
        const auto circle =
            walkPacketChain(writer, head, tail, [&core, slot](std::uint32_t packet) { core.otBuckets.assign(packet, slot); });
        if (circle)
            reportChainCycle(core, *circle, "render/terrain/guest_depth_bins:assignPair",
                             vantor::log::safe_format("the chain of bin pair 0x{:08X} (slot {}:{}) returns to it", pair,
                                                      bins.firstSlot, i));
    }
}

void assignDepthBins(psx::Core& core, const GuestDepthBins& main, const GuestDepthBins& extra) {
    assignPair(core, extra);
    // A filled extra bin already has its slot from its own packets, and an unreadable one has no
    // head to test.
    if (readablePairs(core, extra) == 0 || core.read32(extra.base + 4) != 0) return;
    const std::uint32_t pairs = readablePairs(core, main);
    for (std::uint32_t i = 0; i < pairs; ++i) {
        const std::uint32_t tail = core.read32(main.base + kPairBytes * i);
        if (tail == 0) continue;
        // An empty extra bin starts at the tail of the first main pair, in index order, whose tail
        // is not 0. If there is none, no start is set.
        core.otBuckets.startSlot(extra.firstSlot, tail);
        return;
    }
}

}  // namespace orvik
