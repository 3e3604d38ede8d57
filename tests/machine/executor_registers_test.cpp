// The register exchange between the Core and the recompiler around every slice.

#include <gtest/gtest.h>

#include "executor_fakes.hpp"
#include "machine/guest_registers.hpp"

namespace {

using psx::kRegHi;
using psx::kRegLo;
using psx::kRegPc;

TEST(GuestRegisterExchange, HiAndLoChangePlacesBetweenTheCoreAndTheRecompiler) {
    auto hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    // Two different values, so an exchange that mixed up HI and LO would fail on both registers.
    core.regs[kRegHi] = 0x11111111;
    core.regs[kRegLo] = 0x22222222;
    psx::rec::GuestRegisters registers{};
    psx::copyRegistersIn(core, registers);
    EXPECT_EQ(registers.gpr[psx::rec::EMU_LO], 0x22222222u);
    EXPECT_EQ(registers.gpr[psx::rec::EMU_HI], 0x11111111u);

    registers.gpr[psx::rec::EMU_LO] = 0x0000AAAA;
    registers.gpr[psx::rec::EMU_HI] = 0x0000BBBB;
    // The pc is handed over as an argument, not read from the recompiler's registers, and must
    // land in the core's pc slot.
    psx::copyRegistersOut(core, registers, 0x80010000);
    EXPECT_EQ(core.regs[kRegLo], 0x0000AAAAu);
    EXPECT_EQ(core.regs[kRegHi], 0x0000BBBBu);
    EXPECT_EQ(core.regs[kRegPc], 0x80010000u);
}

TEST(GuestRegisterExchange, GeneralRegistersAndTheFirstSixteenCop0RegistersTravelBothWays) {
    auto hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    // Each register gets its own value, so a copy shifted by one index shows up. The loop starts
    // at 1 because r0 is constant.
    for (std::uint32_t r = 1; r < 32; ++r) core.regs[r] = 0x100 + r;
    for (std::uint32_t r = 0; r < 16; ++r) core.cop0[r] = 0x200 + r;
    psx::rec::GuestRegisters registers{};
    // A marker just past the sixteen registers that are exchanged: copying in must leave it as it
    // was.
    registers.cp0[16] = 0xDEAD;
    psx::copyRegistersIn(core, registers);
    for (std::uint32_t r = 1; r < 32; ++r) EXPECT_EQ(registers.gpr[r], 0x100 + r) << r;
    for (std::uint32_t r = 0; r < 16; ++r) EXPECT_EQ(registers.cp0[r], 0x200 + r) << r;
    EXPECT_EQ(registers.cp0[16], 0xDEADu);

    registers.gpr[0] = 0x5;  // r0 is never anything but 0 in the Core
    registers.gpr[31] = 0x80020000;
    registers.cp0[14] = 0x80030000;
    psx::copyRegistersOut(core, registers, 0);
    EXPECT_EQ(core.regs[0], 0u);
    EXPECT_EQ(core.regs[31], 0x80020000u);
    EXPECT_EQ(core.cop0[14], 0x80030000u);
}

TEST(GuestRegisterExchange, TheGteIsMadeCurrentAndGivesItsRegistersToTheSlice) {
    auto hw = psx::makeGameHardware();
    auto gte = std::make_unique<executor_test::FakeGte>();
    // Taken before ownership moves to the core. The object itself stays where it is, so the
    // reference remains valid for as long as the core keeps it.
    executor_test::FakeGte& fake = *gte;
    hw->core.gte = std::move(gte);
    fake.data[3] = 0x33;
    fake.control[31] = 0x80000000;
    psx::rec::GuestRegisters registers{};
    psx::copyRegistersIn(hw->core, registers);
    // Copying in has to select this GTE, and do so exactly once.
    EXPECT_EQ(fake.madeCurrent, 1);
    EXPECT_EQ(registers.cp2d[3], 0x33u);
    EXPECT_EQ(registers.cp2c[31], 0x80000000u);
}

TEST(GteSynchronisation, AScreenXYRegisterChangedOutsideTheGteLosesItsPreciseCompanion) {
    executor_test::FakeGte gte;
    gte.data[12] = 0x00100020;
    gte.data[13] = 0x00300040;
    gte.data[14] = 0x00500060;
    psx::rec::GuestRegisters registers{};
    // Both sides start equal, so only the registers changed below count as written outside the
    // GTE. Register 12 stays equal and must cause no reset.
    registers.cp2d = gte.data;
    // The low half is x and the high half is y. 0x400 has bit 10 set, so x = 1024 - 2048 = -1024;
    // 0x7FF gives y = 2047 - 2048 = -1.
    registers.cp2d[13] = 0x07FF0400;  // x = -1024, y = -1 as signed 11-bit numbers
    registers.cp2d[14] = 0x03FF03FF;  // x = 1023, y = 1023
    // Not a screen XY register: its value must arrive without adding a third reset.
    registers.cp2d[9] = 77;
    registers.cp2c[31] = 0x00001000;

    psx::syncGte(gte, registers);
    ASSERT_EQ(gte.resets.size(), 2u);
    // The slot is the register number minus 12, so register 13 is slot 1 and register 14 is slot
    // 2.
    EXPECT_EQ(gte.resets[0].slot, 1u);
    EXPECT_EQ(gte.resets[0].x, -1024.0f);
    EXPECT_EQ(gte.resets[0].y, -1.0f);
    EXPECT_EQ(gte.resets[1].slot, 2u);
    EXPECT_EQ(gte.resets[1].x, 1023.0f);
    EXPECT_EQ(gte.resets[1].y, 1023.0f);
    EXPECT_EQ(gte.data[9], 77u);
    EXPECT_EQ(gte.data[15], 0x03FF03FFu) << "data register 15 mirrors 14";
    EXPECT_EQ(gte.lastFlag, 0x00001000u);
}

}  // namespace
