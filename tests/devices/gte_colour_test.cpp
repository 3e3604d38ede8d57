/*
 * Runs the GTE colour commands on hand-computed inputs. A test loads registers through the
 * fixture's helpers, executes a command number combined with its option bits, and reads the newest
 * colour from data register 22, with FLAG, MAC or IR where they matter. SetUp leaves simple
 * matrices and a known far colour, so expected values can be worked out by eye. Commands overwrite
 * IR and push the colour FIFO, which is why inputs are loaded again between executions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "gte_fixture.hpp"

namespace psx::gte::testing {
namespace {

constexpr std::uint32_t kDpcs = 0x10, kIntpl = 0x11, kNcds = 0x13, kCdp = 0x14, kNcdt = 0x16, kDcpl = 0x1A;
constexpr std::uint32_t kNccs = 0x1B, kCc = 0x1C, kNcs = 0x1E, kNct = 0x20, kDpct = 0x2A, kGpf = 0x3D;
constexpr std::uint32_t kGpl = 0x3E, kNcct = 0x3F;

// Red sits in the lowest byte and the code in the highest: rgb(0x10, 0x20, 0x30, 0x40) is
// 0x40302010. Nothing is masked, so an argument above 0xFF would spill into its neighbour.
std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t code) {
    return r | g << 8 | b << 16 | code << 24;
}

// Identity light and light-colour matrices, no background, far colour (0x800, 0x400, 0x200):
// a normal (0x1000, 0x800, 0) lights a full-grey surface to (0x80, 0x40, 0).
class GteColour : public GteFixture {
protected:
    void SetUp() override {
        GteFixture::SetUp();
        // Control registers 8 and 16 begin the light and light-colour matrices. 0x1000 is 1.0 in
        // their 4.12 format, so both pass their input through.
        diagonal(8, 0x1000);
        diagonal(16, 0x1000);
        // Colour bytes are these values divided by 16, so a full depth cue shows as (0x80, 0x40,
        // 0x20).
        vector(21, 0x800, 0x400, 0x200);
        // The code byte 0x2C is copied into the pushed colours, which is why it turns up in most
        // expectations below.
        data(6) = rgb(0x80, 0x80, 0x80, 0x2C);
    }
};

TEST_F(GteColour, DepthCueOfRgbcMovesTowardTheFarColourByIr0) {
    data(6) = rgb(0x10, 0x20, 0x30, 0x40);
    // IR0 is the blend factor with 0x1000 as 1.0: 0 keeps the colour, 0x1000 gives the far colour,
    // and 0x800 lands halfway, for red (0x10 + 0x80) / 2 = 0x48.
    const std::pair<std::int32_t, std::uint32_t> cases[] = {
        {0, rgb(0x10, 0x20, 0x30, 0x40)},
        {0x1000, rgb(0x80, 0x40, 0x20, 0x40)},
        {0x800, rgb((0x10 + 0x80) / 2, (0x20 + 0x40) / 2, (0x30 + 0x20) / 2, 0x40)},
    };
    for (const auto& [ir0, expected] : cases) {
        ir(ir0, 0, 0, 0);
        execute(kDpcs | kSf);
        EXPECT_EQ(data(22), expected) << ir0;
        EXPECT_EQ(flag(), 0u);
    }
}

TEST_F(GteColour, ColourSaturationIsNotAnError) {
    // With a full cue the result is the far colour itself: 0x2000 / 16 = 0x200 is cut to 0xFF and
    // -0x10 / 16 = -1 is raised to 0.
    vector(21, 0x2000, -0x10, 0x2000);
    data(6) = 0;
    ir(0x1000, 0, 0, 0);
    execute(kDpcs | kSf);
    EXPECT_EQ(data(22), rgb(0xFF, 0, 0xFF, 0));
    // One bit for each saturated channel; the summary bit 31 stays clear.
    EXPECT_EQ(flag(), (1u << 21) | (1u << 20) | (1u << 19));
}

TEST_F(GteColour, ColourFifoShiftsWithEachPush) {
    // Register 20 is the oldest entry and 22 the newest, so after one push the 1 is gone and 2 and
    // 3 have moved down.
    data(20) = 1;
    data(21) = 2;
    data(22) = 3;
    ir(0, 0, 0, 0);
    execute(kDpcs | kSf);
    EXPECT_EQ(data(20), 2u);
    EXPECT_EQ(data(21), 3u);
}

TEST_F(GteColour, DpctDepthCuesTheThreeFifoColours) {
    data(20) = rgb(1, 2, 3, 9);
    data(21) = rgb(4, 5, 6, 9);
    data(22) = rgb(7, 8, 9, 9);
    // IR0 of 0 leaves the colours as they are. Three pushes turn the whole FIFO over, so each
    // colour is back in its own register with just the code byte replaced.
    ir(0, 0, 0, 0);
    execute(kDpct | kSf);
    EXPECT_EQ(data(20), rgb(1, 2, 3, 0x2C)) << "the code byte comes from RGBC";
    EXPECT_EQ(data(21), rgb(4, 5, 6, 0x2C));
    EXPECT_EQ(data(22), rgb(7, 8, 9, 0x2C));
}

TEST_F(GteColour, IntplInterpolatesIrTowardTheFarColour) {
    ir(0, 0x100, 0x200, 0x300);
    execute(kIntpl | kSf);
    EXPECT_EQ(data(22), rgb(0x10, 0x20, 0x30, 0x2C));
    // The first command wrote its result to IR, so the inputs are loaded afresh along with the new
    // IR0.
    ir(0x1000, 0x100, 0x200, 0x300);
    execute(kIntpl | kSf);
    EXPECT_EQ(data(22), rgb(0x80, 0x40, 0x20, 0x2C));
}

TEST_F(GteColour, NormalColourLightsThroughBothMatrices) {
    vertex(0, 0x800, 0x400, 0x200);
    execute(kNcs | kSf);
    EXPECT_EQ(data(22), rgb(0x80, 0x40, 0x20, 0x2C));
    // Control register 13 begins the background colour; 0x10 / 16 adds one step to red.
    vector(13, 0x10, 0, 0);
    execute(kNcs | kSf);
    EXPECT_EQ(data(22), rgb(0x81, 0x40, 0x20, 0x2C)) << "background adds to the light";
    vector(13, 0, 0, 0);
    // The negative normal gives a negative red intensity, which lm clamps to 0 in IR1 as well as
    // in the colour.
    vertex(0, -0x800, 0x400, 0x200);
    execute(kNcs | kSf | kLm);
    EXPECT_EQ(data(22), rgb(0, 0x40, 0x20, 0x2C)) << "lm keeps a back-facing light at 0";
    EXPECT_EQ(irValue(1), 0);
}

TEST_F(GteColour, TripleCommandsLightTheThreeVertices) {
    vertex(0, 0x100, 0, 0);
    vertex(1, 0x200, 0, 0);
    vertex(2, 0x300, 0, 0);
    execute(kNct | kSf);
    EXPECT_EQ(data(20), rgb(0x10, 0, 0, 0x2C));
    EXPECT_EQ(data(21), rgb(0x20, 0, 0, 0x2C));
    EXPECT_EQ(data(22), rgb(0x30, 0, 0, 0x2C));

    vertex(0, 0x1000, 0, 0);
    vertex(1, 0x800, 0, 0);
    vertex(2, 0, 0x1000, 0);
    // Unlike the previous command this one multiplies the light by RGBC: full light on 0x80 gives
    // 0x80 and half light gives 0x40.
    execute(kNcct | kSf);
    EXPECT_EQ(data(20), rgb(0x80, 0, 0, 0x2C));
    EXPECT_EQ(data(21), rgb(0x40, 0, 0, 0x2C));
    EXPECT_EQ(data(22), rgb(0, 0x80, 0, 0x2C));

    // With IR0 at 1.0 the light drops out, so the three different vertices end in the same far
    // colour.
    ir(0x1000, 0, 0, 0);
    execute(kNcdt | kSf);
    for (std::uint32_t n = 20; n <= 22; ++n) EXPECT_EQ(data(n), rgb(0x80, 0x40, 0x20, 0x2C)) << n;
}

// The colour-lit family: each gives (0x80, 0x40, 0) for the grey surface with intensities
// (0x1000, 0x800, 0), whether the intensities come from a normal or are given in IR.
TEST_F(GteColour, ColourLitCommandsScaleRgbcByTheIntensities) {
    const std::uint32_t fromNormal[] = {kNccs, kNcds};
    for (std::uint32_t command : fromNormal) {
        vertex(0, 0x1000, 0x800, 0);
        // IR0 of 0 switches the depth cue off, so the command that has one must agree with the one
        // that has none.
        ir(0, 0, 0, 0);
        execute(command | kSf);
        EXPECT_EQ(data(22), rgb(0x80, 0x40, 0, 0x2C)) << std::hex << command;
    }
    const std::uint32_t fromIr[] = {kCc, kCdp, kDcpl, 0x29};
    for (std::uint32_t command : fromIr) {
        ir(0, 0x1000, 0x800, 0);
        execute(command | kSf);
        EXPECT_EQ(data(22), rgb(0x80, 0x40, 0, 0x2C)) << std::hex << command;
        EXPECT_EQ(flag(), 0u);
    }
    ir(0x1000, 0x1000, 0x800, 0);
    execute(kCdp | kSf);
    EXPECT_EQ(data(22), rgb(0x80, 0x40, 0x20, 0x2C)) << "full depth cue reaches the far colour";
}

TEST_F(GteColour, GeneralPurposeInterpolation) {
    ir(0x800, 0x1000, 0x800, 0x400);
    execute(kGpf | kSf);
    EXPECT_EQ(data(22), rgb(0x80, 0x40, 0x20, 0x2C));
    // Registers 25 to 27 are MAC1 to MAC3, the base this command adds to: 0x100 + 0x1000 × 0.5 =
    // 0x900, which becomes 0x90 in red.
    data(25) = data(26) = data(27) = 0x100;
    ir(0x800, 0x1000, 0x800, 0x400);
    execute(kGpl | kSf);
    EXPECT_EQ(data(22), rgb(0x90, 0x50, 0x30, 0x2C));
    EXPECT_EQ(macValue(1), 0x900);
}

TEST_F(GteColour, GplUpperRangeTestIncludesItsLimit) {
    // 0xFFE stops one short at 2^43 - 2 and raises no flag; the limit itself already does.
    const std::pair<std::int32_t, bool> cases[] = {{0xFFF, true}, {0xFFE, false}};
    for (const auto& [ir1, flagged] : cases) {
        data(25) = 0x7FFFFFFF;
        data(26) = data(27) = 0;
        // IR0 of 1 makes the product equal to IR1, so the sum can be steered in steps of one.
        ir(1, ir1, 0, 0);
        execute(kGpl | kSf);  // (0x7FFFFFFF << 12) + 0xFFF = 2^43 - 1
        // Looks at bit 30 alone, because values this large also raise saturation flags in both
        // cases.
        EXPECT_EQ((flag() >> 30) & 1, flagged ? 1u : 0u) << ir1;
    }
}

TEST_F(GteColour, IntplUpperRangeAtTheTopOfFortyFourBits) {
    // t = FC × 4096 − IR × 4096 is a multiple of 4096, so its upper test meets 2^43 − 1 only as
    // 2^43: with FC1 = 2^31 − 1, IR1 = 0 gives 2^43 − 4096 (in range) and IR1 = −1 gives 2^43
    // (above, wrapped to −2^43).
    struct Case {
        std::int32_t ir1;
        // The two cases differ in bit 30 alone, the flag for MAC1 passing its upper limit.
        std::uint32_t flags;
        std::int32_t mac1;
    };
    const Case cases[] = {
        // IR'1 = (2^31 − 1) saturated to 0x7FFF; MAC1 = (0 + 0x1000 × 0x7FFF) >> 12.
        {0, (1u << 31) | (1u << 24) | (1u << 21), 0x7FFF},
        // IR'1 = −2^31 saturated to −0x8000; MAC1 = (−4096 − 0x1000 × 0x8000) >> 12.
        {-1, (1u << 31) | (1u << 30) | (1u << 24) | (1u << 21), -32769},
    };
    for (const Case& c : cases) {
        vector(21, 0x7FFFFFFF, 0, 0);
        ir(0x1000, c.ir1, 0, 0);
        execute(kIntpl | kSf);
        EXPECT_EQ(flag(), c.flags) << c.ir1;
        EXPECT_EQ(macValue(1), c.mac1) << c.ir1;
    }
}

TEST_F(GteColour, InterpolationStepSaturatesWithoutLmEvenWithLm) {
    // The far colour is 0 in the channel: the step toward it is negative and must stay so.
    struct Case {
        const char* what;
        std::uint32_t command;
        std::int32_t ir1;
        std::uint32_t rgbc;
    };
    // INTPL: IR'1 = (0 − 0x100 × 4096) >> 12 = −0x100; (0x100 × 4096 + 0x800 × −0x100) >> 12 = 0x80.
    // DPCS: p = 0x40 × 65536; IR'1 = −0x400; (0x400000 + 0x800 × −0x400) >> 12 = 0x200.
    const Case cases[] = {
        {"INTPL", kIntpl, 0x100, 0},
        {"DPCS", kDpcs, 0, rgb(0x40, 0, 0, 0)},
    };
    const std::int32_t expected[] = {0x80, 0x200};
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        vector(21, 0, 0, 0);
        data(6) = c.rgbc;
        ir(0x800, c.ir1, 0, 0);
        // Were the negative step clamped to 0 by lm, the starting values 0x100 and 0x400 would
        // come out in place of 0x80 and 0x200.
        execute(c.command | kSf | kLm);
        EXPECT_EQ(macValue(1), expected[k]) << c.what;
        EXPECT_EQ(irValue(1), expected[k]) << c.what;
        EXPECT_EQ(flag(), 0u) << c.what;
    }
}

// Every command number: FLAG is the command's flags with bit 31 as their summary, and a number
// with no command leaves the registers alone and FLAG at 0.
TEST_F(GteColour, FlagSummaryHoldsForEveryCommandNumber) {
    static constexpr std::uint32_t kCommands[] = {0x00, 0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13,
                                                  0x14, 0x16, 0x1A, 0x1B, 0x1C, 0x1E, 0x20, 0x28,
                                                  0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F};
    // A fixed seed makes the register contents repeatable; unsigned wraparound keeps the sequence
    // within 32 bits.
    std::uint32_t seed = 12345;
    for (std::uint32_t number = 0; number < 64; ++number) {
        for (std::uint32_t& word : context.regs[0]) word = seed = seed * 1664525 + 1013904223;
        for (std::uint32_t& word : context.regs[1]) word = seed = seed * 1664525 + 1013904223;
        const auto before = context.regs;
        execute(number | kSf);
        const std::uint32_t f = flag();
        // The mask covers bits 30 to 23 and 18 to 13. Colour saturation, bits 21 to 19, lies
        // outside it, in line with the saturation test above.
        EXPECT_EQ((f >> 31) != 0, (f & 0x7F87E000) != 0) << std::hex << number;
        EXPECT_EQ(f & 0xFFF, 0u);
        if (std::find(std::begin(kCommands), std::end(kCommands), number) == std::end(kCommands)) {
            EXPECT_EQ(f, 0u) << std::hex << number;
            auto expected = before;
            // FLAG held a random word before the call, so even a number without a command has to
            // clear it.
            expected[1][kCtrlFlag] = 0;
            EXPECT_EQ(context.regs, expected) << std::hex << number;
        }
    }
}

}  // namespace
}  // namespace psx::gte::testing
