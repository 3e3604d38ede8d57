#pragma once
// The second and third titles' depth-bins natives: they wrap the game's routine that links the
// depth bins into the ordering table. Before it runs, every packet's bin is recorded and the
// session's packet layers are published; after it, the pending host packets go in after the node
// it answered.

#include <cstdint>
#include <span>

#include "titles/orvik/render/guest_depth_bins.hpp"
#include "titles/orvik/render/packet_layers.hpp"

namespace psx {
class Core;
}

namespace orvik {

struct DepthBinsFacts {
    std::uint32_t routine = 0;
    DepthBinCells cells;
    FullScreenUiTest fullScreenUi;
    // Calls from these return addresses hold the next publish and assign no bins.
    std::span<const std::uint32_t> holdingCallers;
};

void depthBinsNative(psx::Core& core, const DepthBinsFacts& facts);

}  // namespace orvik
