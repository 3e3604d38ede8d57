#pragma once
// The first title's draw section as its frame driver asks it before each draw: the key of the
// scene the draw shows, and whether the draw may be replayed for in-between frames. The section
// comes with the in-between frames; until then no draw is replayed.

#include <cstdint>

namespace psx {
class Core;
}

namespace orvik1 {

class DrawSection {
public:
    virtual ~DrawSection() = default;
    virtual std::uint32_t sceneKey(psx::Core& core) const = 0;
    virtual bool canReplay(psx::Core& core) const = 0;
};

class NoDrawSection final : public DrawSection {
public:
    std::uint32_t sceneKey(psx::Core&) const override { return 0; }
    bool canReplay(psx::Core&) const override { return false; }
};

}  // namespace orvik1
