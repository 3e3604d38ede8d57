/*
 * Loads registers by hand, runs one geometry command through execute and compares the result
 * registers, the flag word and, for projections, the float companions with values worked out
 * beforehand. The projection tests share a unit camera and the matrix-vector tests share a set of
 * distinguishable operands; the rest start from the plain fixture. Commands read and overwrite the
 * same register file, so a test that runs a second command has to reload whatever the first one
 * replaced, above all IR1 to IR3.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "gte_fixture.hpp"

namespace psx::gte::testing {
namespace {

constexpr std::uint32_t kRtps = 0x01, kRtpt = 0x30, kNclip = 0x06, kOp = 0x0C, kMvmva = 0x12, kSqr = 0x28;
constexpr std::uint32_t kAvsz3 = 0x2D, kAvsz4 = 0x2E;

// The last argument replaces the default kSf and is not added to it: passing 0 gives an unshifted
// result, and a caller that wants lm with the shift must pass both bits.
std::uint32_t mvmva(std::uint32_t matrix, std::uint32_t vector, std::uint32_t translation, std::uint32_t extra = kSf) {
    return kMvmva | matrix << 17 | vector << 15 | translation << 13 | extra;
}

// H = 0x1000, identity rotation, no translation, screen offset (160, 120): a vertex (x, y, 0x1000)
// lands at (160 + x, 120 + y) with q = 1.0.
class GteProjection : public GteFixture {
protected:
    // Offsets are 16.16 fixed point, hence the shifts by 16. With DQA (control 27) at 0 the depth
    // cue ignores the quotient and IR0 comes from DQB alone: 0x00800000 >> 12 = 0x800.
    void SetUp() override {
        GteFixture::SetUp();
        diagonal(0, 0x1000);
        control(24) = 160u << 16;
        control(25) = 120u << 16;
        control(26) = 0x1000;
        control(27) = 0;
        control(28) = 0x00800000;
    }
    // The cast to 16 bits restores the sign of a packed coordinate, so 0xFC00 reads as -1024.
    std::int32_t sx(std::uint32_t n) { return static_cast<std::int16_t>(data(n) & 0xFFFF); }
    std::int32_t sy(std::uint32_t n) { return static_cast<std::int16_t>(data(n) >> 16); }
};

TEST_F(GteProjection, UnitQuotientPlacesTheVertexAtItsOffsetPosition) {
    vertex(0, 100, -20, 0x1000);
    execute(kRtps | kSf);
    EXPECT_EQ(data(19), 0x1000u) << "SZ3";
    EXPECT_EQ(sx(14), 260);
    EXPECT_EQ(sy(14), 100);
    EXPECT_EQ(data(15), data(14));
    EXPECT_EQ(flag(), 0u);
    EXPECT_EQ(context.precise[2].x, 260.0f);
    EXPECT_EQ(context.precise[2].y, 100.0f);
    EXPECT_EQ(context.precise[2].depth, 4096.0f);
    EXPECT_EQ(irValue(0), 0x800) << "DQB >> 12 with DQA 0";
    EXPECT_EQ(macValue(0), 0x00800000);
}

TEST_F(GteProjection, DepthCueScalesTheQuotient) {
    // The quotient is 0x10000, so MAC0 = -0x8000 * 0x10000 + 0x01000000 = -0x7F000000. That still
    // fits 32 bits, so the only flag is the one for IR0.
    control(27) = 0xFFFF8000;  // DQA -0x8000
    control(28) = 0x01000000;
    vertex(0, 0, 0, 0x1000);
    execute(kRtps | kSf);
    EXPECT_EQ(macValue(0), -0x7F000000);
    EXPECT_EQ(irValue(0), 0) << "negative depth cue saturates at 0";
    EXPECT_EQ(flag(), 1u << 12) << "IR0 saturation is not an error source";
}

TEST_F(GteProjection, DepthCueLimitsIr0ToZeroThrough0x1000) {
    // DQA 0: MAC0 = DQB, IR0 = DQB >> 12 limited to 0..0x1000.
    struct Case {
        std::uint32_t dqb;
        std::int32_t ir0;
        bool flagged;
    };
    // The limit applies after the shift: 0x01000FFF >> 12 is exactly 0x1000 and passes, 0x01001000
    // >> 12 is 0x1001 and is flagged. 0xFFFFFFFF is -1, stays -1 after the shift and is limited to
    // 0.
    const Case cases[] = {
        {0x00FFF000, 0xFFF, false}, {0x01000000, 0x1000, false}, {0x01000FFF, 0x1000, false},
        {0x01001000, 0x1000, true}, {0x7FFFFFFF, 0x1000, true},  {0xFFFFFFFF, 0, true},
    };
    vertex(0, 0, 0, 0x1000);
    for (const Case& c : cases) {
        control(28) = c.dqb;
        execute(kRtps | kSf);
        EXPECT_EQ(irValue(0), c.ir0) << std::hex << c.dqb;
        EXPECT_EQ(flag(), c.flagged ? 1u << 12 : 0u) << std::hex << c.dqb;
    }
}

TEST_F(GteProjection, ZeroDepthOverflowsTheDivision) {
    // With depth 0 the quotient stops at 0x1FFFF, just under 2.0, so x = 100 lands at 160 + 199 =
    // 359.
    vertex(0, 100, 0, 0);
    execute(kRtps | kSf);
    EXPECT_EQ(flag(), (1u << 31) | (1u << 17));
    EXPECT_EQ(sx(14), 160 + ((100 * 0x1FFFF) >> 16));
    // Only NaN differs from itself, so this fails if the companion was divided by zero.
    EXPECT_TRUE(context.precise[2].x == context.precise[2].x) << "the companion is a number";
}

TEST_F(GteProjection, NoPlaneAndNoDepthStillGiveAFiniteCompanion) {
    // With H and the depth both 0 there is no ratio to form in floats, so the companion falls back
    // on the integer quotient 0x1FFFF / 65536.
    control(26) = 0;
    vertex(0, 100, 0, 0);
    execute(kRtps | kSf);
    EXPECT_FLOAT_EQ(context.precise[2].x, 160.0f + 100.0f * 0x1FFFF / 65536.0f);
    EXPECT_EQ(context.precise[2].depth, 0.0f);
}

TEST_F(GteProjection, FarRightVertexSaturatesSx2AndItsCompanion) {
    // 160 + 2000 = 2160 is cut to 1023, and further down 120 - 3000 = -2880 is cut to -1024. The
    // second flag word holds only the Y bit and the error bit, which shows that each command
    // starts with clear flags.
    vertex(0, 2000, 0, 0x1000);
    execute(kRtps | kSf);
    EXPECT_EQ(sx(14), 1023);
    EXPECT_EQ(flag(), (1u << 31) | (1u << 14));
    EXPECT_EQ(context.precise[2].x, 1023.0f);
    vertex(0, 0, -3000, 0x1000);
    execute(kRtps | kSf);
    EXPECT_EQ(sy(14), -1024);
    EXPECT_EQ(flag(), (1u << 31) | (1u << 13));
    EXPECT_EQ(context.precise[2].y, -1024.0f);
}

TEST_F(GteProjection, Ir3FlagFollowsTheDepthNotTheClampedMac3) {
    vertex(0, 0, 0, 0x1000);
    execute(kRtps);  // no shift: MAC3 = 0x1000000 clamps IR3 silently
    EXPECT_EQ(irValue(3), 0x7FFF);
    EXPECT_EQ(flag() & (1u << 22), 0u);
    EXPECT_EQ(data(19), 0x1000u);

    // Now the depth itself is too large: 0x7FFF * 0x7FFF >> 12 = 0x3FFF0, plus 0x4000 gives
    // 0x43FF0. That exceeds both the signed 16-bit range of IR3 and the unsigned one of SZ3, so
    // both flags appear.
    diagonal(0, 0x7FFF);
    vector(5, 0, 0, 0x4000);
    vertex(0, 0, 0, 0x7FFF);
    execute(kRtps | kSf);
    EXPECT_EQ(irValue(3), 0x7FFF);
    EXPECT_NE(flag() & (1u << 22), 0u) << "depth >> 12 is outside signed 16 bits";
    EXPECT_EQ(data(19), 0xFFFFu);
    EXPECT_NE(flag() & (1u << 18), 0u);
}

TEST_F(GteProjection, NegativeDepthSaturatesSz3AtZero) {
    // The depth is limited to 0 before the division, so a vertex behind the camera also raises the
    // division overflow in bit 17.
    vertex(0, 0, 0, -0x1000);
    execute(kRtps | kSf | kLm);
    EXPECT_EQ(data(19), 0u);
    EXPECT_EQ(irValue(3), 0) << "lm stops IR3 at 0";
    EXPECT_NE(flag() & (1u << 18), 0u);
    EXPECT_NE(flag() & (1u << 17), 0u);
}

TEST_F(GteProjection, RtptProjectsThreeVerticesInOrder) {
    // Three pushes move the old SZ3 down to SZ0, so this 7 must end up in register 16.
    data(19) = 7;
    vertex(0, 10, 1, 0x1000);
    vertex(1, 20, 2, 0x1000);
    // At twice the depth the quotient is 0x8000, or 0.5: x = 160 + 15 and y = 120 + 1.5, which the
    // integer result floors to 121.
    vertex(2, 30, 3, 0x2000);
    // A DQA other than 0 makes the depth cue depend on the quotient: the last one, 0x8000, gives
    // 0x00800000 + 0x00800000, while either earlier one would give 0x01800000.
    control(27) = 0x100;
    execute(kRtpt | kSf);
    EXPECT_EQ(sx(12), 170);
    EXPECT_EQ(sx(13), 180);
    EXPECT_EQ(sx(14), 160 + 15);
    EXPECT_EQ(sy(14), 121);
    EXPECT_FLOAT_EQ(context.precise[0].x, 170.0f);
    EXPECT_FLOAT_EQ(context.precise[1].x, 180.0f);
    EXPECT_FLOAT_EQ(context.precise[2].x, 175.0f);
    EXPECT_FLOAT_EQ(context.precise[2].y, 121.5f) << "the companion keeps the half pixel";
    EXPECT_EQ(context.precise[2].depth, 8192.0f);
    EXPECT_EQ(data(16), 7u) << "SZ0 took the old SZ3";
    EXPECT_EQ(data(17), 0x1000u);
    EXPECT_EQ(data(19), 0x2000u);
    EXPECT_EQ(macValue(0), 0x00800000 + 0x100 * 0x8000) << "depth cue once, with the last quotient";
}

TEST_F(GteFixture, NclipGivesTwiceTheSignedArea) {
    data(12) = pack(0, 0);
    data(13) = pack(10, 0);
    data(14) = pack(0, 10);
    execute(kNclip);
    EXPECT_EQ(macValue(0), 100);
    EXPECT_EQ(flag(), 0u);
    // Swapping the last two points reverses the winding, and with it the sign.
    data(13) = pack(0, 10);
    data(14) = pack(10, 0);
    execute(kNclip);
    EXPECT_EQ(macValue(0), -100);
}

TEST_F(GteFixture, NclipOutsideThirtyTwoBitsFlagsAndKeepsTheLowWord) {
    // The product is -65535 * 65535 = -0xFFFE0001, below the signed 32-bit range. Its low word is
    // 0x0001FFFF, and bit 15 marks the underflow of MAC0.
    data(12) = pack(32767, -32768);
    data(13) = pack(-32768, 32767);
    data(14) = pack(32767, 32767);
    execute(kNclip);
    EXPECT_EQ(data(24), 0x0001FFFFu);
    EXPECT_EQ(flag(), (1u << 31) | (1u << 15));
}

TEST_F(GteFixture, AverageDepthsScaleTheDepthFifo) {
    data(16) = 0;
    data(17) = 100;
    data(18) = 200;
    data(19) = 300;
    // 0x555 is just under a third of 0x1000, so 0x555 * 600 >> 12 gives 199 and not 200. The
    // four-depth scale 0x400 is an exact quarter and gives 150.
    control(29) = 0x555;
    control(30) = 0x400;
    execute(kAvsz3);
    EXPECT_EQ(macValue(0), 0x555 * 600);
    EXPECT_EQ(data(7), 199u);
    execute(kAvsz4);
    EXPECT_EQ(data(7), 150u);
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteFixture, AverageDepthSaturatesOtz) {
    struct Case {
        std::uint32_t zsf3, sz;
        std::uint32_t otz, flagWord;
    };
    // The scale is read as signed, so 0xFFFF is -1 and the average -300 >> 12 is limited to 0. In
    // the second row 0x2000 * 0x18000 >> 12 = 0x30000 exceeds 16 bits while MAC0 still fits; in
    // the third MAC0 overflows as well.
    const Case cases[] = {
        {0xFFFF, 100, 0, (1u << 31) | (1u << 18)},        // negative scale
        {0x2000, 0x8000, 0xFFFF, (1u << 31) | (1u << 18)},  // above 16 bits
        {0x7FFF, 0xFFFF, 0xFFFF, (1u << 31) | (1u << 18) | (1u << 16)},  // MAC0 above 32 bits
    };
    for (const Case& c : cases) {
        control(29) = c.zsf3;
        data(17) = data(18) = data(19) = c.sz;
        execute(kAvsz3);
        EXPECT_EQ(data(7), c.otz) << std::hex << c.zsf3;
        EXPECT_EQ(flag(), c.flagWord) << std::hex << c.zsf3;
    }
}

TEST_F(GteFixture, OuterProductOfTheDiagonalAndIr) {
    // With a diagonal of 1.0 each row is a difference of two IR values: 0x300 - 0x200, 0x100 -
    // 0x300, 0x200 - 0x100.
    diagonal(0, 0x1000);
    ir(0, 0x100, 0x200, 0x300);
    execute(kOp | kSf);
    EXPECT_EQ(macValue(1), 0x100);
    EXPECT_EQ(macValue(2), -0x200);
    EXPECT_EQ(macValue(3), 0x100);
    EXPECT_EQ(irValue(2), -0x200);
    // The first command replaced IR1 to IR3 with its result, so the operands are loaded again.
    ir(0, 0x100, 0x200, 0x300);
    execute(kOp | kSf | kLm);
    EXPECT_EQ(irValue(2), 0);
    EXPECT_EQ(flag(), (1u << 31) | (1u << 23));
}

TEST_F(GteFixture, OuterProductTakesEachDiagonalElementFromItsPlace) {
    // The diagonal reads as 1, 2, 3 after the shift, so each factor is recognisable. A 7 picked up
    // from elsewhere would all but vanish in the shift and miss the expected multiple.
    matrix(0, {0x1000, 7, 7, 7, 0x2000, 7, 7, 7, 0x3000});
    ir(0, 0x100, 0x100, 0x100);
    execute(kOp | kSf);
    EXPECT_EQ(macValue(1), 2 * 0x100 - 3 * 0x100);
    EXPECT_EQ(macValue(2), 3 * 0x100 - 0x100);
    EXPECT_EQ(macValue(3), 0x100 - 2 * 0x100);
}

// A full matrix catches a transposed or mis-packed element in both matrix paths.
TEST_F(GteFixture, RotationUsesRowsOfThePackedMatrix) {
    matrix(0, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    vector(5, 1, 2, 3);
    vertex(0, 10, 100, 1000);
    // Row 0 is 1*10 + 2*100 + 3*1000 = 3210 plus the translation times 4096; a transposed matrix
    // would give 7410 in place of 3210.
    const std::int32_t expected[3] = {3210 + 4096, 6540 + 2 * 4096, 9870 + 3 * 4096};
    execute(mvmva(0, 0, 0, 0));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(macValue(i + 1), expected[i]) << "MVMVA row " << i;
    execute(kRtps);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(macValue(i + 1), expected[i]) << "RTPS row " << i;
    EXPECT_EQ(irValue(1), expected[0]);
    EXPECT_EQ(irValue(2), expected[1]);
    // The depth is shifted by 12 even without sf, so SZ3 is 22158 >> 12 = 5 while MAC3 keeps the
    // full sum.
    EXPECT_EQ(data(19), static_cast<std::uint32_t>(expected[2] >> 12));
}

TEST_F(GteFixture, SquareOfIrSaturatesAtTheTopOnly) {
    ir(0, 0x100, -0x200, 0x7FFF);
    execute(kSqr | kSf);
    EXPECT_EQ(macValue(1), 0x10);
    EXPECT_EQ(macValue(2), 0x40);
    EXPECT_EQ(macValue(3), 0x3FFF0);
    EXPECT_EQ(irValue(3), 0x7FFF);
    EXPECT_EQ(flag(), 1u << 22) << "IR3 saturation is not an error source";
    // Without the shift even 0x100 squared is 0x10000 and exceeds 0x7FFF. Unlike IR3 above, IR1
    // does set the error bit.
    ir(0, 0x100, 0, 0);
    execute(kSqr);
    EXPECT_EQ(irValue(1), 0x7FFF);
    EXPECT_EQ(flag(), (1u << 31) | (1u << 24));
}

// Each register matrix is a distinct multiple of the identity, each vector and translation
// distinct, so every selection shows in the result.
class GteMvmva : public GteFixture {
protected:
    void SetUp() override {
        GteFixture::SetUp();
        diagonal(0, 0x1000);
        diagonal(8, 0x2000);
        diagonal(16, 0x3000);
        vertex(0, 1, 2, 3);
        vertex(1, 10, 20, 30);
        vertex(2, 100, 200, 300);
        ir(0, 1000, 2000, 3000);
        vector(5, 1, 1, 1);
        vector(13, 2, 2, 2);
        vector(21, 5, 5, 5);
    }
};

TEST_F(GteMvmva, SelectsMatrixVectorAndTranslation) {
    const std::int32_t scale[3] = {1, 2, 3};
    const std::int32_t vectors[4][3] = {{1, 2, 3}, {10, 20, 30}, {100, 200, 300}, {1000, 2000, 3000}};
    const std::int32_t translation[4] = {1, 2, 0, 0};
    for (std::uint32_t m = 0; m < 3; ++m) {
        for (std::uint32_t v = 0; v < 4; ++v) {
            for (std::uint32_t t = 0; t < 4; ++t) {
                // Vector 3 is IR1 to IR3, which the previous command overwrote with its result.
                ir(0, 1000, 2000, 3000);
                execute(mvmva(m, v, t));
                for (int i = 0; i < 3; ++i) {
                    // The far colour and the first product are discarded: row 0 keeps nothing
                    // of a diagonal matrix.
                    const std::int32_t expected =
                        t == 2 && i == 0 ? 0 : translation[t] + scale[m] * vectors[v][i];
                    EXPECT_EQ(macValue(i + 1), expected) << "m " << m << " v " << v << " t " << t << " row " << i;
                    EXPECT_EQ(irValue(i + 1), expected);
                }
                EXPECT_EQ(flag(), 0u);
            }
        }
    }
}

TEST_F(GteMvmva, MatrixThreeIsBuiltFromRedR13R22AndIr0) {
    matrix(0, {0, 0, 7, 0, 9, 0, 0, 0, 0});
    // Row 0 is (-R * 16, R * 16, IR0) = (-32, 32, 5). Rows 1 and 2 repeat R13 = 7 and R22 = 9 in
    // all three columns, so each is multiplied by 1 + 2 + 3.
    data(6) = 2;  // R
    ir(5, 0, 0, 0);
    execute(mvmva(3, 0, 3, 0));
    EXPECT_EQ(macValue(1), -32 * 1 + 32 * 2 + 5 * 3);
    EXPECT_EQ(macValue(2), 7 * 6);
    EXPECT_EQ(macValue(3), 9 * 6);
}

TEST_F(GteMvmva, FarColourFlagsFromTheDiscardedFirstProduct) {
    // The discarded part is 0x10000 * 4096 >> 12 = 0x10000, too large for IR1. Its flag stays
    // although the result, built from the remaining products, is 0.
    vector(21, 0x10000, 0, 0);
    vertex(0, 0, 0, 0);
    execute(mvmva(0, 0, 2));
    EXPECT_EQ(macValue(1), 0);
    EXPECT_EQ(irValue(1), 0);
    EXPECT_EQ(flag(), (1u << 31) | (1u << 24));
}

TEST_F(GteMvmva, IrSaturatesWithAndWithoutLm) {
    struct Case {
        std::int32_t in;
        bool lm;
        std::int32_t out;
        bool flagged;
    };
    const Case cases[] = {
        {-100, false, -200, false}, {-100, true, 0, true},      {0x3FFF, false, 0x7FFE, false},
        {0x5000, false, 0x7FFF, true}, {0x5000, true, 0x7FFF, true}, {-0x5000, false, -0x8000, true},
        {-0x5000, true, 0, true},
    };
    for (const Case& c : cases) {
        ir(0, c.in, 0, 0);
        // Matrix 1 doubles, vector 3 is IR and translation 3 adds nothing, so MAC1 is 2 * in.
        // 0x3FFF gives 0x7FFE, which still fits; 0x5000 gives 0xA000, which does not.
        execute(mvmva(2 - 1, 3, 3, kSf | (c.lm ? kLm : 0)));
        EXPECT_EQ(macValue(1), 2 * c.in);
        EXPECT_EQ(irValue(1), c.out) << c.in << " lm " << c.lm;
        EXPECT_EQ((flag() >> 24) & 1, c.flagged ? 1u : 0u) << c.in << " lm " << c.lm;
    }
}

TEST_F(GteMvmva, MacBeyondFortyFourBitsFlagsAndWraps) {
    diagonal(0, 0x7FFF);
    vector(5, 0x7FFFFFFF, 0, 0);
    vertex(0, 0x7FFF, 0, 0);
    execute(mvmva(0, 0, 0, 0));
    // The translation alone gives 2^43 - 4096, and the product pushes the sum past 2^43. The wrap
    // takes off 2^44, a multiple of 2^32, so the low word in MAC1 is that of the true sum.
    const std::int64_t sum = 0x7FFFFFFFLL * 4096 + 0x7FFFLL * 0x7FFF;
    EXPECT_EQ(data(25), static_cast<std::uint32_t>(sum - (std::int64_t{1} << 44)));
    EXPECT_NE(flag() & (1u << 30), 0u);
    EXPECT_NE(flag() & (1u << 31), 0u);

    vector(5, static_cast<std::int32_t>(0x80000000), 0, 0);
    execute(mvmva(0, 0, 0, 0));
    EXPECT_EQ(flag() & (1u << 27), 0u) << "-2^43 itself is in range";
    // The product is now -0x7FFF, which takes the sum below -2^43 and raises the negative flag of
    // MAC1.
    vertex(0, -1, 0, 0);
    execute(mvmva(0, 0, 0, 0));
    EXPECT_NE(flag() & (1u << 27), 0u);
}

}  // namespace
}  // namespace psx::gte::testing
