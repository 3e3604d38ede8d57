// Field interpolation by packing kind and the animation steps, with the worked numbers.

#include <gtest/gtest.h>

#include <cstdint>

#include "titles/render/motion/animation_steps.hpp"
#include "titles/render/motion/field_interpolation.hpp"

namespace {

using psx::game::AnimationLoop;
using psx::game::AnimationStep;
using psx::game::FieldKind;
using psx::game::interpolateField;

// Feeds packed words and animation positions through the interpolation functions and compares them
// with results worked out by hand. Field cases give an old word, a new word and a fraction, and
// the kind decides how the bits are split, rounded and wrapped. Animation cases pack two
// animations and two frames into one word beside a step, then either play on from old to new or
// blend towards something unrelated. Where playing on cannot reach the new position, that position
// is expected back unchanged.
std::uint8_t k(FieldKind kind) { return static_cast<std::uint8_t>(kind); }

TEST(FieldInterpolation, EachKindRoundsAndWrapsAsTheGamePacksIt) {
    struct Case {
        const char* name;
        // A raw byte rather than the enum, so that the undefined kind 200 can be passed as well.
        std::uint8_t kind;
        std::uint32_t oldWord, newWord;
        float t;
        std::uint32_t expected;
    };
    // Angles take the shorter way round and an exact half turn goes forwards. From 0xFFF to 0x001
    // is +2, so halfway is 0x1000: the 12-bit kinds carry past the turn, whereas the 8-bit kind
    // stays in its byte. Bits outside the interpolated parts come from the new word. The full
    // Int32 range has a difference of 2^32 - 1, too large for 32-bit signed arithmetic, and its
    // middle, -0.5, rounds to 0.
    const Case cases[] = {
        {"Int32 half to even", k(FieldKind::Int32), 0, 1, 0.5f, 0},
        {"Int32 half to even, odd", k(FieldKind::Int32), 1, 2, 0.5f, 2},
        {"Int32 negative", k(FieldKind::Int32), 0xFFFFFFF6, 10, 0.25f, 0xFFFFFFFB},
        {"Int32 negative half to even", k(FieldKind::Int32), 0xFFFFFFFD, 0xFFFFFFFE, 0.5f, 0xFFFFFFFE},
        {"Int32 negative half to even, odd", k(FieldKind::Int32), 0xFFFFFFFF, 0xFFFFFFFE, 0.5f, 0xFFFFFFFE},
        {"Int32 across the whole range", k(FieldKind::Int32), 0x80000000, 0x7FFFFFFF, 0.5f, 0},
        {"Int32 the far ends", k(FieldKind::Int32), 0x80000000, 0x7FFFFFFF, 1.0f, 0x7FFFFFFF},
        {"Int32Falling rising keeps new", k(FieldKind::Int32Falling), 10, 20, 0.25f, 20},
        {"Int32Falling falling", k(FieldKind::Int32Falling), 20, 10, 0.25f, 18},
        {"Int16Pair each half signed", k(FieldKind::Int16Pair), 0x0064FFF6, 0x00C8000A, 0.5f, 0x00960000},
        {"Int16Low keeps new high", k(FieldKind::Int16Low), 0x11110010, 0x22220020, 0.5f, 0x22220018},
        {"Angle12Low across the turn", k(FieldKind::Angle12Low), 0xAAAA0FFF, 0xBBBB0001, 0.5f, 0xBBBB1000},
        {"Angle12Low half turn forwards", k(FieldKind::Angle12Low), 0, 2048, 0.5f, 1024},
        {"Angle12Pair both halves", k(FieldKind::Angle12Pair), 0x00100FFF, 0x00300001, 0.5f, 0x00201000},
        {"Angle12Pair backwards", k(FieldKind::Angle12Pair), 0x00000010, 0x00000FF0, 0.5f, 0x00000000},
        {"Angle8Triple wraps in the byte", k(FieldKind::Angle8Triple), 0x770000FA, 0x88000004, 0.5f, 0x880000FF},
        {"Angle8Triple half turn forwards", k(FieldKind::Angle8Triple), 0, 0x00008000, 0.5f, 0x00004000},
        {"KeepNew", k(FieldKind::KeepNew), 1, 99, 0.5f, 99},
        {"undefined kind", 200, 1, 99, 0.5f, 99},
    };
    for (const Case& c : cases)
        EXPECT_EQ(interpolateField(c.kind, c.oldWord, c.newWord, c.t), c.expected) << c.name;
}

// Packs from the lowest byte up: animation, next animation, frame, next frame. Nothing is masked,
// so each argument must stay below 256; frames(3, 3, 8, 9) is 0x09080303.
constexpr std::uint32_t frames(std::uint32_t animation, std::uint32_t next, std::uint32_t frame, std::uint32_t nextFrame) {
    return animation | next << 8 | frame << 16 | nextFrame << 24;
}

TEST(AnimationSteps, ALoopingAnimationCountsTheWrapAsFramesAhead) {
    // With this loop frame 9 runs on to 0, so going from frame 8 to frame 1 is 3 frames ahead
    // instead of 7 back.
    const AnimationLoop loop{0, 10, 1};
    const AnimationStep oldStep{frames(3, 3, 8, 9), 0};
    const AnimationStep newStep{frames(3, 3, 1, 2), 0};
    EXPECT_TRUE(psx::game::animationContinues(oldStep, newStep, 16, loop));
    // L = 2: the position runs 0 -> 3 frames past frame 8, through 9 and the wrap to 0.
    EXPECT_EQ(psx::game::advanceAnimation(oldStep, newStep, 0.5f, 16, loop),
              (AnimationStep{frames(3, 3, 9, 0), 8}));
    // 0.9 of 3 frames is 2.7: two whole frames lead from 8 through 9 to 0, and the remaining 0.7
    // of 16 steps gives step 11.
    EXPECT_EQ(psx::game::advanceAnimation(oldStep, newStep, 0.9f, 16, loop),
              (AnimationStep{frames(3, 3, 0, 1), 11}));
    // Clearing the third loop value makes the same pair a step backwards, so the new position is
    // returned as it is.
    EXPECT_FALSE(psx::game::animationContinues(oldStep, newStep, 16, {0, 10, 0}))
        << "without looping frames only count upwards";
    EXPECT_EQ(psx::game::advanceAnimation(oldStep, newStep, 0.5f, 16, {0, 10, 0}), newStep);
}

TEST(AnimationSteps, WithinOneFrameTheStepIsInterpolated) {
    const AnimationStep oldStep{frames(1, 1, 4, 5), 2};
    const AnimationStep newStep{frames(1, 1, 4, 5), 10};
    // Halfway from step 2 to step 10 is 6; the frame word does not change.
    EXPECT_EQ(psx::game::advanceAnimation(oldStep, newStep, 0.5f, 16, {}), (AnimationStep{frames(1, 1, 4, 5), 6}));
    // Nibble mode: high nibble 7 gives 8 steps; the step lives in the low nibble.
    EXPECT_EQ(psx::game::advanceAnimation({frames(1, 1, 4, 5), 0x71}, {frames(1, 1, 4, 5), 0x75}, 0.5f, 0, {}),
              (AnimationStep{frames(1, 1, 4, 5), 0x73}));
    // Behind and not reachable by playing on: the new position stands.
    const AnimationStep behind{frames(1, 1, 4, 5), 1};
    EXPECT_EQ(psx::game::advanceAnimation(oldStep, behind, 0.5f, 16, {}), behind);
}

TEST(AnimationSteps, PlayingOnIntoTheNextFrameCrossesIt) {
    const AnimationStep oldStep{frames(2, 2, 4, 5), 8};
    const AnimationStep newStep{frames(2, 2, 5, 6), 8};
    // P = 0.5 + 0.5 * (1 + 0.5 - 0.5) = 1.0: frame 5 reached at step 0 of new's word.
    EXPECT_EQ(psx::game::advanceAnimation(oldStep, newStep, 0.5f, 16, {}), (AnimationStep{frames(2, 2, 5, 6), 0}));
    // 0.5 + 0.25 * 1 = 0.75 stays below 1, so the old frame pair is kept and the step is 0.75 * 16
    // = 12.
    EXPECT_EQ(psx::game::advanceAnimation(oldStep, newStep, 0.25f, 16, {}),
              (AnimationStep{frames(2, 2, 4, 5), 12}));
}

TEST(AnimationSteps, BlendingTowardsAnUnrelatedAnimation) {
    const AnimationStep oldStep{frames(1, 1, 4, 5), 8};
    const AnimationStep newStep{frames(7, 8, 2, 3), 4};
    // At the end of the interval the new position comes back whole, with no trace of animation 1.
    EXPECT_EQ(psx::game::blendAnimation(oldStep, newStep, 1.0f, 16), newStep);
    // f = 0.5, g = 0.75, step 12; the new position is early in its frame: target animation 7, frame 2.
    EXPECT_EQ(psx::game::blendAnimation(oldStep, newStep, 0.5f, 16), (AnimationStep{frames(1, 7, 4, 2), 12}));
    // Step 12 of 16 is past the middle, so the target is the second pair, animation 8 and frame 3.
    // The blend reaches 0.5 + 0.5 * 0.99 = 0.995, or 15.92 steps, and must stay at 15 because 16
    // would lie outside the frame.
    EXPECT_EQ(psx::game::blendAnimation(oldStep, {frames(7, 8, 2, 3), 12}, 0.99f, 16),
              (AnimationStep{frames(1, 8, 4, 3), 15}))
        << "late in its frame: the next animation and frame, the step capped below the count";
}

}  // namespace
