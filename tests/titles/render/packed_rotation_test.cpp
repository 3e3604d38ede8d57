// Rotations of a packed GTE matrix by packed angles on the machine's GTE: which columns each kind
// rotates, the interpolated table entries, the two ways sine and cosine are handed on, and when
// the rotation register is loaded.

#include "titles/orvik/render/packed_rotation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "tests/titles/render/render_machine.hpp"

namespace {

using orvik::PackedMatrix;
using render_test::RenderMachine;

constexpr std::uint32_t kTable = 0x80110000;
constexpr PackedMatrix kIdentity{0x1000, 0, 0x1000, 0, 0x1000};

std::int32_t elementOf(const PackedMatrix& m, int index) {
    const std::uint32_t word = m[static_cast<std::size_t>(index / 2)];
    return static_cast<std::int16_t>(index % 2 == 0 ? word & 0xFFFF : word >> 16);
}

// The rotated matrix worked out apart from the GTE: M x V for each new column, shifted by 12.
std::array<std::int32_t, 3> times(const PackedMatrix& m, std::int32_t vx, std::int32_t vy, std::int32_t vz) {
    std::array<std::int32_t, 3> out{};
    for (int r = 0; r < 3; ++r) {
        const std::int64_t sum = std::int64_t{elementOf(m, 3 * r)} * vx + std::int64_t{elementOf(m, 3 * r + 1)} * vy +
                                 std::int64_t{elementOf(m, 3 * r + 2)} * vz;
        out[static_cast<std::size_t>(r)] =
            static_cast<std::int32_t>(std::clamp<std::int64_t>(sum >> 12, -32768, 32767));
    }
    return out;
}

std::array<std::uint32_t, 5> rotationRegister(RenderMachine& m) {
    std::array<std::uint32_t, 5> rt{};
    for (std::uint32_t i = 0; i < 5; ++i) rt[i] = m.gte().controlRegisters()[i];
    return rt;
}

TEST(PackedRotation, EachKindRotatesItsTwoColumns) {
    RenderMachine m;
    const PackedMatrix start{0x0F00'0FA0, 0x0050'FF80, 0xF010'0E00, 0x0100'FF00, 0x0C00};
    constexpr std::int32_t s = 1567, c = 3784;
    struct Case {
        std::uint32_t kind;
        std::array<int, 2> columns;
        std::array<std::array<std::int32_t, 3>, 2> vectors;
    };
    const Case cases[] = {
        {0, {0, 2}, {{{c, 0, s}, {-s, 0, c}}}},
        {1, {1, 2}, {{{0, c, s}, {0, -s, c}}}},
        {2, {0, 1}, {{{c, s, 0}, {-s, c, 0}}}},
    };
    for (const Case& k : cases) {
        PackedMatrix matrix = start;
        orvik::rotateAboutAxis(m.core, k.kind, s, c, matrix, false);
        for (int i = 0; i < 2; ++i) {
            const auto expected = times(start, k.vectors[i][0], k.vectors[i][1], k.vectors[i][2]);
            for (int r = 0; r < 3; ++r)
                EXPECT_EQ(elementOf(matrix, 3 * r + k.columns[i]), expected[r]) << "kind " << k.kind << " row " << r;
        }
        const int kept = 3 - k.columns[0] - k.columns[1];
        for (int r = 0; r < 3; ++r) EXPECT_EQ(elementOf(matrix, 3 * r + kept), elementOf(start, 3 * r + kept));
        EXPECT_EQ(rotationRegister(m), matrix) << "kind " << k.kind;
    }
}

TEST(PackedRotation, ThirdKindCanLeaveTheRotationRegister) {
    RenderMachine m;
    PackedMatrix matrix = kIdentity;
    orvik::rotateAboutAxis(m.core, 2, 1567, 3784, matrix, true);
    EXPECT_NE(matrix, kIdentity);
    EXPECT_EQ(rotationRegister(m), kIdentity);
    // Another kind only loads the matrix.
    EXPECT_EQ(orvik::rotateAboutAxis(m.core, 3, 1567, 3784, matrix, true), 0);
    EXPECT_EQ(rotationRegister(m), matrix);
}

TEST(PackedRotation, FractionFifteenAtTheLastStepReadsEntries256And320) {
    RenderMachine m;
    m.poke16(kTable + 2 * 255, 100);
    m.poke16(kTable + 2 * 256, 260);
    m.poke16(kTable + 2 * 319, 1000);
    m.poke16(kTable + 2 * 320, 2000);
    PackedMatrix matrix = kIdentity;
    const auto result = orvik1::rotateByPackedAngles(m.core, kTable, {0x0000FF, 0x00000F}, matrix, false, false);
    EXPECT_TRUE(result.applied);
    // A Z rotation of the identity puts the cosine in RT11 and the sine in RT21.
    EXPECT_EQ(elementOf(matrix, 0), 1000 + ((1000 * 15) >> 4));
    EXPECT_EQ(elementOf(matrix, 3), 100 + ((160 * 15) >> 4));
}

TEST(PackedRotation, ZeroAnglesTouchNothing) {
    RenderMachine m;
    m.gte().writeControl(0, 0x12345678);
    PackedMatrix matrix{1, 2, 3, 4, 5};
    const auto result = orvik1::rotateByPackedAngles(m.core, kTable, {0xFF000000, 0xFFF0F0F0}, matrix, false, true);
    EXPECT_FALSE(result.applied);
    EXPECT_EQ(matrix, (PackedMatrix{1, 2, 3, 4, 5}));
    EXPECT_EQ(m.gte().controlRegisters()[0], 0x12345678u);
}

TEST(PackedRotation, SignedFormCarriesANegativeCosineIntoTheHighHalf) {
    // Step 128 is half a turn: the cosine entry (128 + 64) is negative.
    RenderMachine m;
    m.poke16(kTable + 2 * 128, 0);
    m.poke16(kTable + 2 * 192, static_cast<std::uint16_t>(-4096));
    PackedMatrix unsignedForm = kIdentity, signedForm = kIdentity;
    orvik1::rotateByPackedAngles(m.core, kTable, {0x800000, 0}, unsignedForm, false, false);
    orvik::rotateByPackedAnglesSigned(m.core, kTable, {0x800000, 0}, signedForm);
    // Kind 0: VXY0 = C, so the signed form's VY0 is -1 and RT21 takes -1 x 4096 >> 12.
    EXPECT_EQ(elementOf(unsignedForm, 0), -4096);
    EXPECT_EQ(elementOf(unsignedForm, 3), 0);
    EXPECT_EQ(elementOf(signedForm, 0), -4096);
    EXPECT_EQ(elementOf(signedForm, 3), -1);
}

TEST(PackedRotation, FirstWordOptionReplacesRt12OfEachXRotation) {
    RenderMachine m;
    m.poke16(kTable + 2 * 16, 1567);
    m.poke16(kTable + 2 * 80, 3784);
    // RT13 = 1.0, so the X rotation moves the sine into RT12.
    const PackedMatrix start{0x1000, 0x1000, 0x1000, 0, 0x1000};
    PackedMatrix plain = start;
    orvik1::rotateByPackedAngles(m.core, kTable, {0x001000, 0}, plain, false, false);
    EXPECT_EQ(plain[0], 1567u << 16 | 0x1000);
    EXPECT_EQ(elementOf(plain, 4), 3784);
    // Only the X rotation (kind 1) runs; the low angle byte 0 makes the first word 0 + RT11.
    PackedMatrix optioned = start;
    orvik1::rotateByPackedAngles(m.core, kTable, {0x001000, 0}, optioned, false, true);
    EXPECT_EQ(optioned[0], 0x1000u);
    EXPECT_EQ(optioned[2], plain[2]);
}

TEST(PackedRotation, MirrorNegatesTheSecondColumnOnly) {
    PackedMatrix matrix{0x0002'0001, 0x0004'0003, 0x0006'0005, 0x0008'0007, 0x0009};
    orvik::mirrorMatrixY(matrix);
    EXPECT_EQ(matrix, (PackedMatrix{0xFFFE'0001, 0x0004'0003, 0x0006'FFFB, 0xFFF8'0007, 0x0009}));
}

}  // namespace
