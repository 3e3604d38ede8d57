// The first title's integer helpers. Division is held to the machine itself: the same DIV run by
// the recompiler (checked against the interpreter by the fixture) and by the tests' own R3000A.

#include <gtest/gtest.h>

#include <cstdint>
#include <format>
#include <limits>
#include <memory>

#include "machine/core.hpp"
#include "machine/game_hardware.hpp"
#include "tests/recompiler/recompiler_fixture.hpp"
#include "tests/support_mips/reference_cpu.hpp"
#include "tests/titles/render/render_machine.hpp"
#include "titles/orvik1/facts.hpp"
#include "titles/orvik1/guest_arithmetic.hpp"
#include "titles/orvik1/render/widen_screen_quad.hpp"

namespace {

using psx::testing::kT1;
using psx::testing::kT2;

// Runs one signed division three ways and hands back HI and LO from each: recompiled() and
// reference() execute the same guest program, native() calls Core::divide directly. The guest
// program has to be assembled in SetUp before either of the first two is used. The native side
// works on a Core of its own, so its registers are set up separately.
class GuestDivide : public psx::testing::RecompilerTest {
protected:
    struct HiLo {
        std::uint32_t hi = 0, lo = 0;
    };

    HiLo recompiled(std::int32_t dividend, std::int32_t divisor) {
        reg(kT1) = static_cast<std::uint32_t>(dividend);
        reg(kT2) = static_cast<std::uint32_t>(divisor);
        // Neither word is an expected result of any case below, so a division that leaves HI or LO
        // unwritten shows as a mismatch instead of passing on what the previous case left.
        hi() = 0xDEADBEEF;
        lo() = 0xDEADBEEF;
        run(kCode);
        return {hi(), lo()};
    }
    HiLo reference(std::int32_t dividend, std::int32_t divisor) {
        psx::testing::ReferenceMemory memory;
        // Copies the program little-endian, as the guest reads it: byte b of a word takes bits 8*b
        // to 8*b+7, so the lowest address gets the least significant byte.
        for (std::size_t i = 0; i < program_.size(); ++i)
            for (std::uint32_t b = 0; b < 4; ++b)
                *memory.byteAt(kCode + 4 * static_cast<std::uint32_t>(i) + b) =
                    static_cast<std::uint8_t>(program_[i] >> (8 * b));
        psx::testing::ReferenceCpu cpu(memory);
        cpu.gpr[kT1] = static_cast<std::uint32_t>(dividend);
        cpu.gpr[kT2] = static_cast<std::uint32_t>(divisor);
        // kCode + 4 is the word after the div, so the division alone is of interest here. ASSERT_
        // cannot be used in a function that returns a value; after a failed run the registers are
        // still returned as they stand.
        EXPECT_TRUE(cpu.run(kCode, kCode + 4, 16)) << cpu.error();
        return {cpu.hi, cpu.lo};
    }
    HiLo native(std::int32_t dividend, std::int32_t divisor) {
        core_->regs[psx::kRegHi] = 0xDEADBEEF;
        core_->regs[psx::kRegLo] = 0xDEADBEEF;
        core_->divide(dividend, divisor);
        return {core_->regs[psx::kRegHi], core_->regs[psx::kRegLo]};
    }

    void SetUp() override {
        RecompilerTest::SetUp();
        // The operands are the two registers that recompiled() and reference() fill. The assembled
        // words are kept because reference() needs them to build its own memory.
        program_ = loadAsm("div $zero, $t1, $t2\nsyscall\nnop\n");
    }

    std::vector<std::uint32_t> program_;
    std::unique_ptr<psx::GameHardware> hardware_ = psx::makeGameHardware();
    // Must stay declared after hardware_: members are initialised in declaration order, and this
    // one points into that object.
    psx::Core* core_ = &hardware_->core;
};

TEST_F(GuestDivide, MatchesTheMachinesDivOnItsEdgesAndOrdinaryValues) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    struct Case {
        std::int32_t dividend, divisor;
        std::uint32_t hi, lo;  // as the processor's manual gives them
    };
    // A zero divisor leaves the dividend in HI and, in LO, 1 for a negative dividend or -1
    // otherwise. kMin / -1 has no 32-bit quotient and gives kMin again with remainder 0. Other
    // quotients truncate toward zero and the remainder takes the dividend's sign: -7 / 2 is -3
    // remainder -1, 7 / -2 is -3 remainder 1.
    const Case cases[] = {
        {-5, 0, static_cast<std::uint32_t>(-5), 1},
        {7, 0, 7, 0xFFFFFFFF},
        {0, 0, 0, 0xFFFFFFFF},
        {kMin, -1, 0, 0x80000000},
        {-7, 2, static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-3)},
        {7, -2, 1, static_cast<std::uint32_t>(-3)},
        {kMin, 1, 0, 0x80000000},
        {123456789, 1000, 789, 123456},
    };
    for (const Case& c : cases) {
        const std::string what = std::format("{} / {}", c.dividend, c.divisor);
        // The native result is held to the table first and then serves as the yardstick for the
        // other two, so a wrong native result also fails their comparisons.
        const HiLo n = native(c.dividend, c.divisor);
        EXPECT_EQ(n.hi, c.hi) << what;
        EXPECT_EQ(n.lo, c.lo) << what;
        const HiLo r = recompiled(c.dividend, c.divisor);
        EXPECT_EQ(r.hi, n.hi) << what << " against the recompiler";
        EXPECT_EQ(r.lo, n.lo) << what << " against the recompiler";
        const HiLo ref = reference(c.dividend, c.divisor);
        EXPECT_EQ(ref.hi, n.hi) << what << " against the reference processor";
        EXPECT_EQ(ref.lo, n.lo) << what << " against the reference processor";
    }
}

