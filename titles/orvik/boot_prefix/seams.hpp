#pragma once
// The parts of the boot-prefix frame driver that other pieces of the titles fill in, each behind
// a narrow face: the holds that Start or Cross shortens, the frame's scene sample and cut
// decision (the shared cut log), and, each with a stand-in that does nothing until its piece is
// built, the draw section's replay check, the motion set and the in-between replay they feed.

#include <cstdint>
#include <string_view>

#include "titles/orvik/holds/held_call.hpp"

namespace psx {
class Core;
}  // namespace psx

namespace psx::game {
class InBetweenReplay;
}

namespace orvik {

// The game's fixed-length holds: the boot code's logo holds, the transitions before an update,
// and the fade-out loop's wait. Each is told whether Start or Cross went down since the last
// field that told one.
class HoldSkip {
public:
    virtual ~HoldSkip() = default;
    // After each field of the boot code.
    virtual void afterBootField(psx::Core& core, HeldCall& call, bool startOrCross) = 0;
    // Before each update of the main loop.
    virtual void beforeUpdate(psx::Core& core, bool startOrCross) = 0;
    // After the update returned: the active transition only covers a load, and the update runs
    // again without a draw.
    virtual bool onlyCoversLoad(psx::Core& core) const = 0;
    // At a field of the fade-out loop.
    virtual void atFadeWait(psx::Core& core, HeldCall& call, bool startOrCross) = 0;
    // After a state load: a press kept before it belongs to the machine the state replaced.
    virtual void forgetPresses() = 0;
};

// The frame's scene: sampled after each draw, then dumped and judged once per step; a frame whose
// scene jumped is a cut that no in-between bridges.
class SceneSample {
public:
    virtual ~SceneSample() = default;
    virtual void sampleAfterDraw(psx::Core& core) = 0;
    virtual void decideCut(psx::Core& core) = 0;
    virtual bool cut() const = 0;
    // After a state load: the next frame has no previous scene.
    virtual void forget() = 0;
};

// The title's draw section as the driver asks it before a draw: the game state the draw works
// in, and why the draw may not be replayed for in-between frames (empty: it may).
class DrawSectionCheck {
public:
    virtual ~DrawSectionCheck() = default;
    virtual std::uint32_t gameState(psx::Core& core) const = 0;
    virtual std::string_view refusal(psx::Core& core) const = 0;
};

class NoDrawSection final : public DrawSectionCheck {
public:
    std::uint32_t gameState(psx::Core&) const override { return 0; }
    std::string_view refusal(psx::Core&) const override { return "the title's draw section is not built yet"; }
};

// The motion records and sources of a title that its in-between frames interpolate.
class MotionSet {
public:
    virtual ~MotionSet() = default;
    virtual void sample(psx::Core& core) = 0;
};

class NoMotionSet final : public MotionSet {
public:
    void sample(psx::Core&) override {}
};

// The in-between replay over the draw section and the motion set: stamped once per accepted
// draw, forgotten across every discontinuity.
class FrameReplay {
public:
    virtual ~FrameReplay() = default;
    virtual void replayInterval(psx::Core& core) = 0;
    virtual void reset() = 0;
    // What the presenter asks; null while there is none.
    virtual psx::game::InBetweenReplay* state() = 0;
};

class NoFrameReplay final : public FrameReplay {
public:
    void replayInterval(psx::Core&) override {}
    void reset() override {}
    psx::game::InBetweenReplay* state() override { return nullptr; }
};

}  // namespace orvik

namespace orvik {

// The title's shoulder-camera and motion-address records, which the camera natives and the
// motion set read; their fields come with those.
struct ShoulderCameraFacts {};
struct MotionFacts {};

}  // namespace orvik
