#pragma once
// Runs one title's game loop on one machine: once per product frame the shell calls `step`, which
// runs the game's own code as guest calls until exactly one picture has been presented. The same
// object carries the title's native state in save states: the save-state image sees it as its
// native state port.

#include <cstdint>

#include "state/native_state_port.hpp"

namespace psx {
class Core;
}

namespace psx::game {

class FrameDriver : public state::NativeStatePort {
public:
    ~FrameDriver() override = default;
    // The presentation fence must advance exactly once during the call.
    virtual void step(Core& core, std::uint32_t frame) = 0;
    // The title's boot sequence is over and gameplay frames run.
    virtual bool bootFinished() const = 0;
};

}  // namespace psx::game
