// The frame presenter's commits: which records it holds and how it marks their continuity, the
// undrawn writes of records that draw nothing, the plain path's one picture per commit, the
// slots it never reuses while a record is held, and the aborts of a commit outside a Game.

#include "present/presenter/frame_presenter.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "gpu/gpu_device.hpp"
#include "tests/present/presenter/presenter_rig.hpp"

namespace {

using namespace presenter_test;
using psx::present::RecordFill;
using psx::present::RecordUpload;
using psx::present::UndrawnWrite;

// A record that writes the rectangles without drawing a primitive.
FrameRecord writesOnly(std::uint64_t sequence, std::initializer_list<VramRect> uploads, bool complete = true) {
    FrameRecord record;
    record.sequence = sequence;
    record.complete = complete;
    // The rectangles have exclusive far corners, so {0, 300, 16, 316} becomes an upload of 16 by
    // 16 at (0, 300).
    for (const VramRect& r : uploads)
        record.entries.push_back({RecordUpload{.x = r.x0, .y = r.y0, .width = r.x1 - r.x0, .height = r.y1 - r.y0}});
    return record;
}

std::vector<std::uint64_t> heldSequences(const FramePresenter& presenter) {
    std::vector<std::uint64_t> sequences;
    // Empty slots are skipped, so this also works before the presenter holds its full three
    // records. Unlike `heldRecords()`, it leaves out a current record that drew nothing.
    for (const auto& entry : presenter.held)
        if (entry.frameRecord != nullptr) sequences.push_back(entry.frameRecord->sequence);
    return sequences;
}

TEST(FramePresenter, ADrawingRecordIsContinuousOnlyAfterAnUnbrokenRunOfWholeRecords) {
    struct Step {
        std::uint64_t sequence;
        bool draws;
        bool complete;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool continuous;  // of the last drawing record
    };
    // Continuity needs the record itself to be whole, no gap in the sequence since the last
    // drawing record, and whole records in between. An incomplete drawing record spoils its own
    // mark but not that of its successor, as the last case shows: 8 is not continuous, 9 is.
    const Case cases[] = {
        {"the first record after start-up", {{7, true, true}}, false},
        {"7 then 8", {{7, true, true}, {8, true, true}}, true},
        {"7 then 9", {{7, true, true}, {9, true, true}}, false},
        {"a whole record without primitives between", {{7, true, true}, {8, false, true}, {9, true, true}}, true},
        {"an incomplete record without primitives between", {{7, true, true}, {8, false, false}, {9, true, true}}, false},
        {"a gap before a record without primitives", {{7, true, true}, {9, false, true}, {10, true, true}}, false},
        {"an incomplete drawing record", {{7, true, true}, {8, true, false}}, false},
        {"a whole record after an incomplete one", {{7, true, true}, {8, true, false}, {9, true, true}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresenterRig rig;
        for (const Step& step : c.steps) {
            // The upload at row 300 gives the record content without a primitive. `complete` is
            // set afterwards for both kinds, so a case can break either one.
            FrameRecord record = step.draws ? rig.drawing(step.sequence) : writesOnly(step.sequence, {{0, 300, 8, 308}});
            record.complete = step.complete;
            rig.commit(record, 1);
        }
        // Every case ends on a drawing record, and records without primitives are not held, so the
        // last entry is the one `continuous` speaks of.
        EXPECT_EQ(rig.presenter.held.back().continuous, c.continuous);
        EXPECT_FALSE(rig.presenter.held.back().cut);
    }
}

TEST(FramePresenter, ARecordOfUploadsAndFillsBecomesCurrentAndNotesItsWritesWithoutMovingTheHeldRecords) {
    PresenterRig rig;
    rig.commit(rig.drawing(1), 1);
    rig.commit(rig.drawing(2), 1);
    FrameRecord undrawn = writesOnly(3, {{0, 300, 16, 316}});
    undrawn.entries.push_back({RecordFill{.x = 100, .y = 300, .width = 4, .height = 2}});
    const FrameRecord& slot = rig.commit(undrawn, 1);

    // `commit` returns the slot the record was stored in, and `current` must point at that slot
    // even though the record is not among the held ones.
    EXPECT_EQ(rig.presenter.current, &slot);
    EXPECT_EQ(heldSequences(rig.presenter), (std::vector<std::uint64_t>{1, 2}));
    // The fill at (100, 300) of 4 by 2 is noted by its corners, (100, 300) to (104, 302), with the
    // sequence of the record that made it.
    EXPECT_EQ(rig.presenter.undrawnWrites,
              (std::vector<UndrawnWrite>{{{0, 300, 16, 316}, 3}, {{100, 300, 104, 302}, 3}}));

    // A later upload into the same rectangle only moves its sequence on; a new one is added.
    rig.commit(writesOnly(4, {{0, 300, 16, 316}, {0, 400, 2, 401}}), 1);
    EXPECT_EQ(rig.presenter.undrawnWrites, (std::vector<UndrawnWrite>{{{0, 300, 16, 316}, 4},
                                                                      {{100, 300, 104, 302}, 3},
                                                                      {{0, 400, 2, 401}, 4}}));
    // Writes older than the oldest held record are dropped once it is.
    rig.commit(rig.drawing(5), 1);
    // After 5 the held records are 1, 2 and 5; after 6 they are 2, 5 and 6. Record 2 is older than
    // the writes of 3 and 4, so all three notes must stay. Once 7 pushes 2 out, the oldest is 5
    // and none of the notes is needed.
    rig.commit(rig.drawing(6), 1);
    EXPECT_EQ(heldSequences(rig.presenter), (std::vector<std::uint64_t>{2, 5, 6}));
    EXPECT_EQ(rig.presenter.undrawnWrites.size(), 3u);
    rig.commit(rig.drawing(7), 1);
    EXPECT_EQ(heldSequences(rig.presenter), (std::vector<std::uint64_t>{5, 6, 7}));
    EXPECT_TRUE(rig.presenter.undrawnWrites.empty());
}

TEST(FramePresenter, ThePlainPathShowsOnePicturePerCommitWithTheFramesFields) {
    struct Case {
        const char* name;
        std::int32_t interpolation;
        std::uint8_t renderPath;
    };
    // Either condition alone leads to the plain path: interpolation off, or interpolation on with
    // `renderPath` 1.
    const Case cases[] = {{"60 fps off", 0, 0}, {"60 fps on the device path", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresenterRig rig;
        rig.interpolation = c.interpolation;
        rig.core().renderPath = c.renderPath;
        rig.runtime.cuts = {2};
        const std::uint32_t fields[] = {1, 2, 3, 2};
        const std::vector<Shown> pictures = rig.shownDuring([&] {
            for (std::uint64_t i = 0; i < 4; ++i) rig.commit(rig.drawing(i + 1, static_cast<std::uint32_t>(i)), fields[i]);
        });
        ASSERT_EQ(pictures.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(pictures[i].fence, i + 1);
            EXPECT_EQ(pictures[i].fields[0], fields[i]);
            // The second number is the count of pictures, so a commit over three fields is one
            // picture with {3, 1} and is not split.
            EXPECT_EQ(pictures[i].fields[1], 1u);
            EXPECT_EQ(pictures[i].t, 1.0f);
            EXPECT_EQ(pictures[i].shown, -1);
            EXPECT_EQ(pictures[i].from, -1);
            EXPECT_EQ(pictures[i].span, 0);
            EXPECT_FALSE(pictures[i].composed);
        }
        EXPECT_EQ(rig.machine.sink.shown, 4);
        // The title's cut answer only counts for interpolated pictures.
        EXPECT_FALSE(rig.presenter.held[1].cut);
        // `presents` counts commits on the interpolated path, so four pictures on the plain path
        // leave it at zero.
        EXPECT_EQ(rig.presenter.presents, 0u);
    }
}

TEST(FramePresenter, ACommitTakesTheTapsRecordAndAdvancesTheFenceByOne) {
    PresenterRig rig;
    auto* device = dynamic_cast<psx::gpu::GpuDevice*>(rig.core().gpu());
    // Stops the test here if the core's GPU is of another type, since `device` is dereferenced
    // below.
    ASSERT_NE(device, nullptr);
    std::uint64_t previous = 0;
    for (std::uint64_t i = 1; i <= 8; ++i) {
        // Three words make one fill: the command with its colour, the position and the size. The
        // loop number goes into the low byte of the colour so that each record can be recognised.
        device->writeGp0(0x02000000 | (i & 0xFF), {});  // a fill: the record has content
        device->writeGp0(0x00000000, {});
        device->writeGp0(0x00010001, {});
        rig.presenter.commit(rig.core(), 1);
        EXPECT_EQ(rig.presenter.fence, i);
        ASSERT_NE(rig.presenter.current, nullptr);
        // The fence must step by exactly one, while the record's own sequence is merely required
        // to grow.
        EXPECT_GT(rig.presenter.current->sequence, previous);
        previous = rig.presenter.current->sequence;
        // A single entry shows that a commit takes what was written since the one before, with
        // nothing carried over.
        ASSERT_EQ(rig.presenter.current->entries.size(), 1u);
        // The red byte is kept as five bits, so its low three are dropped: 1 to 7 give 0, and 8
        // gives 1.
        EXPECT_EQ(std::get<RecordFill>(rig.presenter.current->entries[0].value).color & 0x1F, (i & 0xFF) >> 3);
    }
}

TEST(FramePresenter, HeldAndCurrentRecordsKeepTheirSlotsWhileLaterRecordsArrive) {
    PresenterRig rig;
    for (std::uint64_t sequence = 1; sequence <= 40; ++sequence) {
        // Every third record draws nothing, so the current record is at times one that is not
        // held. The shift differs with the sequence, so a slot overwritten by another drawing
        // record would show in the comparison.
        const FrameRecord record =
            sequence % 3 == 0 ? writesOnly(sequence, {{0, 300, 4, 304}}) : rig.drawing(sequence, std::nullopt, static_cast<std::int32_t>(sequence));
        std::vector<FrameRecord> before;
        for (const FrameRecord* kept : rig.presenter.heldRecords()) before.push_back(*kept);
        // The copies hold the contents from before the commit and the pointers name the slots.
        // Comparing them afterwards also covers the record this commit lets go: its slot must not
        // be the one the new record is stored in.
        const std::vector<const FrameRecord*> keptSlots = rig.presenter.heldRecords();
        rig.commit(record, 1);
        for (std::size_t i = 0; i < keptSlots.size(); ++i) EXPECT_EQ(*keptSlots[i], before[i]) << "record " << sequence;
        EXPECT_EQ(*rig.presenter.current, record);
    }
}

TEST(FramePresenter, HeldRecordsListsTheDistinctHeldRecordsOldestFirstThenTheCurrentOne) {
    PresenterRig rig;
    const auto sequences = [&] {
        std::vector<std::uint64_t> out;
        for (const FrameRecord* record : rig.presenter.heldRecords()) out.push_back(record->sequence);
        return out;
    };
    EXPECT_TRUE(sequences().empty());
    rig.commit(rig.drawing(1), 1);
    // Record 1 is both held and current here, and is listed once.
    EXPECT_EQ(sequences(), (std::vector<std::uint64_t>{1}));
    rig.commit(rig.drawing(2), 1);
    rig.commit(writesOnly(3, {{0, 300, 4, 304}}), 1);
    EXPECT_EQ(sequences(), (std::vector<std::uint64_t>{1, 2, 3}));
    rig.commit(rig.drawing(4), 1);
    rig.commit(rig.drawing(5), 1);
    // Record 3 was listed only while it was current, so it went when 4 arrived; record 1 went when
    // 5 became the third held record.
    EXPECT_EQ(sequences(), (std::vector<std::uint64_t>{2, 4, 5}));
}

TEST(FramePresenter, TheReplayHearsOfEveryDrawingRecord) {
    PresenterRig rig;
    FakeReplay replay;
    rig.runtime.replay = &replay;
    rig.commit(rig.drawing(1), 1);
    rig.commit(writesOnly(2, {{0, 300, 4, 304}}), 1);
    rig.commit(rig.drawing(3), 1);
    // Record 2 has no primitives and is not passed on. Interpolation is not switched on in this
    // test, so the replay hears of records without it.
    EXPECT_EQ(replay.noted, (std::vector<std::uint64_t>{1, 3}));
}

TEST(FramePresenter, ReportRecordsPrintsTheCounters) {
    PresenterRig rig;
    // The counters are set directly to different values, so two of them printed in each other's
    // place would fail the match. `backwards` is left alone and must print as 0.
    rig.presenter.presents = 5;
    rig.presenter.in_betweens = 4;
    rig.presenter.without_in_between = 1;
    rig.presenter.repeats = 2;
    rig.presenter.stalled = 3;
    const std::string log = machine_test::captureLog("", [&] { rig.presenter.reportRecords(); });
    EXPECT_NE(log.find("records: presents=5 in_betweens=4 without_in_between=1 repeats=2 backwards=0 stalled=3"),
              std::string::npos)
        << log;
}

TEST(FramePresenterDeathTest, ACommitOutsideABoundGameAborts) {
    struct Case {
        const char* name;
        bool game;
        bool runtime;
    };
    const Case cases[] = {{"no Game", false, true}, {"no title runtime", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The statement runs in a child process, so the rig is built inside it and the cleared
        // pointers do not reach the next case. Both cases must end with the same message.
        EXPECT_DEATH(
            {
                PresenterRig rig;
                if (!c.game) rig.core().game = nullptr;
                if (!c.runtime) rig.core().runtime = nullptr;
                rig.presenter.commit(rig.core(), 1);
            },
            "FramePresenter::commit requires a bound Core/Game");
    }
}

}  // namespace
