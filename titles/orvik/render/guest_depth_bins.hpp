#pragma once
// The depth bins the titles sort their packets into before the game's code links them into the
// ordering table: each bin pair is an 8-byte chain block {tail, head} in guest memory. Once the
// bins are linked, which bin a packet came from can no longer be seen, so every packet's bin is
// recorded in the Core's assigned buckets first, for the ordering-table walk.

#include <cstdint>

namespace psx {
class Core;
}

namespace orvik {

// The guest cells that name a title's bins.
struct DepthBinCells {
    std::uint32_t binsBase = 0;  // word: pair 0 of the main bins
    std::uint32_t binsEnd = 0;   // word: the last main pair
    std::uint32_t extraBin = 0;  // word: the extra (front) bin pair
};

struct GuestDepthBins {
    static constexpr std::uint32_t kMainSlots = 1408;

    std::uint16_t firstSlot = 0;  // the assigned-bucket table id of pair 0
    std::uint32_t base = 0;       // pair i at base + 8 i
    std::uint32_t slotCount = 0;
    std::uint32_t pairCount = 0;

    // Slot 0 from the base cell's word; as many pairs as reach the end cell's word, at most 1408
    // (a corrupt end word below the base counts as a huge number and is capped).
    static GuestDepthBins main(psx::Core& core, std::uint32_t baseCell, std::uint32_t endCell);
    // One pair at the cell's word, as slot 1.
    static GuestDepthBins make(psx::Core& core, std::uint32_t cell);
};

// Declares the bins' table and assigns every packet of every pair's chain; a chain that runs in a
// circle is reported as a draw-list fault and ends that pair's walk.
void assignPair(psx::Core& core, const GuestDepthBins& bins);
// The extra bin's packets; when it is empty, the tail of the first non-empty main pair anchors
// the extra bin's slot.
void assignDepthBins(psx::Core& core, const GuestDepthBins& main, const GuestDepthBins& extra);

}  // namespace orvik
