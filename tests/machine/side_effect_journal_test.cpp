// The side-effect journal: what each mode performs, logs and answers, the per-call bound, the
// stop of a discarded run in host code and in compiled code, and the texts of effects and bounds.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "executor_machine.hpp"
#include "machine/side_effect_journal.hpp"

namespace {

using psx::InvalidationSource;
using psx::cpu::describeBound;
using psx::cpu::describeEffect;
using psx::cpu::DiscardedRunTouchedDevice;
using psx::cpu::JournalBoundExceeded;
using psx::cpu::kJournalBound;
using psx::cpu::SideEffect;
using psx::cpu::SideEffectKind;
using Journal = psx::cpu::SideEffectJournal;
using Mode = Journal::Mode;

// A store to this register ends up in hw->interrupts.mask, so the tests tell a performed write
// from a withheld one by reading that field.
constexpr std::uint32_t kIMask = 0x1F801074;
constexpr std::uint32_t kIStat = 0x1F801070;

// gtest builds a new fixture for each test, so the interrupt mask, the dispatch ring and RAM
// contents set by one test do not reach the next.
struct SideEffectJournalTest : testing::Test, executor_test::ExecutorMachine {};

TEST_F(SideEffectJournalTest, AnOriginalRunPerformsAndLogsItsDeviceAccesses) {
    Journal journal(Mode::Original);
    {
        // The scope attaches the journal to the core and detaches it at the closing brace, which
        // is why core.journal is null again afterwards. Device accesses made after the block would
        // not be logged.
        Journal::Scope scope(core, journal);
        core.write32(kIMask, 0x5, InvalidationSource::MappedStore);
        EXPECT_EQ(core.read32(kIMask), 0x5u);
        core.write32(0x80000100, 9, InvalidationSource::MappedStore);  // RAM is not journaled
    }
    EXPECT_EQ(core.journal, nullptr);
    EXPECT_EQ(hw->interrupts.mask, 0x5u);
    // The fields are kind, address, width in bytes and value. The read carries 5 because the write
    // before it really reached the device, and the RAM store adds no third entry.
    const std::vector<SideEffect> expected{{SideEffectKind::DeviceWrite, kIMask, 4, 5},
                                           {SideEffectKind::DeviceRead, kIMask, 4, 5}};
    EXPECT_EQ(std::vector(journal.effects().begin(), journal.effects().end()), expected);
    EXPECT_FALSE(journal.note().has_value());
}

TEST_F(SideEffectJournalTest, ANativeRunWithholdsWritesAndAnswersReadsFromTheReplay) {
    // The native run's n-th effect is matched with the replay entry at the same position, whatever
    // its kind, so the native write uses up position 1. The values all differ, so each served
    // value shows which entry it came from.
    const std::vector<SideEffect> replay{
        {SideEffectKind::DeviceRead, kIMask, 4, 0x11},
        {SideEffectKind::DeviceWrite, kIMask, 4, 0x22},
        {SideEffectKind::DeviceRead, kIMask, 4, 0x33},
        {SideEffectKind::DeviceRead, kIMask, 2, 0x44},
        {SideEffectKind::DeviceRead, kIMask, 4, 0x55},
    };
    // 0x7 is no replay value and not the value written below. A read that got through to the
    // device would return 0x7, and a write that got through would change it to 0x99.
    hw->interrupts.mask = 0x7;
    Journal journal(Mode::Native, replay);
    std::vector<std::uint32_t> served;
    {
        Journal::Scope scope(core, journal);
        served.push_back(core.read32(kIMask));  // aligned with a read of the same address: 0x11
        core.write32(kIMask, 0x99, InvalidationSource::MappedStore);
        served.push_back(core.read32(kIMask));  // aligned with a read of the same address: 0x33
        // Position 3 holds a 16-bit read, so the answer is the last 32-bit read of the address in
        // the whole replay. That is 0x55 at position 4, which lies after the current position and
        // not before it.
        served.push_back(core.read32(kIMask));  // aligned with a 16-bit read: the last 32-bit read
        served.push_back(core.read16(kIMask));  // aligned with a 32-bit read: the last 16-bit read
        served.push_back(core.read32(kIMask));  // past the replay's end: the last 32-bit read
        served.push_back(core.read32(kIStat));  // no read of this address anywhere: 0
    }
    EXPECT_EQ(served, (std::vector<std::uint32_t>{0x11, 0x33, 0x55, 0x44, 0x55, 0}));
    EXPECT_EQ(hw->interrupts.mask, 0x7u) << "nothing reached the device";
    // Six reads and one withheld write. The write must be logged although it is not performed,
    // since it takes a position that the later reads are aligned by.
    ASSERT_EQ(journal.effects().size(), 7u);
    // The log keeps the native value 0x99, not the replay's 0x22, so a comparison of the two logs
    // can see the difference.
    EXPECT_EQ(journal.effects()[1], (SideEffect{SideEffectKind::DeviceWrite, kIMask, 4, 0x99}));
    EXPECT_EQ(journal.effects()[6], (SideEffect{SideEffectKind::DeviceRead, kIStat, 4, 0}))
        << "a read is logged with the value served";
}

TEST_F(SideEffectJournalTest, ANestedOverrideRunsInTheNativeRunOnlyWhereTheOriginalCalledIt) {
    const std::vector<SideEffect> replay{{SideEffectKind::DeviceRead, kIMask, 4, 1},
                                         {SideEffectKind::NestedOverride, 0x80012000, 0, 0}};
    Journal journal(Mode::Native, replay);
    // A refused call is logged as well and takes position 0. That moves the second, identical call
    // to position 1, where the replay has the override, and the third to position 2, past the end.
    // Hence three effects for one admitted call.
    EXPECT_FALSE(journal.admitBoundary(2, 0x80012000, 0, false)) << "aligned with a read";
    EXPECT_TRUE(journal.admitBoundary(2, 0x80012000, 0, false)) << "aligned with the same override";
    EXPECT_FALSE(journal.admitBoundary(2, 0x80012000, 0, false)) << "past the end of the replay";
    EXPECT_EQ(journal.effects().size(), 3u);
    EXPECT_FALSE(journal.note().has_value()) << "nested overrides are compared, not incomparable";

    Journal original(Mode::Original);
    EXPECT_TRUE(original.admitBoundary(2, 0x80012000, 0, false));
}

TEST_F(SideEffectJournalTest, HostServicesMakeTheRunIncomparableWithTheFirstOneNamed) {
    Journal original(Mode::Original);
    // Three services run in turn and all three are logged, but the note keeps the first one and
    // the later two do not replace it.
    EXPECT_TRUE(original.admitBoundary(4, 0xA0, 0x25, true));
    EXPECT_TRUE(original.allowsPendingWork());
    EXPECT_TRUE(original.noteSyscall(1, 0x80010040));
    EXPECT_EQ(original.note(), "original path performed bios-call @0x000000A0 function 0x25");
    EXPECT_EQ(original.effects().size(), 3u);

    Journal pending(Mode::Original);
    EXPECT_TRUE(pending.allowsPendingWork());
    EXPECT_EQ(pending.note(), "original path serviced asynchronous pending work (interrupt or host turn)");

    // Pending work is refused without an effect or a note, so the syscall after it is the first to
    // be named. The note is set although the native run refuses the syscall.
    Journal native(Mode::Native);
    EXPECT_FALSE(native.allowsPendingWork());
    EXPECT_TRUE(native.effects().empty()) << "pending work waits without a trace";
    EXPECT_FALSE(native.noteSyscall(3, 0x80010040));
    EXPECT_FALSE(native.admitBoundary(3, 0x80013000, 0, false));
    EXPECT_EQ(native.note(), "native path performed syscall @0x80010040 function 0x3");
}

TEST_F(SideEffectJournalTest, TheEffectPastTheBoundIsRefusedAndCounted) {
    for (const Mode mode : {Mode::Original, Mode::Native, Mode::Discarded}) {
        Journal journal(mode);
        Journal::Scope scope(core, journal);
        // Outside such a scope the native journal would throw at the first refused write, as the
        // next test shows, and the counts of later refusals could not be checked.
        Journal::NoThrowScope noThrow(core);
        // Exactly kJournalBound effects fit. The bound counts as reached only when one more
        // arrives, not when the log becomes full.
        for (std::size_t i = 0; i < kJournalBound; ++i) journal.recordWrite(0x1F801800, 1, 1);
        EXPECT_FALSE(journal.bound().reached);
        // recordWrite takes address, value, width, while SideEffect lists width before value, so
        // this call is expected back as {DeviceWrite, 0x1F801804, 2, 7}. Only this first refused
        // effect is kept as the offending one, but all three are counted as refused.
        journal.recordWrite(0x1F801804, 7, 2);
        journal.recordWrite(0x1F801808, 8, 4);
        journal.recordWrite(0x1F80180C, 9, 4);
        EXPECT_EQ(journal.effects().size(), kJournalBound);
        const Journal::BoundRecord& bound = journal.bound();
        EXPECT_TRUE(bound.reached);
        EXPECT_EQ(bound.path, mode);
        EXPECT_EQ(bound.offending, (SideEffect{SideEffectKind::DeviceWrite, 0x1F801804, 2, 7}));
        EXPECT_EQ(bound.journaled, kJournalBound);
        EXPECT_EQ(bound.refused, 3u);
        EXPECT_FALSE(bound.stopped) << "inside a no-throw scope nothing stops";
    }
}

TEST_F(SideEffectJournalTest, ANativeRunOutsideCompiledCodeStopsAtTheBound) {
    Journal native(Mode::Native);
    for (std::size_t i = 0; i < kJournalBound; ++i) native.recordWrite(0x1F801800, 1, 1);
    EXPECT_THROW(native.recordWrite(0x1F801800, 2, 1), JournalBoundExceeded);
    EXPECT_TRUE(native.bound().stopped);
    EXPECT_EQ(native.bound().refused, 1u);

    Journal original(Mode::Original);
    // The <= makes one write more than fits. It still returns true, since an original run has to
    // perform its effects even when the log can take no more; only the journaling ends.
    for (std::size_t i = 0; i <= kJournalBound; ++i) EXPECT_TRUE(original.recordWrite(0x1F801800, 1, 1));
    EXPECT_TRUE(original.bound().reached);
    EXPECT_FALSE(original.bound().stopped) << "an original run keeps performing its effects";
}

TEST_F(SideEffectJournalTest, ADiscardedRunReadsTheCountersAndStopsAtAnyOtherDeviceTouch) {
    Journal journal(Mode::Discarded);
    Journal::Scope scope(core, journal);
    // Two counter addresses, each also given through another segment: 0x9F801120 and 0xBF801110
    // are 0x1F801120 and 0x1F801110 once the segment bits are dropped. The exemption therefore has
    // to go by physical address.
    for (const std::uint32_t counter : {0x1F801110u, 0x9F801120u, 0xBF801110u, 0x1F801120u}) core.read32(counter);
    EXPECT_TRUE(journal.noteSyscall(0, 0x80010000));
    EXPECT_TRUE(journal.noteSyscall(2, 0x80010000));
    const std::uint32_t withheld[] = {0x80013000};
    // A listed service is refused without becoming a touch. It is logged all the same, and with
    // the library call it makes up the two effects counted below.
    journal.withhold(withheld);
    EXPECT_FALSE(journal.admitBoundary(3, 0x80013000, 0, false)) << "a withheld service is skipped";
    EXPECT_TRUE(journal.admitBoundary(4, 0xA0, 0x33, false)) << "a pure library call runs";
    EXPECT_FALSE(journal.touch().present);
    ASSERT_EQ(journal.effects().size(), 2u) << "counter reads and harmless syscalls leave no trace";

    hw->interrupts.mask = 0x3;
    EXPECT_THROW(core.write32(kIMask, 0, InvalidationSource::MappedStore), DiscardedRunTouchedDevice);
    EXPECT_EQ(hw->interrupts.mask, 0x3u);
    EXPECT_TRUE(journal.touch().present);
    EXPECT_EQ(journal.touch().effect, (SideEffect{SideEffectKind::DeviceWrite, kIMask, 4, 0}));
    EXPECT_THROW(core.read32(kIStat), DiscardedRunTouchedDevice) << "a read touches too";
    EXPECT_EQ(journal.touch().effect.kind, SideEffectKind::DeviceWrite) << "the first touch is kept";
}

TEST_F(SideEffectJournalTest, TheTouchRecordKeepsTheNewestSixDispatchReturns) {
    // Each entry pairs two addresses, and the record takes the second of each pair, newest first.
    // With nine entries the newest is index 8, so six returns run from 0x80030008 down to
    // 0x80030003.
    for (std::uint32_t i = 0; i < 9; ++i) core.dispatchRing.entries[i] = {0x80020000 + i, 0x80030000 + i};
    core.dispatchRing.count = 9;
    Journal journal(Mode::Discarded);
    Journal::Scope scope(core, journal);
    EXPECT_THROW(journal.noteSyscall(5, 0x80010010), DiscardedRunTouchedDevice);
    EXPECT_EQ(std::vector(journal.touchReturns().begin(), journal.touchReturns().end()),
              (std::vector<std::uint32_t>{0x80030008, 0x80030007, 0x80030006, 0x80030005, 0x80030004, 0x80030003}));
}

TEST_F(SideEffectJournalTest, ADiscardedRunTouchingADeviceInCompiledCodeStopsAtTheEndOfThatSlice) {
    // The first store goes to 0x1F800000 + 0x1074 = 0x1F801074, the interrupt mask. The branch
    // puts the RAM store into a block of its own, so the word at 0x80020000 shows whether the run
    // went on after the touch.
    load(R"(
    lui   $t1, 0x1F80
    li    $t2, 0x7
    sw    $t2, 0x1074($t1)
    b     later
    nop
later:
    lui   $t3, 0x8002
    sw    $t2, 0($t3)
    break 1, 0
)");
    hw->interrupts.mask = 0;
    Journal journal(Mode::Discarded);
    {
        Journal::Scope scope(core, journal);
        EXPECT_THROW(run(), DiscardedRunTouchedDevice);
    }
    EXPECT_TRUE(journal.touch().present);
    EXPECT_EQ(journal.touch().effect, (SideEffect{SideEffectKind::DeviceWrite, kIMask, 4, 7}));
    EXPECT_EQ(hw->interrupts.mask, 0u) << "the write was withheld";
    EXPECT_EQ(core.read32(0x80020000), 0u) << "the run stopped before the next block";
}

TEST(SideEffectJournalText, EffectsBoundsAndNamesReadAsTheyShould) {
    // The fourth field is read by kind: a value for device accesses, a function number for BIOS
    // calls and syscalls. Widths are stored in bytes and printed in bits, so 4 becomes 32-bit. The
    // last row casts a number that names no kind and must give "unknown".
    const struct {
        SideEffect effect;
        const char* text;
    } effects[] = {
        {{SideEffectKind::DeviceRead, 0x1F801814, 4, 0x1C000000}, "device-read 32-bit @0x1F801814 = 0x1C000000"},
        {{SideEffectKind::DeviceWrite, 0x1F801C00, 2, 0x3FFF}, "device-write 16-bit @0x1F801C00 = 0x00003FFF"},
        {{SideEffectKind::NestedOverride, 0x80012340, 0, 0}, "nested-override @0x80012340"},
        {{SideEffectKind::PlatformService, 0x80013000, 0, 0}, "platform-service @0x80013000"},
        {{SideEffectKind::BiosCall, 0xB0, 0, 0x4A}, "bios-call @0x000000B0 function 0x4A"},
        {{SideEffectKind::PadWorkArea, 0xC0, 0, 0}, "pad-work-area @0x000000C0"},
        {{SideEffectKind::Syscall, 0x80010044, 0, 1}, "syscall @0x80010044 function 0x1"},
        {{SideEffectKind::PendingWork, 0, 0, 0}, "pending-work @0x00000000"},
        {{static_cast<SideEffectKind>(8), 1, 2, 3}, "unknown"},
    };
    for (const auto& [effect, text] : effects) EXPECT_EQ(describeEffect(effect), text);

    EXPECT_EQ(psx::cpu::journalModeName(Mode::Discarded), "discarded");
    EXPECT_EQ(psx::cpu::journalModeName(static_cast<Mode>(3)), "unknown");

    // Designated initializers have to follow the declaration order of BoundRecord, so a reordered
    // struct breaks this line at compile time.
    Journal::BoundRecord bound{.path = Mode::Native,
                               .offending = {SideEffectKind::DeviceWrite, 0x1F801810, 4, 0x01000000},
                               .journaled = kJournalBound,
                               .refused = 2,
                               .stopped = true,
                               .reached = true};
    EXPECT_EQ(describeBound(bound),
              "native path reached the 1048576-effect per-call side-effect journal bound at device-write 32-bit "
              "@0x1F801810 = 0x01000000 after 1048576 journaled effect(s); 2 further effect(s) were refused and are "
              "NOT in the log; the call was stopped and the run continues from the original. A call that reaches "
              "this bound is a gate failure, not a comparison");
    // The stopped flag alone changes the wording, so only that part of the text is checked again.
    bound.stopped = false;
    EXPECT_NE(describeBound(bound).find("the call could not be stopped and"), std::string::npos);
}

}  // namespace
