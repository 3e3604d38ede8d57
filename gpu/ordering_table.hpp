#pragma once
// A game hands its frame to the GPU as an ordering table: a linked list of nodes in main RAM,
// each a header word (bits 24-31 the count of GP0 words that follow, bits 0-23 the link to the
// next node) and its words. A link of 0 or 0xFFFFFF ends the list after its node.
//
// The cursor follows the links with a loop check and loads each node's words as the GPU will
// see them, host replacements and moves applied. The walk feeds every node's words, with its
// host inserts around them, to the GPU device and tells the frame record which slot each node
// belongs to.

#include <array>
#include <cstdint>
#include <span>

#include "machine/device_ports.hpp"

namespace psx {
class Core;
class GpuDmaServices;
class HostPackets;
}  // namespace psx

namespace psx::gpu {

// A node's word i as the DMA reads it: past the end of RAM the address wraps to its start.
constexpr std::uint32_t nodeWordAddress(std::uint32_t node, std::uint32_t i) {
    return 0x80000000 | ((node + 4 + 4 * i) & 0x1FFFFC);
}

struct LoadedNode {
    std::uint32_t wordCount = 0;
    std::int32_t moveDelta = 0;  // the sum of the node's host moves, applied to its words
};

// The words of the node with this header as the GPU will see them: its host replacement or its
// own words, with its host moves applied. A replacement of another length, or a move of words
// that cannot be moved, is a host fault and aborts.
LoadedNode loadNodeWords(Core& core, std::uint32_t node, std::uint32_t header, std::span<std::uint32_t, 255> out);

class OrderingTableCursor {
public:
    // Prepares the host packets of the table at the head and loads the head node.
    OrderingTableCursor(Core& core, std::uint32_t head, GpuDmaServices& services);

    // Moves to the next node; false at the end of the list, or when the list loops (latched as
    // a draw-list fault), with the cursor left on its node.
    bool advance();
    void load();
    bool advanceAndLoad();

    std::uint32_t node() const { return node_; }  // masked to a main-RAM word address
    std::uint32_t header() const { return header_; }
    std::uint32_t steps() const { return steps_; }
    std::span<const std::uint32_t> words() const { return std::span(words_).first(wordCount_); }
    std::int32_t moveDelta() const { return moveDelta_; }
    // Whether the host packets hold any edit of the node, inserts included.
    bool edited() const { return edited_; }

private:
    Core& core_;
    HostPackets& hostPackets_;
    GpuDmaServices& services_;
    std::uint32_t node_ = 0;
    std::uint32_t header_ = 0;
    std::uint32_t steps_ = 1;
    // Brent's loop check: the mark jumps to the current node after 2, 4, 8, ... steps, so a loop
    // of any length is found within a bounded number of extra nodes at one compare per node.
    std::uint32_t mark_ = 0;
    std::uint64_t power_ = 2;
    std::uint64_t lam_ = 0;
    std::array<std::uint32_t, 255> words_{};
    std::uint32_t wordCount_ = 0;
    std::int32_t moveDelta_ = 0;
    bool edited_ = false;
};

// The GPU DMA's linked-list transfer from the head.
void walkOrderingTable(Core& core, GpuPort& gpu, std::uint32_t head, GpuDmaServices& services);

}  // namespace psx::gpu
