/*
 * Moves a packed animation position part of the way between two real frames. animationContinues
 * tells whether the new position can be reached by playing the old one on, advanceAnimation walks
 * along that path, and blendAnimation mixes old's frame with new's without needing one. The two
 * that compute a position read the step through stepOf and stepsOf and write it back with
 * withStep, which hide the two progress layouts chosen by n.
 */
#include "titles/render/motion/animation_steps.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace psx::game {

namespace {

struct Frames {
    std::uint32_t animation, nextAnimation, frame, nextFrame;

    explicit Frames(std::uint32_t word)
        : animation(word & 0xFF), nextAnimation((word >> 8) & 0xFF), frame((word >> 16) & 0xFF), nextFrame(word >> 24) {}
};

std::uint32_t packFrames(std::uint32_t animation, std::uint32_t nextAnimation, std::uint32_t frame,
                         std::uint32_t nextFrame) {
    return (animation & 0xFF) | (nextAnimation & 0xFF) << 8 | (frame & 0xFF) << 16 | (nextFrame & 0xFF) << 24;
}

bool loops(const AnimationLoop& loop) { return loop.looping == 1; }

std::uint32_t stepOf(std::uint8_t progress, std::uint32_t n) { return n > 0 ? progress : progress & 0xF; }

// Never returns 0, so callers may divide by it: a packed count lies between 2 and 16. With n 0,
// progress 0x72 is step 2 of 8.
std::uint32_t stepsOf(std::uint8_t progress, std::uint32_t n) {
    if (n > 0) return n;
    const std::uint32_t high = progress >> 4;
    return high == 0 ? 16 : high + 1;
}

std::uint8_t withStep(std::uint8_t progress, std::uint32_t step, std::uint32_t n) {
    return static_cast<std::uint8_t>(n > 0 ? step : (progress & 0xF0) | (step & 0xF));
}

bool notBehind(AnimationStep oldStep, AnimationStep newStep, std::uint32_t n) {
    if (n > 0) return newStep.progress >= oldStep.progress;
    // A high nibble of 0 and one of 15 both mean 16 steps, so they compare as equal here; steps of
    // different counts are not compared and answer false.
    const auto high = [](std::uint8_t p) { return (p >> 4) == 0 ? 15u : static_cast<std::uint32_t>(p >> 4); };
    return high(oldStep.progress) == high(newStep.progress) && (newStep.progress & 0xF) >= (oldStep.progress & 0xF);
}

bool sameFrame(AnimationStep oldStep, AnimationStep newStep, std::uint32_t n) {
    return oldStep.frames == newStep.frames && notBehind(oldStep, newStep, n);
}

// Whether new's frame follows old's next frame within old's animation (the frame after old's
// frame, wrapping in a looping animation).
bool playsOn(const Frames& o, const Frames& w, const AnimationLoop& loop) {
    std::uint32_t s = o.frame + 1;
    if (!loops(loop)) return o.nextFrame == s && w.frame >= o.nextFrame;
    if (s >= loop.end) s = loop.first;
    return o.nextFrame == s && o.nextFrame >= loop.first && o.nextFrame < loop.end && loop.first <= w.frame &&
           w.frame < loop.end;
}

// Frames from old's next frame to new's, when new is reached by playing on.
std::optional<std::int64_t> framesAhead(const Frames& o, const Frames& w, const AnimationLoop& loop) {
    if (w.animation != o.nextAnimation) return std::nullopt;
    if (w.frame == o.nextFrame) return 0;
    if (w.animation != o.animation || !playsOn(o, w, loop)) return std::nullopt;
    std::int64_t ahead = std::int64_t{w.frame} - o.nextFrame;
    // New's number is lower only because the loop wrapped. With first 2 and end 6, going from next
    // frame 5 to frame 3 gives -2 + 4 = 2 frames, by way of 2.
    if (loops(loop) && w.frame < o.nextFrame) ahead += std::int64_t{loop.end} - loop.first;
    return ahead;
}

std::uint32_t advancedFrames(const Frames& o, std::int64_t k, const AnimationLoop& loop) {
    std::uint32_t g = o.frame;
    for (std::int64_t i = 0; i < k; ++i) {
        ++g;
        if (loops(loop) && g >= loop.end) g = loop.first;
    }
    const std::uint32_t next = loops(loop) && g + 1 >= loop.end ? loop.first : g + 1;
    return packFrames(o.animation, o.animation, g, next);
}

}  // namespace

