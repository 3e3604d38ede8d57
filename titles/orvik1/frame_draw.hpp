#pragma once
// The frame's draw: the game's GamestateDraw as a resumable guest call. Each vertical blank it
// waits for is served by one display field that presents nothing, until the routine returns.

#include "machine/guest_call/guest_call.hpp"

namespace psx::game {
class FieldClock;
}

namespace orvik1 {

class FrameDraw {
public:
    // Starts the draw passes' frame. A refused turn, a refused field or a draw that does not return in 240 turns aborts.
    void run(psx::Core& core, psx::game::FieldClock& clock);
    const psx::GuestCall& call() const { return call_; }

private:
    psx::GuestCall call_;
};

}  // namespace orvik1
