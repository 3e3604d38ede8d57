#pragma once
// What a replay pass keeps of a real frame's interval: per in-between the packets its walk
// gathered with what the title classified of them, and per interval the in-betweens, the cycled
// CLUT rows and whether every in-between was made. The buffers travel between the pass's
// interval and the ring of committed ones by swapping, so a warm replay reuses them.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "gpu/record/command_decode.hpp"
#include "titles/render/chain/clut_fade.hpp"
#include "titles/render/chain/packet_chain_walker.hpp"

namespace psx::game {

// The items [first, end) that the walk of a chain the section relinked produced.
struct RelinkedChain {
    std::uint32_t head = 0;
    std::uint64_t first = 0;
    std::uint64_t end = 0;
};

struct GlyphPacket {
    std::uint32_t packet = 0;
    std::uint8_t font = 0;
};

// What one in-between walked.
struct InBetweenChains {
    std::vector<ChainPacket> items;
    std::vector<std::uint32_t> words;
    std::vector<gpu::WordCompanion> companions;
    std::array<std::int32_t, 4> insets{};
    std::vector<std::uint32_t> uiPackets;  // sorted
    std::vector<GlyphPacket> glyphPackets;  // sorted by packet
    std::uint64_t sectionItems = 0;  // the items of the section's own chain, the first walked
    std::vector<RelinkedChain> relinked;
};

// The interval a replay pass made.
struct ReplayInterval {
    std::int32_t count = 0;  // fields, 2 to 4 when replayed
    bool passRan = false;
    std::vector<InBetweenChains> chains;  // in-between i at i - 1
    ClutCycleCapture clutCapture;
    bool ready = false;  // every in-between was made
    std::optional<std::uint32_t> fieldStamp;
};

// A ring entry: the interval filed under the committed record that ended it.
struct CommittedInterval {
    std::optional<std::uint64_t> sequence;
    std::optional<std::uint64_t> from;  // the drawing record committed before it
    std::int32_t count = 0;  // 0: the interval was not made
    bool passRan = false;
    std::vector<InBetweenChains> chains;
    ClutCycleCapture clutCapture;
};

}  // namespace psx::game
