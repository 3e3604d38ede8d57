// The interpolated presentation of commits: which record is on screen, the intervals that may
// not be filled and the notes they leave, the pictures stepping in time, and the presentation
// lag settling on a steady cadence with the pictures due one display field apart.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "tests/present/presenter/presenter_rig.hpp"

namespace {

using namespace presenter_test;
using psx::debug::OwnerNote;

// Commits prepared drawing records to a presenter with interpolation on and checks the pictures,
// counters, lag and journal rows that result. `commitAfter` lets display fields pass, commits over
// them and returns the pictures shown. State carries over between commits, so earlier ones set up
// the interval under test, and tests read the journal's size just before the commit whose rows
// they compare. `interval` builds the row for an interval that loses its in-betweens: cause 1 is a
// cut, 2 no record on screen, 3 no previous record, 4 a record that is not continuous, 5
// in-betweens made for another interval.
OwnerNote interval(std::uint8_t cause) { return {.reason = 3, .cause = cause, .table = -1}; }

struct CadenceRig : PresenterRig {
    CadenceRig() {
        interpolation = 1;
        pass(16);
    }

    // `fields` display fields pass, then a drawing record that started `late` fields ago is
    // committed over them.
    std::vector<Shown> commitAfter(std::uint32_t fields, std::uint64_t sequence, std::uint32_t late = 2,
                                   std::int32_t shift = 0) {
        pass(fields);
        // The start is taken after the fields have passed, so `late` counts back from the commit:
        // with `fields` 2 and `late` 2 the record began when the wait did, with `late` 0 at the
        // commit itself.
        const auto start = static_cast<std::uint32_t>(now() - late);
        return shownDuring([&] { commit(drawing(sequence, start, shift), fields); });
    }
    std::vector<Shown> commitAfter(std::uint32_t fields, const FrameRecord& record) {
        pass(fields);
        return shownDuring([&] { commit(record, fields); });
    }

    // The notes the journal took since `from`.
    std::vector<std::pair<OwnerNote, bool>> rowsSince(std::size_t from) const {
        return {journal.rows.begin() + static_cast<std::ptrdiff_t>(from), journal.rows.end()};
    }
};

TEST(Cadence, ACommitOverOneFieldShowsOnePictureAndAnchorsTheLagAtItsBase) {
    CadenceRig rig;
    const std::vector<Shown> pictures = rig.commitAfter(1, 1, 2);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].fields[0], 1u);
    // `fields` holds the commit's display fields, then the number of pictures they are split into:
    // {1, 1} here, {2, 2} when two fields get two pictures.
    EXPECT_EQ(pictures[0].fields[1], 1u);
    EXPECT_EQ(pictures[0].t, 1.0f);
    EXPECT_EQ(pictures[0].shown, 1);
    EXPECT_EQ(pictures[0].from, -1);
    EXPECT_TRUE(rig.presenter.lagAnchorSet);
    // `late` was 2, so the anchor is the field the record started at, not the one it was committed
    // in.
    EXPECT_EQ(rig.presenter.lagAnchor, static_cast<std::int64_t>(rig.now()) - 2);
    EXPECT_EQ(rig.presenter.presents, 1u);
    // One field has room for one picture, so no in-between was due and none is counted as missing.
    // Over two fields, as in the next test, the same first commit does count.
    EXPECT_EQ(rig.presenter.without_in_between, 0u);
}

TEST(Cadence, TheFirstInterpolatedCommitHasNoPreviousRecord) {
    CadenceRig rig;
    const std::vector<Shown> pictures = rig.commitAfter(2, 1);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].fields[0], 2u);
    EXPECT_EQ(pictures[0].fields[1], 1u);
    EXPECT_EQ(rig.presenter.without_in_between, 1u);
    EXPECT_EQ(rig.presenter.in_betweens, 0u);
    EXPECT_EQ(rig.rowsSince(0), (std::vector<std::pair<OwnerNote, bool>>{{interval(3), true}}));
}

TEST(Cadence, AnIntervalOverARecordThatIsNotContinuousShowsOnePicture) {
    CadenceRig rig;
    rig.commitAfter(2, 10);
    // Record 11 draws away from the display and lost part of itself.
    FrameRecord away = rig.drawing(11, static_cast<std::uint32_t>(rig.now()));
    auto& triangle = *away.entries[0].primitive();
    // The draw area moves to 512..831, 320 wide, along with the vertices, because a triangle is
    // clipped to its draw area.
    triangle.drawState.areaX0 = 512;
    triangle.drawState.areaX1 = 831;
    for (auto& vertex : triangle.vertices) vertex.x += 600;
    // 11 follows 10 directly, so the missing part, not a gap in the sequence, is what breaks the
    // run.
    away.complete = false;
    rig.commitAfter(2, away);
    EXPECT_FALSE(rig.presenter.held[1].continuous);

    const std::size_t before = rig.journal.rows.size();
    // Record 12 is whole itself, but the interval that leads to it passes over 11 and so may not
    // be filled.
    const std::vector<Shown> pictures = rig.commitAfter(2, 12);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].shown, 12);
    EXPECT_EQ(pictures[0].fields[1], 1u);
    EXPECT_EQ(rig.rowsSince(before), (std::vector<std::pair<OwnerNote, bool>>{{interval(4), true}}));
    EXPECT_EQ(rig.presenter.in_betweens, 0u);
}

