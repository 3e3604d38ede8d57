#pragma once
// Orvik Ascent plays some transitions over many frames without letting the player skip them: the
// tally after a level, the music fade while loading, the glide back home, the title screen's
// fly-by and intro card, the balloonist's cruise. Before every logic update the frame driver lets
// this service end the running one, when Start or Cross was pressed, the way its own last frame
// would end it.

#include <cstdint>

namespace psx {
class Core;
}

namespace psx::game {
class FieldClock;
}

namespace orvik1 {

class TransitionSkips {
public:
    explicit TransitionSkips(psx::game::FieldClock& clock);

    // Once per logic update, before the game's update.
    void service(psx::Core& core);
    // A press kept for a transition that was not yet skippable is dropped (a state was loaded).
    void clearLatches();
    // Skips made so far; never reset.
    std::uint32_t count() const { return count_; }

private:
    psx::game::FieldClock& clock_;
    std::uint32_t count_ = 0;
    bool flybyLatch_ = false;
    bool cruiseLatch_ = false;
};

}  // namespace orvik1
