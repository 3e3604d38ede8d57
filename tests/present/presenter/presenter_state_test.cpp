// The presenter's part of a machine state: a round trip restores what a later commit and the
// renderer read, and every refused stream leaves the presenter exactly as it was.

#include <gtest/gtest.h>

#include <functional>

#include "machine/section_reader.hpp"
#include "tests/present/presenter/presenter_rig.hpp"

namespace {

using namespace presenter_test;
using psx::present::RecordUpload;
using psx::present::UndrawnWrite;

// A record that draws nothing: 64 pixels for an 8 x 8 upload at row 300, below the 240 rows of the
// rig's display. Committed last, it becomes the current record without joining the held drawing
// records.
FrameRecord uploadOnly(std::uint64_t sequence) {
    FrameRecord record;
    record.sequence = sequence;
    const std::vector<std::uint16_t> pixels(64, 0x1234);
    record.appendUpload({.x = 0, .y = 300, .width = 8, .height = 8}, pixels);
    return record;
}

// Three drawing records, then one that draws nothing, with the bookkeeping set to values of
// its own.
void fill(PresenterRig& rig) {
    // Set before the commits, because the screen key is taken over into each held record when it
    // is committed.
    rig.runtime.screen = 77;
    rig.commit(rig.drawing(4, 10), 1);
    rig.commit(rig.drawing(5, 12), 1);
    // Sequence 6 is left out, so this record does not follow directly on 5 and the continuity
    // flags have something to tell apart. The shift of 3 pixels makes its picture differ as well.
    rig.commit(rig.drawing(7, 14, 3), 1);
    rig.commit(uploadOnly(8), 1);
    // The fields are overwritten after the commits, which would otherwise update them. The values
    // are chosen to show a loss: the sequence number needs more than 32 bits and the lag anchor is
    // negative.
    rig.presenter.held[1].cut = true;
    rig.presenter.lastShownSeq = 0x1'0000'0005;
    rig.presenter.lastShownValid = true;
    rig.presenter.lagAnchor = -3;
    rig.presenter.lagAnchorSet = true;
    rig.presenter.presentLag = 3;
    rig.presenter.cutPending = true;
}

std::vector<std::uint8_t> saved(const FramePresenter& presenter) {
    std::vector<std::uint8_t> out;
    presenter.saveState(out);
    return out;
}

// Wraps the bytes in a reader for a single load. The bytes are only viewed, so they have to
// outlive the call.
bool load(FramePresenter& presenter, std::span<const std::uint8_t> bytes, std::string& error) {
    psx::state::SectionReader in(bytes);
    return presenter.loadState(in, error);
}

TEST(PresenterState, ARoundTripRestoresTheTwoNewestHeldRecordsTheCurrentOneAndTheBookkeeping) {
    PresenterRig source;
    fill(source);
    const std::vector<std::uint8_t> bytes = saved(source.presenter);

    PresenterRig target;
    // Leftovers of an in-between picture that the stream knows nothing about. The load has to
    // clear them, or the presenter would go on pointing at a slot whose contents have been
    // replaced.
    target.presenter.inBetween = &target.presenter.slots[4];
    target.presenter.finalInBetween = true;
    std::string error;
    ASSERT_TRUE(load(target.presenter, bytes, error)) << error;
    const FramePresenter& p = target.presenter;
    // The source holds records 4, 5 and 7, and only 5 and 7 are saved. They return to the last two
    // places, which leaves the oldest one empty.
    EXPECT_EQ(p.held[0].frameRecord, nullptr);
    for (std::size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(p.held[i].frameRecord, nullptr);
        // Compared by value, since each presenter keeps its records in slots of its own.
        EXPECT_EQ(*p.held[i].frameRecord, *source.presenter.held[i].frameRecord);
        EXPECT_EQ(p.held[i].cut, source.presenter.held[i].cut);
        EXPECT_EQ(p.held[i].continuous, source.presenter.held[i].continuous);
        EXPECT_EQ(p.held[i].screenKey, 77u);
    }
    ASSERT_NE(p.current, nullptr);
    // The upload record is not among the held ones, so it can only have come from its own copy in
    // the stream.
    EXPECT_EQ(*p.current, uploadOnly(8));
    EXPECT_TRUE(p.haveLastSeq);
    EXPECT_EQ(p.lastCommitSeq, 8u);
    EXPECT_EQ(p.lastShownSeq, 0x1'0000'0005u);
    EXPECT_TRUE(p.lastShownValid);
    EXPECT_EQ(p.lagAnchor, -3);
    EXPECT_TRUE(p.lagAnchorSet);
    EXPECT_EQ(p.presentLag, 3);
    EXPECT_TRUE(p.cutPending);
    EXPECT_FALSE(p.breakPending);
    EXPECT_EQ(p.undrawnWrites, source.presenter.undrawnWrites);
    EXPECT_FALSE(p.undrawnWrites.empty());
    EXPECT_EQ(p.inBetween, nullptr);
    EXPECT_FALSE(p.finalInBetween);
    // Saving the restored state again must give the same bytes, which also catches a field that is
    // saved but not checked above.
    EXPECT_EQ(saved(p), bytes);

    // The next record is continuous with the restored sequence.
    target.commit(target.drawing(9), 1);
    EXPECT_TRUE(target.presenter.held.back().continuous);
}

TEST(PresenterState, ACurrentRecordThatIsTheNewestHeldOneIsStoredOnce) {
    PresenterRig source;
    source.commit(source.drawing(4), 1);
    const std::vector<std::uint8_t> bytes = saved(source.presenter);
    PresenterRig target;
    std::string error;
    ASSERT_TRUE(load(target.presenter, bytes, error)) << error;
    // The pointers themselves are compared: an equal copy in a second slot would pass a comparison
    // by value, yet it would mean that the record was stored twice.
    EXPECT_EQ(target.presenter.current, target.presenter.held.back().frameRecord);
    EXPECT_EQ(*target.presenter.current, source.drawing(4));
    EXPECT_EQ(target.presenter.heldRecords().size(), 1u);
    EXPECT_EQ(saved(target.presenter), bytes);
}

TEST(PresenterState, ARefusedStreamLeavesThePresenterAsItWas) {
    PresenterRig source;
    fill(source);
    const std::vector<std::uint8_t> good = saved(source.presenter);
    // Where the stream after the records starts: the records' own lengths are the same here.
    std::vector<std::uint8_t> recordsOnly;
    // Only the total length is of use here, so the order in which the three records are written
    // does not matter.
    for (const std::size_t i : {1u, 2u}) source.presenter.held[i].frameRecord->write(recordsOnly);
    FrameRecord current = uploadOnly(8);
    current.write(recordsOnly);
    // One byte for the count, ten for each of the two held records (two flags and an 8-byte screen
    // key), one for the current flag: 22 bytes, and the records themselves on top. The cuts in the
    // cases below are measured from this point.
    const std::size_t tail = 1 + 2 * (1 + 1 + 8) + 1 + recordsOnly.size();
    ASSERT_LT(tail, good.size());

    struct Case {
        const char* name;
        std::function<std::vector<std::uint8_t>()> bytes;
        const char* message;  // null: the frame record reader's own
    };
    const Case cases[] = {
        {"an empty stream", [] { return std::vector<std::uint8_t>{}; }, "presenter: its drawing record count does not decode"},
        {"three held records",
         [&] {
             auto b = good;
             // The stream can hold two held records at most, so a count of 3 is refused before any
             // record is read.
             b[0] = 3;
             return b;
         },
         "presenter: its drawing record count does not decode"},
        {"the current flag with no held record",
         [] {
             // A count of 0 followed by the flag that says the current record is the newest held
             // one. The two contradict each other, since there is none to point at.
             return std::vector<std::uint8_t>{0, 1};
         },
         "presenter: the current record is held with no drawing record"},
        {"a record that does not read",
         [&] {
             auto b = good;
             // The count and the ten bytes of the first held record remain, and then five bytes of
             // the frame record, so the failure arises inside the frame record reader.
             b.resize(1 + 10 + 5);
             return b;
         },
         nullptr},
        {"cut short in the sequence bookkeeping",
         [&] {
             auto b = good;
             // The records before this point read without fault. The refusal therefore comes late,
             // when a loader that wrote straight into the presenter would already have replaced
             // its slots.
             b.resize(tail + 9 + 4);
             return b;
         },
         "presenter: its state is truncated"},
        {"cut short before the undrawn writes' count",
         [&] {
             auto b = good;
             b.resize(tail + 27 + 4 + 2 + 2);
             return b;
         },
         "presenter: its undrawn writes do not decode"},
        {"more undrawn writes than follow",
         [&] {
             auto b = good;
             // The count of undrawn writes is still intact but its last element is a byte short.
             // This relies on fill leaving at least one such write, which the round trip test
             // asserts.
             b.pop_back();
             return b;
         },
         "presenter: its undrawn writes do not decode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresenterRig target;
        fill(target);
        // After fill alone the target would equal the source, and a load that was partly carried
        // out could go unnoticed. One more commit makes the two differ.
        target.commit(target.drawing(9, 20, 5), 1);
        const std::vector<std::uint8_t> before = saved(target.presenter);
        // The saved bytes cover just the two newest held records and the current one. Copies of
        // all the slots also reveal a write into a slot that saveState would not show.
        std::vector<FrameRecord> slots(target.presenter.slots.begin(), target.presenter.slots.end());
        const auto held = target.presenter.held;
        const FrameRecord* current = target.presenter.current;

        std::string error;
        EXPECT_FALSE(load(target.presenter, c.bytes(), error));
        if (c.message != nullptr) EXPECT_EQ(error, c.message);
        else EXPECT_FALSE(error.empty());
        EXPECT_EQ(saved(target.presenter), before);
        EXPECT_TRUE(std::ranges::equal(target.presenter.slots, slots));
        // The pointers are compared, not the contents: a refused load may not move a held record
        // to another slot either.
        for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(target.presenter.held[i].frameRecord, held[i].frameRecord);
        EXPECT_EQ(target.presenter.current, current);
    }
}

}  // namespace