TEST(Cadence, IntervalsThatLoseTheirInBetweensShowTheRecordItself) {
    struct Case {
        const char* name;
        bool cut;
        bool replay;
        bool otherInterval;
        bool refuse;
        // The row the second commit must leave, with its flag; without a value the commit must
        // leave no row at all.
        std::optional<std::pair<OwnerNote, bool>> note;
    };
    const Case cases[] = {
        {"a cut without a replay", true, false, false, false, {{interval(1), false}}},
        {"a cut with the replay's in-betweens", true, true, false, false, {{interval(1), false}}},
        {"in-betweens made for another interval", false, true, true, false, {{interval(5), true}}},
        {"the replay refuses the in-between", false, true, false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CadenceRig rig;
        FakeReplay replay;
        replay.made = {1, 2};
        // With `otherInterval` the fake has in-betweens for three fields, while the commits below
        // are over two.
        replay.matchesAnyInterval = !c.otherInterval;
        replay.interval = 3;
        replay.refuse = c.refuse;
        if (c.replay) rig.runtime.replay = &replay;
        if (c.cut) rig.runtime.cuts = {2};
        // Record 1 has no predecessor and accounts for the one `without_in_between`; `before` is
        // read after it to keep its row out of the comparison.
        rig.commitAfter(2, 1);
        const std::size_t before = rig.journal.rows.size();
        const std::vector<Shown> pictures = rig.commitAfter(2, 2);

        // The interval still counts as having an in-between: its two steps in time remain, and
        // both pictures show record 2 instead of composed content.
        EXPECT_EQ(rig.presenter.in_betweens, 1u);
        EXPECT_EQ(rig.presenter.without_in_between, 1u);
        if (c.note) EXPECT_EQ(rig.rowsSince(before), (std::vector<std::pair<OwnerNote, bool>>{*c.note}));
        else EXPECT_TRUE(rig.rowsSince(before).empty());
        ASSERT_EQ(pictures.size(), 2u);
        for (const Shown& picture : pictures) {
            EXPECT_FALSE(picture.composed);
            EXPECT_EQ(picture.shown, 2);
            EXPECT_EQ(picture.fields[0], 2u);
            EXPECT_EQ(picture.fields[1], 2u);
            // The last picture is told apart by address, so the loop must bind by reference; a
            // copy would never match.
            EXPECT_EQ(picture.cut, c.cut && &picture != &pictures.back());
        }
        EXPECT_EQ(pictures.back().from, -1);
        EXPECT_EQ(pictures.back().t, 1.0f);
        // A cut is decided before the replay is consulted, even when it has in-betweens for both
        // records.
        if (c.cut) EXPECT_TRUE(replay.asked.empty());
    }
}

TEST(Cadence, TwoIdenticalRecordsWithoutAReplayStandStillAndTheirPicturesStepInTime) {
    CadenceRig rig;
    // `late` 0 on both commits puts the starts two fields apart. That is the `span` of 2 below,
    // and the picture one field in has `t` 1/2.
    rig.commitAfter(2, 1, 0);
    const std::size_t before = rig.journal.rows.size();
    const std::vector<Shown> pictures = rig.commitAfter(2, 2, 0);
    EXPECT_TRUE(rig.presenter.groups.findings.empty());
    EXPECT_NE(rig.lastLog.find("record=1->2: 1 group(s), 0 finding(s), still=true"), std::string::npos) << rig.lastLog;
    EXPECT_TRUE(rig.rowsSince(before).empty());
    EXPECT_EQ(rig.presenter.in_betweens, 1u);

    // From the previous record halfway, then the new record itself.
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].t, 0.5f);
    EXPECT_EQ(pictures[0].from, 1);
    EXPECT_EQ(pictures[0].span, 2);
    EXPECT_FALSE(pictures[0].composed);
    EXPECT_EQ(pictures[1].t, 1.0f);
    EXPECT_EQ(pictures[1].from, -1);
    for (const Shown& picture : pictures) EXPECT_EQ(picture.shown, 2);
    EXPECT_EQ(rig.presenter.stalled, 0u);
}