bool animationContinues(AnimationStep oldStep, AnimationStep newStep, std::uint32_t n, AnimationLoop loop) {
    if (sameFrame(oldStep, newStep, n)) return true;
    const Frames o(oldStep.frames), w(newStep.frames);
    if (w.animation != o.nextAnimation) return false;
    if (w.frame == o.nextFrame) return true;
    if (w.animation != o.animation) return false;
    return playsOn(o, w, loop);
}

AnimationStep advanceAnimation(AnimationStep oldStep, AnimationStep newStep, float t, std::uint32_t n,
                               AnimationLoop loop) {
    const Frames o(oldStep.frames), w(newStep.frames);
    std::optional<std::int64_t> ahead = framesAhead(o, w, loop);
    // Within one frame, -1 cancels the 1 added below for reaching old's next frame, which leaves
    // just the difference of the two fractions.
    if (sameFrame(oldStep, newStep, n)) ahead = -1;
    if (!ahead) return newStep;
    const std::int64_t L = *ahead;
    const double oldFrac = double(stepOf(oldStep.progress, n)) / stepsOf(oldStep.progress, n);
    const double newFrac = double(stepOf(newStep.progress, n)) / stepsOf(newStep.progress, n);
    // Measured in frames from the start of old's frame. With n 4, old at step 2, new at step 1 of
    // old's next frame (L is 0) and t 0.5, it is 0.5 + 0.5 * (1.25 - 0.5) = 0.875.
    const double position = oldFrac + static_cast<double>(t) * ((double(L) + 1 + newFrac) - oldFrac);
    const auto W = static_cast<std::int64_t>(std::floor(std::max(position, 0.0)));
    AnimationStep base = oldStep;
    std::int64_t D = 0;
    if (W > 0) {
        D = W;
        base = {W <= L ? advancedFrames(o, W, loop) : newStep.frames, newStep.progress};
    }
    const std::uint32_t S = stepsOf(base.progress, n);
    const auto step = static_cast<std::uint32_t>(std::lround(S * std::max(position - double(D), 0.0)));
    if (step < S) return {base.frames, withStep(base.progress, step, n)};
    // Already inside new's own frame, rounding up to a full frame would overshoot new, so the last
    // step is held.
    if (W > 0 && W > L)
        return {newStep.frames, withStep(newStep.progress, stepsOf(newStep.progress, n) - 1, n)};
    // Elsewhere rounding up carries into step 0 of the following frame: 0.875 of 4 steps is 3.5,
    // which lround makes 4, so the result is new's frame at step 0.
    const std::uint32_t frames = W + 1 <= L ? advancedFrames(o, W + 1, loop) : newStep.frames;
    return {frames, withStep(newStep.progress, 0, n)};
}

// The fraction runs from old's own value towards 1 as t grows, counted in new's steps: from step 2
// of 8 at t 0.5 it is 0.25 + 0.5 * 0.75 = 0.625, which is step 5.
AnimationStep blendAnimation(AnimationStep oldStep, AnimationStep newStep, float t, std::uint32_t n) {
    if (t >= 1) return newStep;
    const double f = double(stepOf(oldStep.progress, n)) / stepsOf(oldStep.progress, n);
    const double g = f + static_cast<double>(t) * (1 - f);
    const std::uint32_t newSteps = stepsOf(newStep.progress, n);
    const auto rounded = static_cast<std::uint32_t>(std::lround(newSteps * std::max(g, 0.0)));
    const std::uint32_t step = std::min(rounded, newSteps - 1);
    const Frames o(oldStep.frames), w(newStep.frames);
    // The target is whichever of new's two frames it is nearer to; exactly half way counts as the
    // next one.
    const bool early = double(stepOf(newStep.progress, n)) / newSteps < 0.5;
    const std::uint32_t targetAnimation = early ? w.animation : w.nextAnimation;
    const std::uint32_t targetFrame = early ? w.frame : w.nextFrame;
    return {packFrames(o.animation, targetAnimation, o.frame, targetFrame), withStep(newStep.progress, step, n)};
}

}  // namespace psx::game
