// The store watch as the memory API feeds it: which stores of which widths it counts, what it
// logs on channel "cw", and how the settings arm it at power-on.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "executor_machine.hpp"
#include "machine/game_hardware.hpp"
#include "machine/shadowed_word.hpp"
#include "machine/store_watch.hpp"
#include "tests/config/knob_test_support.hpp"

namespace {

using executor_test::captureLog;
using executor_test::countOf;
using knob_test::RuntimeKnob;
using psx::InvalidationSource;

constexpr InvalidationSource kMapped = InvalidationSource::MappedStore;

bool contains(const std::string& text, std::string_view piece) { return text.find(piece) != std::string::npos; }

TEST(StoreWatchSettings, AKseg0RangeWatchesPhysicalRamThroughEverySegmentButNotAMirror) {
    // The setting has to be in place before the machine is built, because the watch is armed from
    // it at power-on.
    RuntimeKnob range("TANDREL_CW", "0x80010000,0x80010100");
    std::unique_ptr<psx::GameHardware> hw;
    const std::string armed = captureLog("", [&] { hw = psx::makeGameHardware(); });
    psx::Core& core = hw->core;
    EXPECT_TRUE(contains(armed, "[cw] watch [80010000,80010100)")) << armed;
    ASSERT_TRUE(core.storeWatch.armed());

    const std::string log = captureLog("", [&] {
        // Without its segment bits 0xA0010040 is 0x10040, inside the physical range 0x10000 to
        // 0x10100. The hit is logged as 80010040, the KSEG0 form, whichever segment the store
        // used.
        core.write32(0xA0010040, 0xCAFEF00D, kMapped);  // KSEG1 of a word inside
        core.write32(0x80210040, 1, kMapped);           // the first RAM mirror: another address
        core.write32(0x80010100, 2, kMapped);           // hi is exclusive
        // This word ends at 0x8000FFFF, right below lo, so with the store at hi both edges of the
        // range are covered.
        core.write32(0x8000FFFC, 3, kMapped);
    });
    EXPECT_EQ(core.storeWatch.hits(), 1);
    EXPECT_EQ(countOf(log, "[cw] #"), 1u) << log;
    EXPECT_TRUE(contains(log, "[cw] #1 f0 store w4 [80010040]=CAFEF00D pc=00000000 ra=00000000 sp=00000000")) << log;
}

TEST(StoreWatchSettings, AMalformedRangeArmsNothingAndSaysSo) {
    RuntimeKnob range("TANDREL_CW", "80010000");
    std::unique_ptr<psx::GameHardware> hw;
    const std::string log = captureLog("", [&] { hw = psx::makeGameHardware(); });
    EXPECT_TRUE(contains(log, "[cw:error] TANDREL_CW='80010000' is not a 'lo,hi' pair; no watch is armed")) << log;
    EXPECT_FALSE(hw->core.storeWatch.armed());
    // The address is the one the malformed text names, so a watch armed from half a pair would
    // count this store.
    hw->core.write8(0x80010000, 1, kMapped);
    EXPECT_EQ(hw->core.storeWatch.hits(), 0);
}

TEST(StoreWatchSettings, HitsBeyondTheLimitAreCountedButNotLogged) {
    RuntimeKnob range("TANDREL_CW", "80010000,80010100");
    RuntimeKnob max("TANDREL_CW_MAX", "2");
    std::unique_ptr<psx::GameHardware> hw;
    captureLog("", [&] { hw = psx::makeGameHardware(); });
    const std::string log = captureLog("", [&] {
        // The words at 0x80010000, 0x80010004 and 0x80010008 all lie in the range. The limit of 2
        // silences the third line, while the count still goes to 3.
        for (std::uint32_t i = 0; i < 3; ++i) hw->core.write32(0x80010000 + 4 * i, i, kMapped);
    });
    EXPECT_EQ(hw->core.storeWatch.hits(), 3);
    EXPECT_EQ(countOf(log, "[cw] #"), 2u) << log;
    EXPECT_FALSE(contains(log, "#3 ")) << log;
}

TEST(StoreWatchSettings, ThePowerOnOfANewMachineStartsUnarmedWithoutTheSetting) {
    auto hw = psx::makeGameHardware();
    EXPECT_FALSE(hw->core.storeWatch.armed());
    // Armed by hand, without the setting, so the power-on that follows finds nothing to arm from
    // and has to clear the existing watch.
    captureLog("", [&] { hw->core.storeWatch.arm(psx::packRange(0x10000, 0x10010)); });
    captureLog("", [&] { hw->core.powerOn(nullptr); });
    EXPECT_FALSE(hw->core.storeWatch.armed()) << "power-on resets the watch";
}

// The machine is built without the setting, so each test starts unarmed and picks its range with
// arm(). core refers into *hw and must stay declared after it.
struct StoreWatchFixture : testing::Test {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;

