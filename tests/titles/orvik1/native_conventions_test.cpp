// The natives' conventions: arguments from a0-a3 and then from the guest stack, and the guard
// that puts sp, ra and s0-s6 back on every way out, a throw included.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "machine/game_hardware.hpp"
#include "titles/orvik/native_conventions.hpp"

namespace {

// Checks callArgument on both sides of the step from registers to stack: argument 4 is read at sp
// + 16 and argument 5 at sp + 20, that is, sp + 4 * index.
TEST(NativeConventions, ArgumentsPastTheFourthAreStackWordsFromSpPlus16) {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    for (std::uint32_t i = 0; i < 4; ++i) core.regs[psx::kRegA0 + i] = 0xA0 + i;
    core.regs[psx::kRegSp] = 0x801FF000;
    // This word at sp + 12 belongs to the area the MIPS calling convention reserves for the four
    // register arguments. It is a decoy: a stack offset one word too low would return 0xBAD for
    // argument 4.
    core.write32(0x801FF00C, 0xBAD, psx::InvalidationSource::Debugger);
    core.write32(0x801FF010, 0x55, psx::InvalidationSource::Debugger);
    core.write32(0x801FF014, 0x66, psx::InvalidationSource::Debugger);
    const std::uint32_t expected[] = {0xA0, 0xA1, 0xA2, 0xA3, 0x55, 0x66};
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(orvik::callArgument(core, i), expected[i]) << i;
}

TEST(NativeConventions, TheGuardRestoresSpRaAndS0ToS6AlsoWhenTheCallThrows) {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    // Starts at 1 because r0 is always zero on MIPS. Each register gets its own value, so a
    // restore into the wrong register is caught.
    for (std::uint32_t r = 1; r < 32; ++r) core.regs[r] = 0x1000 + r;
    const auto before = core.regs;
    for (const bool throws : {false, true}) {
        try {
            // The guard's scope is the try block, so its destructor has run, by normal exit or by
            // unwinding, before the registers are compared.
            const orvik::CalleeSavedGuard saved(core);
            for (std::uint32_t r = 1; r < 32; ++r) core.regs[r] = 0xDEAD0000 + r;
            if (throws) throw std::runtime_error("the guest call did not return");
        } catch (const std::runtime_error&) {
        }
        for (std::uint32_t r = 1; r < 32; ++r) {
            // The other registers must keep the overwritten values. That includes s7, which the
            // guard does not cover.
            const bool kept = r == psx::kRegSp || r == psx::kRegRa || (r >= psx::kRegS0 && r <= psx::kRegS0 + 6);
            EXPECT_EQ(core.regs[r], kept ? before[r] : 0xDEAD0000 + r) << "r" << r << (throws ? " thrown" : "");
        }
        core.regs = before;
    }
}

}  // namespace
