// Capturing motion records, pairing two consecutive captures by key and identity, writing the
// interpolated fields through a redraw scope, and the counts the tracker keeps per interval.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/machine/log_capture.hpp"
#include "tests/titles/render/redraw/redraw_machine.hpp"
#include "titles/render/motion/motion_tracker.hpp"
#include "titles/render/redraw/guest_redraw.hpp"

namespace {

using namespace psx::game;

// Drives the tracker over a small guest table: fill entries, capture, change them, capture again,
// then pair inside a redraw scope and read guest memory. Pairing needs two captures since the last
// forget, and a record pairs only if its address, masked identity and any incarnation counter
// agree. Paired fields hold interpolated values while the scope is open and return to the captured
// state when it closes. Counts gather per interval, and settling either adds them to the totals or
// drops them.
constexpr std::uint32_t kTable = 0x80100000;
// Holds the address of a table rather than a table, for the kind that finds its base through a
// pointer.
constexpr std::uint32_t kPointer = 0x80100800;
constexpr std::uint32_t kStride = 16;

// Entry layout: +0 position (Int32), +4 angle (Angle12Low), +8 identity byte, +12 stop byte.
constexpr std::array<MotionField, 2> kFields{{{0, 0}, {4, 5}}};
// Only bit 7 of the word at +8 takes part in the comparison; the other bits may change without
// breaking a pair.
constexpr std::array<MotionIdentity, 1> kIdentity{{{8, 0x80}}};

// The walk ends at the entry whose byte at +12 is 0xFF, and that entry is not captured. Tests
// change the returned copy to vary a single rule. The count of 8 matches the size of the
// SlotCounters array.
MotionRecordKind tableKind(const char* name = "things") {
    MotionRecordKind kind;
    kind.name = name;
    kind.base = kTable;
    kind.fields = kFields;
    kind.identity = kIdentity;
    kind.stride = kStride;
    kind.count = 8;
    kind.stop = {12, 0xFF, 0xFF, 1};
    return kind;
}

class SlotCounters final : public MotionIncarnation {
public:
    // Turns an entry address back into a slot, so kTable + 16 reads counter 1. This holds only for
    // the eight entries starting at kTable; another base would index outside the array.
    std::uint32_t incarnation(psx::Core&, std::uint32_t entry) override { return counters[(entry - kTable) / kStride]; }
    std::array<std::uint32_t, 8> counters{};
};

// Ignores the fraction and writes the sum of both states, a result the built-in kinds would not
// give at 0.5: 1 and 10 become 11. The recorded keys show which pairs reached the rule.
class HalfwayRule final : public MotionRule {
public:
    void interpolate(const MotionRecordPair& pair, float, std::span<std::uint32_t> out) override {
        keys.push_back(pair.key);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = pair.previous[i] + pair.current[i];
    }
    std::vector<std::uint32_t> keys;
};

class CountingSource final : public MotionSource {
public:
    const char* name() const override { return "camera"; }
    void sample(psx::Core&) override { ++samples; }
    // Fixed counts, 3 items of which 1 is unpaired, so the source's row can be told apart from the
    // record rows.
    MotionCounts apply(GuestRedraw&, float) override { return {3, 1}; }
    int samples = 0;
};

struct MotionTrackerTest : redraw_test::RedrawMachine {
    // Writes whole words; on the little-endian guest the identity and stop values land in the
    // bytes at +8 and +12, and the bytes above them become zero.
    void entry(std::uint32_t i, std::uint32_t position, std::uint32_t angle, std::uint8_t identity = 0,
               std::uint8_t stop = 0) {
        const std::uint32_t at = kTable + i * kStride;
        core.poke32(at, position);
        core.poke32(at + 4, angle);
        core.poke32(at + 8, identity);
        core.poke32(at + 12, stop);
    }
    void endTableAt(std::uint32_t i) { entry(i, 0, 0, 0, 0xFF); }
};

TEST_F(MotionTrackerTest, PairedRecordsAreInterpolatedInsideTheScopeAndUnpairedOnesLeftAsTheyAre) {
    const std::array<MotionRecordKind, 1> kinds{tableKind()};
    MotionTracker tracker(kinds, {});
    entry(0, 100, 0x0FFF);
    entry(1, 10, 0, 0x00);
    entry(2, 7, 0);
    entry(3, 50, 0);
    endTableAt(4);
    captureMotionRecords(tracker, core);
    // One capture has nothing to be paired with.
    EXPECT_FALSE(tracker.pairable());
    entry(0, 200, 0x0001);
    entry(1, 20, 0, 0x80);  // the masked identity bit changed: another thing in the slot
    entry(2, 8, 0, 0x7F);   // unmasked identity bits do not count
    endTableAt(3);          // entry 3 is gone
    captureMotionRecords(tracker, core);
    ASSERT_TRUE(tracker.pairable());
    {
        // The block bounds the scope's life: interpolated values can be read only before its
        // closing brace, where the old contents come back.
        GuestRedraw redraw(core);
        const std::string log =
            machine_test::captureLog("motion", [&] { pairMotionRecords(tracker, redraw, 0.5f); });
        // The total counts records of the newer capture, so entry 3, which exists only in the
        // older one, is in neither number.
        EXPECT_NE(log.find("things: 2 of 3 records paired at t=0.50"), std::string::npos) << log;
        EXPECT_EQ(core.read32(kTable), 150u);
        EXPECT_EQ(core.read32(kTable + 4), 0x1000u);
        EXPECT_EQ(core.read32(kTable + kStride), 20u) << "not paired: drawn at its new state";
        EXPECT_EQ(core.read32(kTable + 2 * kStride), 8u) << "7 -> 8 at 0.5 rounds half to even";
    }
    EXPECT_EQ(core.read32(kTable), 200u) << "the close undoes every write";
    // One row per kind, followed by one per source; this tracker has no sources.
    ASSERT_EQ(tracker.run().size(), 1u);
    EXPECT_EQ(tracker.run()[0].total, 3u);
    EXPECT_EQ(tracker.run()[0].unpaired, 1u);
}

TEST_F(MotionTrackerTest, AStopByteAtTheFirstEntryCapturesNothing) {
    MotionRecordKind via = tableKind("via pointer");
    via.base = kPointer;
    via.viaPointer = 1;
    const std::array<MotionRecordKind, 2> kinds{tableKind(), via};
    // The pointer skips entry 0, whose stop byte ends the direct walk at once, so the second kind
    // starts at entry 1.
    core.poke32(kPointer, kTable + kStride);
    endTableAt(0);
    entry(1, 5, 0);
    endTableAt(2);
    MotionTracker tracker(kinds, {});
    captureMotionRecords(tracker, core);
    const MotionCapture& capture = tracker.current();
    // The ends accumulate over the kinds: the first owns no keys, and the second owns those from 0
    // up to 1.
    EXPECT_EQ(capture.kindEnds, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(capture.keys, (std::vector<std::uint32_t>{kTable + kStride}));
    EXPECT_EQ(capture.words, (std::vector<std::uint32_t>{0, 5, 0})) << "identity, then the fields";
}

TEST_F(MotionTrackerTest, AcceptAndRunningOffGuestMemoryLimitTheWalk) {
    MotionRecordKind kind = tableKind();
    // Without a stop rule, only the accept rule and the end of memory can shorten this walk.
    kind.stop = {};
    kind.accept = {8, 0x10, 0x20, 1};
    kind.base = 0x1F8003E0;  // two entries fit below the end of the scratchpad
    const std::array<MotionRecordKind, 1> kinds{kind};
    core.poke32(0x1F8003E8, 0x10);
    // The byte at +8 of the second entry: 0x21 fails the accept rule, while 0x10 in the first
    // passes. A third entry would begin at 0x1F800400, past the scratchpad.
    core.poke32(0x1F8003F8, 0x21);
    MotionTracker tracker(kinds, {});
    captureMotionRecords(tracker, core);
    EXPECT_EQ(tracker.current().keys, (std::vector<std::uint32_t>{0x1F8003E0}));
}

TEST_F(MotionTrackerTest, AReusedSlotIsNotPaired) {
    SlotCounters lives;
    MotionRecordKind kind = tableKind();
    kind.incarnation = &lives;
    const std::array<MotionRecordKind, 1> kinds{kind};
    MotionTracker tracker(kinds, {});
    entry(0, 100, 0);
    entry(1, 100, 0);
    endTableAt(2);
    captureMotionRecords(tracker, core);
    entry(0, 200, 0);
    entry(1, 200, 0);
    // Address and identity of slot 1 stay the same, so the changed counter alone keeps it from
    // pairing; slot 0 serves as the control.
    lives.counters[1] = 1;
    captureMotionRecords(tracker, core);
    GuestRedraw redraw(core);
    pairMotionRecords(tracker, redraw, 0.5f);
    EXPECT_EQ(core.read32(kTable), 150u);
    EXPECT_EQ(core.read32(kTable + kStride), 200u);
}

// Fields that follow one another word by word are stored as one run; any others each at their
// own offset, in the kind's order.
TEST_F(MotionTrackerTest, EachFieldLandsAtItsOwnOffsetWhateverTheirOrder) {
    // Offset 4 comes before offset 0, so these fields do not form a rising run. Storing them as
    // one would put the angle and the position in the wrong words.
    constexpr std::array<MotionField, 2> kReversed{{{4, 5}, {0, 0}}};
    MotionRecordKind kind = tableKind();
    kind.fields = kReversed;
    const std::array<MotionRecordKind, 1> kinds{kind};
    MotionTracker tracker(kinds, {});
    entry(0, 100, 0x0FFF);
    endTableAt(1);
    captureMotionRecords(tracker, core);
    entry(0, 200, 0x0001);
    captureMotionRecords(tracker, core);
    {
        GuestRedraw redraw(core);
        pairMotionRecords(tracker, redraw, 0.5f);
        EXPECT_EQ(core.read32(kTable), 150u);
        EXPECT_EQ(core.read32(kTable + 4), 0x1000u);
        EXPECT_EQ(core.read32(kTable + 8), 0u) << "the identity word beside them is not written";
    }
    EXPECT_EQ(core.read32(kTable), 200u);
    EXPECT_EQ(core.read32(kTable + 4), 1u);
}

TEST_F(MotionTrackerTest, ARuleWritesEveryFieldWordOfAPair) {
    HalfwayRule rule;
    MotionRecordKind kind = tableKind();
    kind.rule = &rule;
    const std::array<MotionRecordKind, 1> kinds{kind};
    MotionTracker tracker(kinds, {});
    entry(0, 1, 2);
    endTableAt(1);
    captureMotionRecords(tracker, core);
    entry(0, 10, 20);
    captureMotionRecords(tracker, core);
    GuestRedraw redraw(core);
    pairMotionRecords(tracker, redraw, 0.5f);
    // The rule is called once for the pair, with the entry's guest address as its key.
    EXPECT_EQ(rule.keys, (std::vector<std::uint32_t>{kTable}));
    EXPECT_EQ(core.read32(kTable), 11u);
    // 2 + 20 = 22: the angle word also takes the rule's result instead of its own kind's.
    EXPECT_EQ(core.read32(kTable + 4), 22u);
}

TEST_F(MotionTrackerTest, GenerationsAfterForgetAndWhatSettleKeeps) {
    const std::array<MotionRecordKind, 1> kinds{tableKind()};
    CountingSource source;
    const std::array<MotionSource*, 1> sources{&source};
    MotionTracker tracker(kinds, sources);
    entry(0, 1, 0);
    endTableAt(1);
    captureMotionRecords(tracker, core);
    // Unchanged memory still counts as a new generation, and the source is sampled at each
    // capture.
    captureMotionRecords(tracker, core);
    EXPECT_EQ(tracker.generations(), 2u);
    EXPECT_EQ(source.samples, 2);
    // The count starts over, so two further captures are needed before anything pairs again.
    tracker.forget();
    captureMotionRecords(tracker, core);
    EXPECT_EQ(tracker.generations(), 1u) << "the capture before forget is stale";
    {
        GuestRedraw redraw(core);
        pairMotionRecords(tracker, redraw, 0.5f);
    }
    EXPECT_EQ(tracker.run()[0].total, 0u) << "nothing pairs at generation 1";
    captureMotionRecords(tracker, core);
    ASSERT_TRUE(tracker.pairable());

    // Settles while the redraw is still open; the guest writes are undone afterwards, when the
    // lambda returns.
    const auto interval = [&](bool commit) {
        GuestRedraw redraw(core);
        pairMotionRecords(tracker, redraw, 0.5f);
        tracker.settle(commit);
    };
    interval(false);
    EXPECT_EQ(tracker.totals()[0].total, 0u) << "a refused interval leaves no trace";
    // Row 1 is the source, after the single kind. Its 3 items are gone as well, so a refusal
    // clears the interval's counts for kinds and sources alike.
    EXPECT_EQ(tracker.run()[1].total, 0u);
    interval(true);
    EXPECT_EQ(tracker.totals()[0].total, 1u);
    EXPECT_EQ(tracker.totals()[0].unpaired, 0u);
    EXPECT_EQ(tracker.totals()[1].total, 3u);
    EXPECT_EQ(tracker.totals()[1].unpaired, 1u);
    const std::string log = machine_test::captureLog("", [&] { tracker.reportRunEnd(); });
    // The report puts unpaired before total and takes both from the committed totals, so the
    // refused interval does not turn this into 0 of 2.
    EXPECT_NE(log.find("run-end: things: 0 of 1 record draw(s) unpaired"), std::string::npos) << log;
    EXPECT_NE(log.find("run-end: camera: 1 of 3 item draw(s) unpaired"), std::string::npos) << log;
}

}  // namespace
