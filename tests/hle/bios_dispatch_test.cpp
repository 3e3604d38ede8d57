// The call dispatcher: which numbers each vector serves, their answers, the call log, the
// kernel tables and the hand-over to the services of other subsystems.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bios_machine.hpp"

namespace {

using bios_test::captureLog;
using bios_test::countOf;

// Drives the kernel's call dispatcher by vector letter and call number, and checks both its
// verdict (served or not) and the answer left in v0. The fixture's dispatch first puts a marker
// into v0, so a refused call can be shown to have left the register alone, while the inherited
// call passes arguments and returns v0. The fixture's own kernel has no services of other
// subsystems; the hand-over test builds a second kernel on the same core with fake ones.
struct DispatchFixture : testing::Test, bios_test::BiosMachine {
    bool dispatch(char letter, std::uint8_t number) {
        core.regs[psx::kRegV0] = 0x5A5A5A5A;
        return bios.dispatch(letter, number);
    }
};

TEST_F(DispatchFixture, C0ServesItsFixedSetOnly) {
    // The mask has one bit per call number: 0, 1, 2, 3, 7, 8, 10, 12, 18 and 28 are served.
    const std::uint32_t servedMask = 0x10041583 | 0xC;
    for (std::uint32_t n = 0; n < 0x40; ++n) {
        // The bound on n comes first because the loop runs to 63, and shifting a 32-bit value by
        // 32 or more is undefined.
        const bool served = n <= 28 && ((servedMask >> n) & 1) != 0;
        EXPECT_EQ(dispatch('C', static_cast<std::uint8_t>(n)), served) << n;
        if (!served) EXPECT_EQ(core.regs[psx::kRegV0], 0x5A5A5A5Au) << n;
    }
    EXPECT_EQ(call('C', 0x1C, 9), 0u);
    EXPECT_FALSE(dispatch('D', 0));
}

TEST_F(DispatchFixture, B0ConstantAnswers) {
    struct Case {
        std::uint8_t number;
        std::uint32_t v0;
    };
    // Every case passes 0x1234 as its first argument; only number 0x10 hands it back, the others
    // ignore it.
    for (const Case c : {Case{0x0E, 0xFF000000}, Case{0x0F, 1}, Case{0x4B, 1}, Case{0x10, 0x1234}, Case{0x15, 0},
                         Case{0x16, 0}, Case{0x4A, 0}, Case{0x5B, 0}, Case{0x18, 0}})
        EXPECT_EQ(call('B', c.number, 0x1234), c.v0) << int(c.number);
    for (const std::uint8_t n : {std::uint8_t{0x44}, std::uint8_t{0x49}, std::uint8_t{0x70}, std::uint8_t{0x72}})
        EXPECT_EQ(call('A', n), 0u) << int(n);
}

TEST_F(DispatchFixture, UnservedCallsGoToTheOtherSubsystemsWhichAnswerForThemselves) {
    EXPECT_FALSE(dispatch('A', 0x12));  // no services at all
    EXPECT_FALSE(dispatch('B', 0x32));
    bios_test::FakeServices services;
    psx::hle::BiosHle withServices{core, &services};
    core.regs[psx::kRegV0] = 0;
    // The services are asked about A0:0x12 and decline, so the dispatcher reports the call as not
    // served.
    EXPECT_FALSE(withServices.dispatch('A', 0x12));
    EXPECT_TRUE(withServices.dispatch('A', 0xAB));
    // A nonzero v0 beforehand makes the 0 below an answer of the pad call.
    core.regs[psx::kRegV0] = 7;
    EXPECT_TRUE(withServices.dispatch('B', 0x13));  // the kernel's pad calls come first
    EXPECT_EQ(core.regs[psx::kRegV0], 0u);
    EXPECT_EQ(withServices.pads.started, 1u);
    EXPECT_TRUE(withServices.dispatch('B', 0x32));
    EXPECT_FALSE(withServices.dispatch('B', 0x99));
    EXPECT_TRUE(withServices.dispatch('B', 0x0E));  // the kernel's own, after the pad calls declined
    EXPECT_FALSE(withServices.dispatch('C', 0x04));
    EXPECT_TRUE(withServices.dispatch('A', 0x2F));  // library routines never reach the card services
    // The list has the numbers in decimal: 0x12 is 18, 0xAB is 171, 0x32 is 50 and 0x99 is 153.
    // Declined calls appear too, because the services were asked; B0:0x13, B0:0x0E, A0:0x2F and
    // C0:0x04 must be absent.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"A18", "A171", "B50", "B153"}));
}

// The answer is all ones, and it comes from the kernel itself, as this fixture has no services to
// ask.
TEST_F(DispatchFixture, LoadExecIsAlwaysServed) { EXPECT_EQ(call('A', 0x51), 0xFFFFFFFFu); }

TEST_F(DispatchFixture, EveryCallIsLoggedServedOrNot) {
    core.regs[psx::kRegRa] = 0x80012344;
    const std::string log = captureLog("bios", [&] {
        call('B', 0x10, 1, 2, 3, 4);
        // 0x1D lies just past the last served C0 number, so this is the refused call that must
        // still be logged.
        dispatch('C', 0x1D);
    });
    EXPECT_NE(log.find("B0:0x10(0x00000001, 0x00000002, 0x00000003, 0x00000004) from 0x80012344"), std::string::npos) << log;
    EXPECT_NE(log.find("C0:0x1D("), std::string::npos) << log;
    EXPECT_TRUE(captureLog("", [&] { call('B', 0x10); }).empty());
}

TEST_F(DispatchFixture, ChainCallsDumpTheElementOnlyWithTheBiosChannel) {
    const std::uint32_t element = 0x80030100;
    // The four words become 0x11, 0x22, 0x33 and 0x44, so a swapped or skipped word would show in
    // the dump.
    for (std::uint32_t i = 0; i < 4; ++i) core.write32(element + 4 * i, 0x11 * (i + 1), psx::InvalidationSource::Debugger);
    const std::string log = captureLog("bios", [&] { EXPECT_EQ(call('C', 0x02, 1, element), element); });
    EXPECT_NE(log.find("SysEnqIntRP prio=1 elem=0x80030100 -> [+0]=0x00000011 [+4]=0x00000022 [+8]=0x00000033 "
                       "[+C]=0x00000044"),
              std::string::npos)
        << log;
    const std::string quiet = captureLog("", [&] { EXPECT_EQ(call('C', 0x03, 1, element), element); });
    EXPECT_EQ(quiet.find("SysDeqIntRP"), std::string::npos) << quiet;
    // The element added by C0:0x02 was taken out again by C0:0x03.
    EXPECT_EQ(bios.chainCount, 0u);
}

TEST_F(DispatchFixture, KernelTablesAreWrittenOnce) {
    EXPECT_EQ(call('B', 0x56), 0x8000F800u);
    // This address is 0x16C bytes into the table that B0:0x57 answers with, so the first request
    // for either table fills both.
    EXPECT_EQ(core.read32(0x8000F16C), 0x8000E000u);
    EXPECT_EQ(core.read32(0x8000F800), 0x03E00008u);
    EXPECT_EQ(core.read32(0x8000F818), 0x00000C80u);
    // Guest code may patch these tables. The marker must outlast further requests for either
    // address.
    core.write32(0x8000F800, 0xDEADBEEF, psx::InvalidationSource::Debugger);
    EXPECT_EQ(call('B', 0x56), 0x8000F800u);
    EXPECT_EQ(call('B', 0x57), 0x8000F000u);
    EXPECT_EQ(core.read32(0x8000F800), 0xDEADBEEFu);
}

TEST_F(DispatchFixture, PutsLogsAtMost511Characters) {
    putString(bios_test::kData, std::string(600, 'p'));
    const std::string log = captureLog("guest", [&] { EXPECT_EQ(call('B', 0x3F, bios_test::kData), 0u); });
    // Counting single letters works because nothing else in the logged line contains a "p".
    EXPECT_EQ(countOf(log, "p"), 511u);
}

TEST_F(DispatchFixture, CustomExitInstallAndRemove) {
    const std::uint32_t buffer = 0x80030200;
    EXPECT_EQ(call('B', 0x19, buffer), 0u);
    EXPECT_EQ(bios.customExit, buffer);
    EXPECT_EQ(call('B', 0x18), 0u);
    EXPECT_EQ(bios.customExit, 0u);
}

}  // namespace