    // Arming writes a log line; it is captured here so that it stays out of the logs the tests
    // count hits in.
    void arm(std::uint32_t lo, std::uint32_t hi) {
        captureLog("", [&] { core.storeWatch.arm(psx::packRange(lo, hi)); });
    }
};

TEST_F(StoreWatchFixture, EveryWriteOperationOfTheMemoryApiIsOfferedWithItsWidth) {
    arm(0x1F800000, 0x1F800400);
    core.preciseShadow.setEnabled(true);
    const std::string log = captureLog("", [&] {
        core.write8(0x1F800001, 0xAB, kMapped);
        core.write16(0x1F800002, 0xBEEF, kMapped);
        core.write32(0x1F800004, 0x01020304, kMapped);
        core.poke8(0x1F800008, 0x77);
        core.poke32(0x1F80000C, 0x99);
        psx::writeShadowedWord(core, 0x1F800010, 0x55, {}, kMapped);
    });
    // Six calls give six hits, so a shadowed word write is offered once and not a second time for
    // its shadow.
    EXPECT_EQ(core.storeWatch.hits(), 6);
    // The scratchpad is no RAM: its addresses are shown physical.
    EXPECT_TRUE(contains(log, "#1 f0 store w1 [1F800001]=000000AB ")) << log;
    EXPECT_TRUE(contains(log, "#2 f0 store w2 [1F800002]=0000BEEF ")) << log;
    EXPECT_TRUE(contains(log, "#3 f0 store w4 [1F800004]=01020304 ")) << log;
    EXPECT_TRUE(contains(log, "#4 f0 store w1 [1F800008]=00000077 ")) << log;
    EXPECT_TRUE(contains(log, "#5 f0 store w4 [1F80000C]=00000099 ")) << log;
    EXPECT_TRUE(contains(log, "#6 f0 store w4 [1F800010]=00000055 ")) << log;
}

// An open undo level that has saved a line already needs nothing more for a store into it; the
// watch still sees each one.
TEST_F(StoreWatchFixture, StoresIntoALineAnOpenLevelSavedAreOfferedEachTime) {
    // All four stores fall into one saved line. Only the first has anything to save, so a watch
    // reached just on the saving path would count 1 instead of 4. The count is read after the pop,
    // which does not take hits back.
    arm(0x10000, 0x10100);
    core.undoLog.push();
    captureLog("", [&] {
        for (std::uint32_t i = 0; i < 4; ++i) core.write32(0x80010000 + 4 * i, i, kMapped);
    });
    core.undoLog.pop();
    EXPECT_EQ(core.storeWatch.hits(), 4);
}

TEST_F(StoreWatchFixture, ABlockCopyIsOfferedByteByByte) {
    // The copy covers 0x800100F8 to 0x800100FF, up to the last byte below hi, so all eight bytes
    // count. A block offered as one store would give a single hit.
    arm(0x10000, 0x10100);
    const std::array<std::uint8_t, 8> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::string log = captureLog("", [&] { core.writeBlock(0x800100F8, bytes, kMapped); });
    EXPECT_EQ(core.storeWatch.hits(), 8);
    EXPECT_EQ(countOf(log, " store w1 "), 8u) << log;
    EXPECT_TRUE(contains(log, "#8 f0 store w1 [800100FF]=00000008 ")) << log;
    EXPECT_EQ(core.read8(0x800100FF), 8u) << "the copy still lands";
}

TEST_F(StoreWatchFixture, TheLineNamesTheCpuRegistersAndThePresentFrame) {
    executor_test::FakePresentClock present;
    present.presents = 7;
    core.executor().setPresentClock(&present);
    core.regs[psx::kRegPc] = 0x80012340;
    core.regs[psx::kRegRa] = 0x80015008;
    core.regs[psx::kRegSp] = 0x801FFF00;
    arm(0x80010000, 0x80010004);
    const std::string log = captureLog("", [&] { core.write32(0x80010000, 5, kMapped); });
    EXPECT_TRUE(contains(log, "[cw] #1 f7 store w4 [80010000]=00000005 pc=80012340 ra=80015008 sp=801FFF00")) << log;
    // The clock is a local of this test and dies before the fixture's machine, so the executor
    // must let go of its pointer here.
    core.executor().setPresentClock(nullptr);
}

TEST_F(StoreWatchFixture, ArmingRestartsTheCountAndAnEmptyRangeDisarms) {
    arm(0x10000, 0x10100);
    core.write32(0x80010000, 1, kMapped);
    EXPECT_EQ(core.storeWatch.hits(), 1);
    arm(0x10000, 0x10100);
    EXPECT_EQ(core.storeWatch.hits(), 0);
    // lo equal to hi holds no address. The store below goes to physical 0, the address where such
    // a range would start.
    arm(0, 0);
    EXPECT_FALSE(core.storeWatch.armed());
    core.write32(0x80000000, 1, kMapped);
    EXPECT_EQ(core.storeWatch.hits(), 0);
}

TEST(StoreWatchExtras, RegisterDumpAndBacktraceFollowEachLoggedHit) {
    // The fixture is not used here because it builds its machine before the test body runs, too
    // late for these settings to take effect.
    RuntimeKnob range("TANDREL_CW", "80010000,80010100");
    RuntimeKnob gprs("TANDREL_CW_GPR", "1");
    RuntimeKnob backtrace("TANDREL_CW_BT", "1");
    std::unique_ptr<psx::GameHardware> hw;
    captureLog("", [&] { hw = psx::makeGameHardware(); });
    hw->core.regs[psx::kRegV0] = 0x22;
    hw->core.regs[psx::kRegRa] = 0x80015008;
    const std::string log = captureLog("", [&] { hw->core.write8(0x80010000, 1, kMapped); });
    EXPECT_TRUE(contains(log, "[cw]   gprs: zero=00000000 at=00000000 v0=00000022 v1=00000000 a0=00000000")) << log;
    EXPECT_TRUE(contains(log, " fp=00000000 ra=80015008\n")) << log;
    // Only the heading is checked, since the frames under it depend on the host and the build.
    EXPECT_TRUE(contains(log, "[host-backtrace] host backtrace: ")) << log;
}

}  // namespace