TEST(Cadence, APrimitiveMovedByOnePixelIsOneFindingAndTheIntervalIsRefused) {
    CadenceRig rig;
    rig.commitAfter(2, 1);
    const std::size_t before = rig.journal.rows.size();
    const std::vector<Shown> pictures = rig.commitAfter(2, 2, 2, 1);
    ASSERT_EQ(rig.presenter.groups.findings.size(), 1u);
    const std::vector<std::pair<OwnerNote, bool>> rows = rig.rowsSince(before);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].first, (OwnerNote{.reason = 0, .cause = 0, .table = -1, .primitives = 1, .command = 0x20}));
    EXPECT_TRUE(rows[0].second);
    // The record started two fields before its commit and is committed over two fields; one less
    // gives 3, the same lag the steady cadence settles at.
    EXPECT_EQ(rig.presenter.presentLag, 2 + 2 - 1);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures.back().t, 1.0f);
    EXPECT_EQ(pictures.back().from, -1);
}

TEST(Cadence, WhatIsOnScreenIsTheNewestSpanningRecordNothingNewerWroteOver) {
    CadenceRig rig;
    rig.commitAfter(2, 1);
    // A record that writes away from the display leaves the same record on screen: a repeat.
    FrameRecord away;
    away.sequence = 2;
    away.entries.push_back({psx::present::RecordFill{.x = 0, .y = 300, .width = 8, .height = 8}});
    rig.commitAfter(2, away);
    EXPECT_EQ(rig.presenter.repeats, 1u);
    EXPECT_EQ(rig.presenter.lastShownSeq, 1u);

    // One that writes into it leaves no record on screen.
    FrameRecord over = away;
    over.sequence = 3;
    // The fill is still 8 by 8: a newer write over part of the displayed area is enough to take
    // the record off the screen.
    std::get<psx::present::RecordFill>(over.entries[0].value).y = 100;
    const std::size_t before = rig.journal.rows.size();
    const std::vector<Shown> pictures = rig.commitAfter(2, over);
    EXPECT_EQ(rig.rowsSince(before), (std::vector<std::pair<OwnerNote, bool>>{{interval(2), true}}));
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].shown, -1);
    EXPECT_FALSE(rig.presenter.lastShownValid);
    // Showing no record is not a repeat, so the count stays where the previous commit left it.
    EXPECT_EQ(rig.presenter.repeats, 1u);
}

TEST(Cadence, ASteadyTwoFieldCadenceSettlesTheLagAtThreeWithPicturesOneFieldApart) {
    CadenceRig rig;
    FakeReplay replay;
    replay.interval = 2;
    replay.matchesAnyInterval = false;
    rig.runtime.replay = &replay;
    std::vector<Shown> pictures;
    for (std::uint64_t sequence = 1; sequence <= 6; ++sequence) {
        // The in-between has to be available before the commit asks for it.
        replay.made.insert(sequence);
        const std::vector<Shown> commit = rig.commitAfter(2, sequence, 2);
        pictures.insert(pictures.end(), commit.begin(), commit.end());
        if (sequence == 1) continue;
        SCOPED_TRACE(sequence);
        EXPECT_EQ(rig.presenter.presentLag, 3);
        ASSERT_EQ(commit.size(), 2u);
        const auto s = static_cast<std::int64_t>(sequence);
        // The loop picture: in-between 1 halfway; the last: the record itself.
        EXPECT_TRUE(commit[0].composed);
        EXPECT_EQ(commit[0].t, 0.5f);
        EXPECT_EQ(commit[0].shown, s);
        EXPECT_EQ(commit[0].from, s - 1);
        EXPECT_EQ(commit[0].span, 2);
        EXPECT_FALSE(commit[1].composed);
        EXPECT_EQ(commit[1].t, 1.0f);
        EXPECT_EQ(commit[1].from, -1);
        // The ask names the new record, the one before it and the step, so sequence 4 gives {4, 3,
        // 1}.
        EXPECT_EQ(replay.asked.back(), (FakeReplay::Ask{sequence, sequence - 1, 1}));
    }
    EXPECT_EQ(replay.asked.size(), 5u);
    EXPECT_EQ(rig.presenter.in_betweens, 5u);
    EXPECT_EQ(rig.presenter.stalled, 0u);

    // After the first commit's picture every picture is due one display field after the one
    // before: a missed picture would leave two fields, a doubled one none.
    const double field = 1'000'000.0 / rig.machine.hw->timing.fieldRate();
    // One picture from the first commit and two from each of the five after it make 11.
    ASSERT_EQ(pictures.size(), 11u);
    // Starting at 2 leaves out the step from picture 0 to picture 1, which joins the first commit
    // to the second. `due` is in microseconds, so the tolerance is two nanoseconds.
    for (std::size_t i = 2; i < pictures.size(); ++i) EXPECT_NEAR(pictures[i].due - pictures[i - 1].due, field, 0.002) << i;
}

}  // namespace
