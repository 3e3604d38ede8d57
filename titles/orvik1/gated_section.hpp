#pragma once
// The first title's draw section as its frame driver sees it: after the frame's logic the driver
// asks whether the game state may be replayed for in-between frames and which stretch of play the
// frame belongs to; a new stretch breaks the motion's continuity.

#include <cstdint>

#include "titles/render/replay/replay_section.hpp"

namespace psx {
class Core;
}

namespace orvik1 {

class GatedSection : public psx::game::ReplaySection {
public:
    virtual bool canReplay(psx::Core& core) const = 0;
    virtual std::uint32_t continuityKey(psx::Core& core) const = 0;
};

}  // namespace orvik1