TEST(GuestArithmetic, ShiftHalfwordSignExtendsTheLowSixteenBits) {
    // 0x8000 extends to 0xFFFF8000 before the shift by 4. In the next line the upper half 0x1234
    // is dropped and 0x7FFF, being positive, just doubles.
    EXPECT_EQ(static_cast<std::uint32_t>(orvik1::shiftHalfword(0x8000, 4)), 0xFFF80000u);
    EXPECT_EQ(orvik1::shiftHalfword(0x12347FFF, 1), 0xFFFE);
    EXPECT_EQ(orvik1::shiftHalfword(1, 33), 2);  // the count is taken modulo 32
}

TEST(GuestArithmetic, NormalisationForLeadingCountsTwentyFiveAndOne) {
    // 0x40: 25 leading zeros; the mantissa stays the value itself.
    const orvik1::SquareRootSteps small = orvik1::normalizeForSquareRoot(0x40, 25);
    EXPECT_EQ(small.evenShift, 24);
    // Both root shifts equal (31 - evenShift) / 2 rounded down: 7 / 2 gives 3 here, 31 / 2 gives
    // 15 for the large value.
    EXPECT_EQ(small.rootShift, 3);
    EXPECT_EQ(small.valueShift, 24);
    // The offset is twice the mantissa less 128, so 0x40, the smallest mantissa used here, lands
    // on 0; 0x7F gives 126 and 0xFF gives 382.
    EXPECT_EQ(small.tableOffset, 0x40 * 2 - 128);

    // One leading zero: evenShift 0, the value shifted right by 24.
    const orvik1::SquareRootSteps large = orvik1::normalizeForSquareRoot(0x7F000000, 1);
    EXPECT_EQ(large.evenShift, 0);
    EXPECT_EQ(large.rootShift, 15);
    EXPECT_EQ(large.valueShift, 24);
    EXPECT_EQ(large.tableOffset, 0x7F * 2 - 128);

    // An even count below 24 shifts right by 24 minus it.
    const orvik1::SquareRootSteps mid = orvik1::normalizeForSquareRoot(0x00FF0000, 8);
    EXPECT_EQ(mid.valueShift, 16);
    EXPECT_EQ(mid.tableOffset, 0xFF * 2 - 128);
}

// The first row meets every condition and each later row breaks exactly one, so a condition that
// stops being tested fails under its own name.
TEST(WidenScreenQuad, StretchesOnlyTheOneCallersLeftEdgeQuadsWhileWidened) {
    constexpr std::uint32_t kPacket = 0x80100000;
    struct Case {
        const char* what;
        std::uint32_t ra;
        bool widened;
        std::uint16_t atEight;
        bool stretched;
    };
    const Case cases[] = {
        {"the caller, widened, x 0", orvik1::facts::kStretchedQuadCaller, true, 0, true},
        {"the halfword at +8 is 1", orvik1::facts::kStretchedQuadCaller, true, 1, false},
        {"widescreen off", orvik1::facts::kStretchedQuadCaller, false, 0, false},
        {"another caller", orvik1::facts::kStretchedQuadCaller + 8, true, 0, false},
    };
    for (const Case& c : cases) {
        render_test::RenderMachine m;
        if (c.widened) m.widen(428);
        m.core.regs[psx::kRegRa] = c.ra;
        // Gives the six words different values, so a write to the wrong word is noticed. The
        // halfword at +8 has to be poked afterwards or this loop would overwrite it.
        for (std::uint32_t i = 0; i < 6; ++i) m.poke(kPacket + 4 * i, 0x11110000 + i * 0x01010101);
        m.poke16(kPacket + 8, c.atEight);
        const std::uint32_t before12 = m.peek(kPacket + 12), before20 = m.peek(kPacket + 20);
        orvik1::widenScreenQuad(m.core, kPacket);
        // Only the low halfword becomes 0x200; the upper one must survive. The word at +12 starts
        // as 0x14140303 and ends as 0x14140200.
        EXPECT_EQ(m.peek(kPacket + 12), c.stretched ? (before12 & 0xFFFF0000) | 0x200 : before12) << c.what;
        EXPECT_EQ(m.peek(kPacket + 20), c.stretched ? (before20 & 0xFFFF0000) | 0x200 : before20) << c.what;
        EXPECT_EQ(m.peek(kPacket + 16), 0x11110000u + 4 * 0x01010101u) << c.what << ": the word between is untouched";
    }
}

}  // namespace
