#pragma once
// An actor's animation position (animation, frame and sub-frame step) moved part of the way from
// one real frame's position to the next, as the games pack it.

#include <cstdint>

namespace psx::game {

// frames: byte 0 the animation, 1 the next animation, 2 the frame, 3 the next frame (the one
// being blended towards). progress: the sub-frame step; with a step count n of 0 its low nibble
// is the step and its high nibble h gives h + 1 steps per frame (0: 16 steps).
struct AnimationStep {
    std::uint32_t frames = 0;
    std::uint8_t progress = 0;
    bool operator==(const AnimationStep&) const = default;
};

// Playing on from the frame before end continues at first when looping is exactly 1.
struct AnimationLoop {
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    std::uint8_t looping = 0;
};

// Whether new lies ahead of old in the same animation, so that old plays on into it.
bool animationContinues(AnimationStep oldStep, AnimationStep newStep, std::uint32_t n, AnimationLoop loop);
// The position a fraction t of the way from old to new when new is reached by playing on; new
// itself when it is not.
AnimationStep advanceAnimation(AnimationStep oldStep, AnimationStep newStep, float t, std::uint32_t n,
                               AnimationLoop loop);
// For a new position of an unrelated animation: old's frame blended towards new's.
AnimationStep blendAnimation(AnimationStep oldStep, AnimationStep newStep, float t, std::uint32_t n);

}  // namespace psx::game
