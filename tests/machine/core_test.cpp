/*
 * Checks the values a newly made machine holds before anything runs, and that the core points back
 * to its hardware.
 */
#include "machine/game_hardware.hpp"

#include <gtest/gtest.h>

namespace {

TEST(CorePowerOn, StartsWithTheDocumentedValues) {
    auto hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    EXPECT_EQ(core.dma.dpcr, 0x07654321u);
    EXPECT_EQ(core.dma.dicr, 0u);
    EXPECT_EQ(core.regs[psx::kRegPc], 0u);
    EXPECT_EQ(core.dispatchRing.lastRa, 1u);
    EXPECT_EQ(core.game, hw.get());
}

}  // namespace
