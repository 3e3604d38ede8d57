// The recent guest call chain that block entries keep.

#include <gtest/gtest.h>

#include <array>

#include "machine/core.hpp"

namespace {

constexpr std::uint32_t jal(std::uint32_t target) { return (3u << 26) | ((target >> 2) & 0x03FFFFFF); }
constexpr std::uint32_t jalr(std::uint32_t rs) { return (rs << 21) | (31u << 11) | 9; }

struct RingFixture : testing::Test {
    psx::DispatchRing ring;
    std::array<std::uint32_t, 32> registers{};

    void enter(std::uint32_t pc, std::uint32_t ra, std::uint32_t callWord) {
        registers[31] = ra;
        ring.note(pc, ra, registers, callWord);
    }
    psx::DispatchRing::Entry top() const { return ring.entries[(ring.count - 1) % 64]; }
};

TEST_F(RingFixture, AJalPushesAtTheCalleeAndTheReturnPopsIt) {
    enter(0x80020000, 0x80010008, jal(0x80020000));
    ASSERT_EQ(ring.count, 1u);
    EXPECT_EQ(top().pc, 0x80020000u);
    EXPECT_EQ(top().ra, 0x80010008u);
    EXPECT_EQ(ring.lastPc, 0x80020000u);

    enter(0x80020010, 0x80010008, 0);  // a later block of the callee: no call, no return
    EXPECT_EQ(ring.count, 1u);

    enter(0x80010008, 0x80010008, 0);
    EXPECT_EQ(ring.count, 0u);
}

TEST_F(RingFixture, SeventyNestedCallsKeepTheLatestSixtyFour) {
    auto site = [](std::uint32_t i) { return 0x80010000 + 0x100 * i; };
    auto callee = [](std::uint32_t i) { return 0x80100000 + 0x100 * i; };
    for (std::uint32_t i = 0; i < 70; ++i) enter(callee(i), site(i) + 8, jal(callee(i)));
    ASSERT_EQ(ring.count, 70u);
    EXPECT_EQ(top().pc, callee(69));
    // Slot 5 now holds call 69; call 5 was overwritten, call 6 is the oldest kept.
    EXPECT_EQ(ring.entries[6 % 64].pc, callee(6));

    enter(site(69) + 8, site(68) + 8, 0);
    ASSERT_EQ(ring.count, 69u);
    EXPECT_EQ(top().pc, callee(68));
    EXPECT_EQ(top().ra, site(68) + 8);
}

TEST_F(RingFixture, AJalrPushesWhenItsRegisterHeldTheCallee) {
    registers[9] = 0x80030000;
    enter(0x80030000, 0x80010108, jalr(9));
    ASSERT_EQ(ring.count, 1u);
    EXPECT_EQ(top().pc, 0x80030000u);

    registers[10] = 0x80099999;  // the register named by the word points elsewhere
    enter(0x80040000, 0x80010208, jalr(10));
    EXPECT_EQ(ring.count, 1u);
}

TEST_F(RingFixture, ReenteringTheTopCalleeWithTheSameReturnAddressPushesNothing) {
    enter(0x80020000, 0x80010008, jal(0x80020000));
    enter(0x80020000, 0x80010008, 0);  // a loop back to the entry: the cached call word matches again
    EXPECT_EQ(ring.count, 1u);
}

TEST_F(RingFixture, AReturnIntoAnOlderFrameDropsTheFramesAboveIt) {
    enter(0x80020000, 0x80010008, jal(0x80020000));
    enter(0x80030000, 0x80020008, jal(0x80030000));
    enter(0x80040000, 0x80030008, jal(0x80040000));
    ASSERT_EQ(ring.count, 3u);
    // A longjmp-like return to the first frame's return address, with ra holding it.
    enter(0x80010008, 0x80010008, 0);
    EXPECT_EQ(ring.count, 0u);
}

TEST_F(RingFixture, AnEntryThatIsNoCallLeavesTheRingAlone) {
    enter(0x80020000, 0x80010008, 0x00000000);  // nop at ra - 8
    enter(0x80050000, 0x80010108, jal(0x80060000));  // a JAL to somewhere else
    EXPECT_EQ(ring.count, 0u);
}

TEST_F(RingFixture, TheCallWordIsOnlyTakenWhenTheReturnAddressMoved) {
    enter(0x80020000, 0x80010008, jal(0x80020000));
    enter(0x80010008, 0x80010008, 0);
    ASSERT_EQ(ring.count, 0u);
    // Same ra as before: the word given now is ignored and the cached JAL decides.
    enter(0x80020000, 0x80010008, 0);
    EXPECT_EQ(ring.count, 1u);
    EXPECT_EQ(ring.cachedCallWord, jal(0x80020000));
}

}  // namespace
