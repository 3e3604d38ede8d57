#pragma once
// The parts of the boot-prefix frame driver that other pieces of the titles fill in, each behind
// a narrow face: the holds that Start or Cross shortens, the frame's scene sample and cut
// decision (the shared cut log), and the motion set the in-between replay interpolates, with a
// stand-in that moves nothing until the titles' motion is built.

#include <span>

#include "titles/orvik/holds/held_call.hpp"
#include "titles/render/motion/motion_records.hpp"

namespace psx {
class Core;
}  // namespace psx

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

// The motion records and sources of a title that its in-between frames interpolate; the set owns
// them for the life of its frame driver.
class MotionSet {
public:
    virtual ~MotionSet() = default;
    virtual std::span<const psx::game::MotionRecordKind> kinds() const = 0;
    virtual std::span<psx::game::MotionSource* const> sources() const = 0;
};

class NoMotionSet final : public MotionSet {
public:
    std::span<const psx::game::MotionRecordKind> kinds() const override { return {}; }
    std::span<psx::game::MotionSource* const> sources() const override { return {}; }
};

}  // namespace orvik

namespace orvik {

// The title's shoulder-camera and motion-address records, which the camera natives and the
// motion set read; their fields come with those.
struct ShoulderCameraFacts {};
struct MotionFacts {};

}  // namespace orvik
