#pragma once
// A machine's warp service: the frame driver runs it before every frame's update, and a warp
// that must run a guest routine leaves the routine's entry and argument pending, which the
// driver calls before that frame's update.

#include <cstdint>

namespace psx {
class Core;
}

namespace orvik {

struct WarpEntryCall {
    bool pending = false;
    std::uint32_t entry = 0;
    std::uint32_t argument = 0;  // the routine's a0
};

class Warp {
public:
    virtual ~Warp() = default;
    virtual void update(psx::Core& core, std::uint64_t step) = 0;

    WarpEntryCall entryCall;
};

// The warp of a title whose warps are not built yet: it never asks for anything.
class IdleWarp final : public Warp {
public:
    void update(psx::Core&, std::uint64_t) override {}
};

}  // namespace orvik
