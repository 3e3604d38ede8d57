// Rotation blocks blended as rotations move (slerp of the polar rotation, lerp of the stretch),
// the per-halfword fallback where the split fails, and model frames read from their streams.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/titles/render/redraw/redraw_machine.hpp"
#include "titles/render/rotation/model_frames.hpp"
#include "titles/render/rotation/rotation_blend.hpp"

namespace {

using psx::game::blendRotation;
using psx::game::ModelVertex;
using psx::game::RotationBlock;

constexpr std::uint32_t pack(std::int16_t low, std::int16_t high) {
    return static_cast<std::uint16_t>(low) | static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16;
}

// Row-major elements; the spare halfword above m33.
constexpr RotationBlock block(std::int16_t m11, std::int16_t m12, std::int16_t m13, std::int16_t m21, std::int16_t m22,
                              std::int16_t m23, std::int16_t m31, std::int16_t m32, std::int16_t m33,
                              std::int16_t spare = 0) {
    return {pack(m11, m12), pack(m13, m21), pack(m22, m23), pack(m31, m32), pack(m33, spare)};
}

constexpr RotationBlock kIdentity = block(4096, 0, 0, 0, 4096, 0, 0, 0, 4096);
constexpr RotationBlock kQuarterTurnZ = block(0, -4096, 0, 4096, 0, 0, 0, 0, 4096);

TEST(RotationBlend, AQuarterTurnBlendedWithTheIdentityIsTheEighthTurn) {
    EXPECT_EQ(blendRotation(kIdentity, kQuarterTurnZ, 0.5f), block(2896, -2896, 0, 2896, 2896, 0, 0, 0, 4096))
        << "cos 45 degrees, not the mean 2048";
    EXPECT_EQ(blendRotation(kIdentity, kQuarterTurnZ, 0.0f), kIdentity);
    EXPECT_EQ(blendRotation(kIdentity, kQuarterTurnZ, 1.0f), kQuarterTurnZ);
    const RotationBlock spare = block(1, 2, 3, 4, 5, 6, 7, 8, 9, 77);
    EXPECT_EQ(blendRotation(spare, spare, 0.5f), spare) << "equal blocks keep the spare halfword too";
}

TEST(RotationBlend, ARotationWithAStretchKeepsTheStretchLerped) {
    // Twice as long along x: the eighth turn of the rotation, the stretch 1.5 at t = 0.5.
    const RotationBlock stretched = block(0, -4096, 0, 8192, 0, 0, 0, 0, 4096);
    EXPECT_EQ(blendRotation(kIdentity, stretched, 0.5f), block(4344, -2896, 0, 4344, 2896, 0, 0, 0, 4096));
}

TEST(RotationBlend, WhereTheSplitFailsEachHalfwordIsLerped) {
    struct Case {
        const char* name;
        RotationBlock from, to, expected;
    };
    const Case cases[] = {
        {"singular", block(4096, 0, 0, 0, 4096, 0, 0, 0, 0, 2), block(4096, 0, 0, 0, 4096, 0, 0, 0, 4096, 4),
         block(4096, 0, 0, 0, 4096, 0, 0, 0, 2048, 3)},
        {"a reflection against a rotation", block(-4096, 0, 0, 0, 4096, 0, 0, 0, 4096), kIdentity,
         block(0, 0, 0, 0, 4096, 0, 0, 0, 4096)},
    };
    for (const Case& c : cases) EXPECT_EQ(blendRotation(c.from, c.to, 0.5f), c.expected) << c.name;
}

TEST(RotationBlend, AMirroredPairIsStillBlendedAsARotation) {
    const RotationBlock mirror = block(-4096, 0, 0, 0, 4096, 0, 0, 0, 4096);
    const RotationBlock mirroredTurn = block(0, -4096, 0, -4096, 0, 0, 0, 0, 4096);
    const RotationBlock out = blendRotation(mirror, mirroredTurn, 0.5f);
    const auto element = [&](int i) { return static_cast<std::int16_t>(out[i / 2] >> (16 * (i % 2))) / 4096.0; };
    for (int row = 0; row < 3; ++row) {
        const double length = std::hypot(element(3 * row), element(3 * row + 1), element(3 * row + 2));
        EXPECT_NEAR(length, 1.0, 1e-3) << "row " << row << ": a lerp would shrink the rows to 0.707";
    }
}

// Vertex stream of one frame header: stream at kStream, no base words (all zero).
constexpr std::uint32_t kDeltas = 0x80100000;
constexpr std::uint32_t kHeader = 0x80100100;
constexpr std::uint32_t kStream = 0x80100200;
constexpr std::uint32_t kBase = 0x80100300;
constexpr std::uint32_t kRecord = 0x80100400;

constexpr std::uint32_t delta(std::int32_t p, std::int32_t q, std::int32_t r2) {
    return static_cast<std::uint32_t>(p) << 21 | (static_cast<std::uint32_t>(q) & 0x7FF) << 10 |
           (static_cast<std::uint32_t>(r2) & 0x3FF);
}

struct ModelFrames : redraw_test::RedrawMachine {
    ModelFrames() {
        core.poke32(kHeader + 32, kStream);
        core.poke32(kHeader + 12, kBase);
        core.poke32(kDeltas + 0, 0);
        core.poke32(kDeltas + 8, delta(3, 5, 7));
        core.poke32(kDeltas + 16, delta(7, 9, 3));
        core.poke32(kBase, 0);
        core.poke32(kBase + 4, 1u << 21);
        core.poke8(kStream, 4);      // frame A: table + 8, then table + 0
        core.poke8(kStream + 1, 0);
        core.poke8(kStream + 2, 8);  // frame B: table + 16
    }
};

TEST_F(ModelFrames, ByteDeltasRunFromTheTableAndTheBaseWords) {
    EXPECT_EQ(psx::game::readModelFrame(core, kDeltas, kHeader, 0, 2),
              (std::vector<ModelVertex>{{3, -5, -14}, {4, -5, -14}}));
}

TEST_F(ModelFrames, AnAnimationRecordBlendsItsTwoFramesThroughTheGte) {
    core.poke32(kRecord + 4, kHeader);
    core.poke32(kRecord + 8, kHeader);
    core.poke32(kRecord + 12, 0);
    core.poke32(kRecord + 16, 1u << 16);  // frame B's bytes start one halfword further
    core.poke32(kRecord, 0);
    EXPECT_EQ(psx::game::readModelVertices(core, kDeltas, kRecord, 1), (std::vector<ModelVertex>{{-5, -14, 3}}))
        << "a zero blend byte lists frame A as (q, r, p)";
    gte().writeData(8, 0x123);
    core.poke32(kRecord, 0x80 << 8);  // 0x800: halfway
    EXPECT_EQ(psx::game::readModelVertices(core, kDeltas, kRecord, 1), (std::vector<ModelVertex>{{-7, -10, 5}}));
    EXPECT_EQ(gte().readData(8), 0x123u) << "the GTE is put back";
}

// The frame headers of an animation record are guest pointers: one that names no guest storage
// (a corrupt or stale record) must not end the process, neither outside a redraw nor inside one.
using ModelFramesDeathTest = ModelFrames;

TEST_F(ModelFramesDeathTest, AFrameHeaderOutsideGuestStorageDoesNotEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    core.poke32(kRecord, 0);
    core.poke32(kRecord + 4, 0x80800000);  // past RAM's mirrors: no guest storage
    core.poke32(kRecord + 12, 0);
    EXPECT_EXIT(
        {
            (void)psx::game::readModelVertices(core, kDeltas, kRecord, 1);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
