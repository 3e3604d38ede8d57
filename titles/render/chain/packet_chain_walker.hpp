#pragma once
// Copies a GPU packet chain out of guest RAM in the order the console's DMA would send it: for
// each node its host inserts before it, its own packet (host replacement and moves applied, as
// the ordering-table walk sends it), its host inserts after it. The in-between frames replay a
// title's draw section and read what it built this way, without a GPU in between, so that the
// packets can be decoded into frame-record entries.

#include <array>
#include <cstdint>
#include <vector>

#include "gpu/record/command_decode.hpp"

namespace psx {
class Core;
}

namespace psx::game {

// One packet of a walked chain; its words are words[first, first + count) of the walk's word
// list, with their companions (the decoders' view of the precise shadow) at the same indices.
struct ChainPacket {
    std::uint32_t node = 0;   // the node's address in the cached segment
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t tag = 0;  // the writer shared by the words' companions, 0 when none or two differ
    bool operator==(const ChainPacket&) const = default;
};

// A walk is refused once it has visited more nodes than packetLimit, or at a node outside
// [base, base + size) or a packet that runs past it; size 0 checks no range.
struct ChainBounds {
    std::uint32_t packetLimit = 0xFFFFFFFF;
    std::uint32_t base = 0;
    std::uint32_t size = 0;
};

class PacketChainWalker {
public:
    explicit PacketChainWalker(Core& core, ChainBounds bounds = {}) : core_(core), bounds_(bounds) {}

    // Appends the chain from link to the three lists. False when the walk stopped before the
    // chain's end: the chain returned to itself (latched as a draw-list fault) or a node lay
    // outside the bounds (refused with a warning); what was gathered up to there stays.
    bool follow(std::uint32_t link, std::vector<ChainPacket>& items, std::vector<std::uint32_t>& words,
                std::vector<gpu::WordCompanion>& companions);

    // Nodes visited over every chain this walker followed; the packet limit bounds their sum.
    std::uint32_t nodesVisited() const { return nodesVisited_; }

private:
    void appendInserts(std::uint32_t node, std::uint8_t side, std::vector<ChainPacket>& items,
                       std::vector<std::uint32_t>& words, std::vector<gpu::WordCompanion>& companions) const;
    void appendPacket(std::uint32_t node, std::uint32_t header, std::vector<ChainPacket>& items,
                      std::vector<std::uint32_t>& words, std::vector<gpu::WordCompanion>& companions);
    bool outsideBounds(std::uint32_t node, std::uint32_t length);
    void reportCycle(std::uint32_t link, std::uint32_t node) const;

    Core& core_;
    ChainBounds bounds_;
    std::uint32_t nodesVisited_ = 0;
    std::array<std::uint32_t, 255> words_{};  // the largest packet a header can announce
};

}  // namespace psx::game
