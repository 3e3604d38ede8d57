/*
 * Drives the interrupt controller through a whole game machine. Lines are raised on the core or
 * polled from a fake CD, the guest side goes through core reads and writes at 0x1F801070 (I_STAT)
 * and 0x1F801074 (the mask), and results are checked in the controller's fields, in the core's
 * pendingWork bits and in the "irq" log. The last test exercises the guest call stack alone, with
 * no machine.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "machine/game_hardware.hpp"
#include "log_capture.hpp"
#include "machine_fakes.hpp"

namespace {

using psx::InvalidationSource;

class Interrupts : public ::testing::Test {
protected:
    // core and irq are references into this object, so it must stay declared before them.
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    psx::InterruptController& irq = hw->interrupts;

    std::string traced(auto&& action) { return machine_test::captureLog("irq", action); }
};

TEST_F(Interrupts, RaisingAMaskedLineSetsStatAndPendingWork) {
    std::string line = traced([&] { core.raiseInterrupt(3); });
    EXPECT_EQ(irq.stat, 0x8u);
    EXPECT_EQ(core.pendingWork & psx::kPendingInterrupt, psx::kPendingInterrupt);
    EXPECT_NE(line.find("[irq] IRQ3 raised -> I_STAT=0x008 (mask=0x000, masked by the guest)"), std::string::npos) << line;

    irq.mask = 0x1;
    line = traced([&] { core.raiseInterrupt(0); });
    EXPECT_NE(line.find("IRQ0 raised -> I_STAT=0x009 (mask=0x001, enabled)"), std::string::npos) << line;
}

TEST_F(Interrupts, AcknowledgeClearsOnlyTheZeroBits) {
    struct Case {
        std::uint32_t before, address, value, width, after;
    } cases[] = {
        {0x005, 0x1F801070, 0x7FB, 4, 0x001},
        {0x7FF, 0x1F801070, 0xFFFFFFFF, 4, 0x7FF},
        {0x7FF, 0xBF801070, 0, 4, 0},
        {0x205, 0x1F801070, 0xFB, 1, 0x001},  // a byte write clears lines 8-10 too
    };
    for (const Case& c : cases) {
        irq.stat = c.before;
        // I_STAT keeps the bits written as one: 0x005 & 0x7FB = 0x001. A byte store is widened
        // with zeros, so 0x205 & 0x0FB = 0x001 and bit 9 falls too.
        if (c.width == 1) core.write8(c.address, static_cast<std::uint8_t>(c.value), InvalidationSource::MappedStore);
        else core.write32(c.address, c.value, InvalidationSource::MappedStore);
        EXPECT_EQ(irq.stat, c.after) << std::hex << c.before << " " << c.value;
    }
}

TEST_F(Interrupts, AcknowledgeTraceCarriesValueOldAndNew) {
    irq.stat = 0x005;
    std::string line = traced([&] { core.write32(0x1F801070, 0x7FB, InvalidationSource::MappedStore); });
    EXPECT_NE(line.find("w I_STAT 0x7FB: 0x005 -> 0x001 ra=00000000"), std::string::npos) << line;
}

TEST_F(Interrupts, MaskWriteAlwaysAsksForDelivery) {
    core.write32(0x1F801074, 0xFFFF, InvalidationSource::MappedStore);
    EXPECT_EQ(irq.mask, 0x7FFu);
    // Cleared so that the next write, which stores the mask already in place, is the only source
    // of the pending bit.
    core.pendingWork = 0;
    core.write32(0x1F801074, 0x7FF, InvalidationSource::MappedStore);
    EXPECT_EQ(core.pendingWork, psx::kPendingInterrupt);
    EXPECT_EQ(core.read32(0x1F801074), 0x7FFu);
}

TEST_F(Interrupts, OnlyTheExactWordAddressesAreRegisters) {
    irq.stat = 0x3;
    EXPECT_EQ(core.read32(0xBF801070), 0x3u);
    EXPECT_EQ(core.read8(0x1F801071), 0u);
    core.write8(0x1F801071, 0, InvalidationSource::MappedStore);
    EXPECT_EQ(irq.stat, 0x3u);
}

TEST_F(Interrupts, CdInterruptIsPolledIntoStatAndStaysUntilAcknowledged) {
    psx::testing::FakeCd cd;
    hw->cd = &cd;
    irq.mask = 0x4;
    cd.latch = true;
    EXPECT_TRUE(core.interruptPending(2));
    EXPECT_FALSE(cd.latch);
    EXPECT_TRUE(core.interruptPending(2));
    EXPECT_EQ(core.pendingInterrupts(), 0x4u);

    // The only zero is in bit 2, so this acknowledges the CD line and no other.
    core.write32(0x1F801070, ~0x4u, InvalidationSource::MappedStore);
    EXPECT_FALSE(core.interruptPending(2));

    // A response that became due before the read is seen by that read.
    cd.latch = true;
    EXPECT_EQ(core.read32(0x1F801070) & 0x4, 0x4u);
    // The fixture's machine outlives the local fake, so the pointer is taken back before cd goes
    // out of scope.
    hw->cd = nullptr;
}

TEST(GuestCallStackTest, PushesBeyondCapacityOnlyCount) {
    psx::GuestCallStack stack;
    for (std::uint32_t i = 0; i < 256; ++i) stack.push(0x80010000 + 4 * i);
    // The 257th push raises depth but finds no free entry, so the value must appear nowhere and
    // entry 255 must stay as it was.
    stack.push(0xDEADBEEF);
    EXPECT_EQ(stack.depth, 257);
    EXPECT_EQ(stack.entries[255], 0x80010000u + 4 * 255);
    EXPECT_EQ(std::count(stack.entries.begin(), stack.entries.end(), 0xDEADBEEF), 0);
}

}  // namespace
