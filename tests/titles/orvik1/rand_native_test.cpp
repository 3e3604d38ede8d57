// The first title's rand on a bare machine: the seed, the result and the registers the game's
// routine leaves, against the generator's published numbers.

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/titles/orvik1/native_machine.hpp"
#include "titles/orvik1/rand_native.hpp"

namespace orvik1_test {
namespace {

using namespace orvik1;

struct RandNative : NativeMachine {
    void SetUp() override { installRandNative(core); }
};

TEST_F(RandNative, SeedResultAndTheRegistersTheRoutineLeaves) {
    const struct {
        std::uint32_t seed, next, result, hi, lo;
    } cases[] = {
        {0, 12345, 0, 0, 0},
        {1, 0x41C67EA6, 16838, 0, 0x41C64E6D},
        // A negative seed: a negative signed product, so HI is all ones.
        {0xFFFFFFFF, 0xBE39E1CC, 0x3E39, 0xFFFFFFFF, 0xBE39B193},
        {0x7FFFFFFF, 0x3E39E1CC, 0x3E39, 0x20E32736, 0x3E39B193},
    };
    for (const auto& c : cases) {
        poke(kRandSeed, c.seed);
        ASSERT_EQ(call(kRand).kind, psx::ExitKind::GuestReturn);
        EXPECT_EQ(core.read32(kRandSeed), c.next) << c.seed;
        EXPECT_EQ(core.regs[psx::kRegV0], c.result) << c.seed;
        EXPECT_EQ(core.regs[psx::kRegHi], c.hi) << c.seed;
        EXPECT_EQ(core.regs[psx::kRegLo], c.lo) << c.seed;
        EXPECT_EQ(core.regs[psx::kRegA0], c.lo) << c.seed;
        EXPECT_EQ(core.regs[psx::kRegV1], 0x41C64E6Du);
        EXPECT_EQ(core.regs[psx::kRegAt], 0x80070000u);
    }
}

}  // namespace
}  // namespace orvik1_test
