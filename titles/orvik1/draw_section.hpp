#pragma once
// The first title's draw section: what its frame driver asks before each draw (the key of the
// scene the draw shows, and whether the draw may be replayed for in-between frames) and the
// replay itself. The section's own replay comes with the first title's motion; until then no
// draw is replayed.

#include <cstdint>

#include "titles/render/replay/replay_section.hpp"

namespace psx {
class Core;
}

namespace orvik1 {

class DrawSection : public psx::game::ReplaySection {
public:
    virtual std::uint32_t sceneKey(psx::Core& core) const = 0;
    virtual bool canReplay(psx::Core& core) const = 0;
};

class NoDrawSection final : public DrawSection {
public:
    std::uint32_t sceneKey(psx::Core&) const override { return 0; }
    bool canReplay(psx::Core&) const override { return false; }
    std::uint64_t replay(psx::Core&, psx::game::GuestRedraw&) override { return 0; }
    bool isOutside(std::uint32_t) const override { return true; }
};

}  // namespace orvik1
