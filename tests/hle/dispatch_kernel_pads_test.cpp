// The kernel's pad calls and entry points, and when the pads' reports reach the title.

#include <gtest/gtest.h>

#include <memory>

#include "hle/kernel_pads.hpp"
#include "machine/game_hardware.hpp"

namespace {

using psx::hle::KernelPads;

// Drives the kernel's pad state directly, without a guest program, and checks when reports may
// reach the title. Two things decide it after initialisation: the started state held in KernelPads
// and the enable word in guest RAM, which the static entries write. Call 0x12 initialises, 0x13
// starts and 0x14 stops; entry 0 sets the word and entry 1 clears it.
struct PadMachine {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    KernelPads pads;

    std::uint32_t enableWord() { return core.read32(KernelPads::kEnableWord); }
};

TEST(KernelPads, ReportsFlowUntilInitialisedThenOnlyWhileStartedAndEnabled) {
    PadMachine m;
    EXPECT_TRUE(m.pads.enabled(m.core)) << "before the guest initialises its pads";

    // A nonzero start value proves that the 0 in v0 was written by the call.
    m.core.regs[psx::kRegV0] = 0x55;
    ASSERT_TRUE(m.pads.call(m.core, 0x12));
    EXPECT_EQ(m.core.regs[psx::kRegV0], 0u);
    EXPECT_EQ(m.enableWord(), 1u);
    EXPECT_FALSE(m.pads.enabled(m.core)) << "initialised but not started";

    ASSERT_TRUE(m.pads.call(m.core, 0x13));
    EXPECT_TRUE(m.pads.enabled(m.core));

    KernelPads::entry(m.core, 1);
    EXPECT_EQ(m.enableWord(), 0u);
    EXPECT_FALSE(m.pads.enabled(m.core)) << "the guest's enable word is clear";
    m.core.regs[psx::kRegV0] = 0x77;
    KernelPads::entry(m.core, 0);
    EXPECT_EQ(m.enableWord(), 1u);
    EXPECT_EQ(m.core.regs[psx::kRegV0], 0x77u) << "the entries leave v0 alone";
    EXPECT_TRUE(m.pads.enabled(m.core));

    ASSERT_TRUE(m.pads.call(m.core, 0x14));
    EXPECT_FALSE(m.pads.enabled(m.core));

    // Started again first, so that the stop seen below can only come from initialising.
    ASSERT_TRUE(m.pads.call(m.core, 0x13));
    ASSERT_TRUE(m.pads.call(m.core, 0x12));
    EXPECT_FALSE(m.pads.enabled(m.core)) << "initialising again stops the pads";
}

TEST(KernelPads, OtherNumbersAreNotPadCalls) {
    PadMachine m;
    // 0x112 has 0x12 as its low byte, so the whole number is compared here and not just that byte.
    for (std::uint32_t number : {0x11u, 0x15u, 0x112u, 0u}) {
        m.core.regs[psx::kRegV0] = 0x55;
        EXPECT_FALSE(m.pads.call(m.core, number)) << number;
        EXPECT_EQ(m.core.regs[psx::kRegV0], 0x55u);
    }
    EXPECT_EQ(m.pads.initialised, 0);
}

}  // namespace
