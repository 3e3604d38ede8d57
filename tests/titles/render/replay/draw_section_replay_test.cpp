// The in-between replay: which real-frame intervals it replays and at which fractions, what a
// refusal leaves, the ring of committed intervals the presenter asks, and the in-between records
// assembled from the walked packets with the motion interpolated in.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/machine/log_capture.hpp"
#include "tests/titles/render/redraw/counted_allocations.hpp"
#include "tests/titles/render/replay/replay_rig.hpp"
#include "titles/runtime/outline_font.hpp"

namespace {

using psx::gpu::FrameRecord;
using replay_test::ReplayRig;
using replay_test::xsOf;

// The fractions the section noted, one for each replay and in replay order. A replay that had no
// fraction becomes -1, which no expected list holds, so it fails the comparison instead of
// dropping out of sight.
std::vector<float> fractions(const replay_test::TriangleSection& section) {
    std::vector<float> ts;
    for (const std::optional<float>& t : section.ts) ts.push_back(t.value_or(-1.0f));
    return ts;
}

// Records 1 and 2 committed: the triangle at 100, then at x the given fields later.
void commitInterval(ReplayRig& rig, std::uint32_t fields, std::uint32_t x) {
    // The first frame has nothing before it and only gives the interval its start. Each frame is
    // committed before the next one runs, so the second pass is filed under record 2 with record 1
    // as its predecessor: commitInterval(rig, 3, 130) leaves an interval that matchesInterval(2,
    // 1, 3) accepts.
    rig.frame(1, 100);
    rig.replay.noteRecord(rig.core, 1, true);
    rig.frame(fields, x);
    rig.replay.noteRecord(rig.core, 2, true);
}

// An interval of N fields has N - 1 in-betweens, at i/N for i from 1 to N - 1, so three fields
// give 1/3 and 2/3. One field leaves no room for an in-between, and five is past the longest
// interval that is replayed.
TEST(DrawSectionReplay, IntervalsOfTwoToFourFieldsAreReplayedAtIOverN) {
    struct Case {
        std::uint32_t fields;
        std::vector<float> ts;
    };
    // The lists are compared for exact equality, so the thirds are written as float divisions and
    // not as rounded decimals.
    const Case cases[] = {
        {1, {}},
        {2, {0.5f}},
        {3, {1.0f / 3, 2.0f / 3}},
        {4, {0.25f, 0.5f, 0.75f}},
        {5, {}},
    };
    // Each case gets a fresh rig, because the section's notes and the replay's counters add up
    // over a rig's life.
    for (const Case& c : cases) {
        ReplayRig rig;
        rig.frame(1, 100);
        rig.frame(c.fields, 130);
        EXPECT_EQ(fractions(rig.section), c.ts) << c.fields << " fields";
        EXPECT_EQ(rig.replay.counters().inBetweensMade, c.ts.size()) << c.fields << " fields";
    }
}

// A pass that replays nothing must still become the start of the next interval. Measured from the
// first frame, the last interval would be three fields long and give 1/3 and 2/3; measured from
// the frame at 110 it is two fields and gives the single 0.5.
TEST(DrawSectionReplay, AFieldApartNoPassReplaysButTheNextIntervalCountsFromIt) {
    ReplayRig rig;
    rig.frame(1, 100);
    rig.frame(1, 110);
    EXPECT_TRUE(rig.section.ts.empty());
    rig.frame(2, 120);
    EXPECT_EQ(fractions(rig.section), std::vector<float>{0.5f}) << "two fields since the last pass, not three";
}

TEST(DrawSectionReplay, NothingIsReplayedUntilTwoCapturesFollowAResetOrWhileFps60IsOff) {
    ReplayRig rig;
    rig.frame(1, 100);
    // The capture at 100 goes with the reset, so the frame at 110 has no partner although two
    // fields lie between them. The frame at 120 is the second capture and replays once.
    rig.replay.reset();
    rig.frame(2, 110);
    EXPECT_TRUE(rig.section.ts.empty()) << "one capture since the reset";
    rig.frame(2, 120);
    EXPECT_EQ(rig.section.ts.size(), 1u);

    // With the setting off the count stays at the one replay made before. The captures are dropped
    // too, so after switching back on the frame at 140 is a first capture again and only the one
    // at 150 adds a replay, which makes two.
    rig.fps60 = 0;
    rig.frame(2, 130);
    EXPECT_EQ(rig.section.ts.size(), 1u);
    EXPECT_EQ(rig.replay.tracker().generations(), 0u) << "the captures are forgotten while off";
    rig.fps60 = 1;
    rig.frame(2, 140);
    rig.frame(2, 150);
    EXPECT_EQ(rig.section.ts.size(), 2u);
}

TEST(DrawSectionReplay, ARefusalAtTwoThirdsShowsTheIntervalAsDrawn) {
    ReplayRig rig;
    // Counts replays, not fields: the replay at 1/3 succeeds and the second one, at 2/3, is
    // refused.
    rig.section.refuseAt = 2;
    rig.frame(1, 100);
    rig.replay.noteRecord(rig.core, 1, true);
    const std::string log = machine_test::captureLog("", [&] { rig.frame(3, 130); });
    EXPECT_EQ(machine_test::countOf(
                  log, "[replay:warn] the draw section's replay at 2/3 refused; the interval is shown as drawn"),
              1u)
        << log;
    // One refused in-between gives up the whole interval, so the success at 1/3 does not make it
    // count as replayed.
    EXPECT_EQ(rig.replay.counters().refusedBySection, 1u);
    EXPECT_EQ(rig.replay.counters().intervalsReplayed, 0u);
    EXPECT_EQ(rig.replay.tracker().totals()[0].total, 0u) << "the refused interval's pairing counts go";

    // The refused pass is still filed under record 2, so hasInBetweens alone does not promise a
    // picture. No interval matches, whether asked with three fields or with none, and inBetween
    // returns null, which leaves the caller with the real records.
    rig.replay.noteRecord(rig.core, 2, true);
    EXPECT_TRUE(rig.replay.hasInBetweens(2)) << "a pass ran for it";
    EXPECT_FALSE(rig.replay.matchesInterval(2, 1, 3)) << "count 0";
    EXPECT_FALSE(rig.replay.matchesInterval(2, 1, 0)) << "no previous record";
    EXPECT_EQ(rig.replay.inBetween(ReplayRig::record(2, 130), ReplayRig::record(1, 100), 1, rig.vram), nullptr);
}

TEST(DrawSectionReplay, TheInBetweensShowTheMotionInterpolatedAndTheRestOfTheRealRecord) {
    ReplayRig rig;
    commitInterval(rig, 3, 130);
    ASSERT_TRUE(rig.replay.matchesInterval(2, 1, 3));
    EXPECT_EQ(rig.core.read32(replay_test::kHead), 0u) << "the redraw took the section's packets back";

    const FrameRecord to = ReplayRig::record(2, 130), from = ReplayRig::record(1, 100);
    // The triangle moves from 100 to 130 over three fields, so in-between k stands at 100 + 30 * k
    // / 3: 110 for k = 1 and 120 for k = 2.
    for (const auto& [k, x] : {std::pair{1, 110}, std::pair{2, 120}}) {
        const FrameRecord* made = rig.replay.inBetween(to, from, k, rig.vram);
        ASSERT_NE(made, nullptr) << k;
        EXPECT_EQ(xsOf(*made), (std::array{x, x + 20, x})) << k;
        // An in-between carries the sequence of the real record it leads up to, not one of its
        // own.
        EXPECT_EQ(made->sequence, 2u);
        ASSERT_EQ(made->entries.size(), 2u);
        EXPECT_EQ(made->entries[1], to.entries[1]) << "entries outside the walk are the real record's";
        EXPECT_EQ(made->entries[0].primitive()->nodeAddress, replay_test::kHead);
    }
    EXPECT_EQ(rig.replay.assembly().shown(), 2u);
}

// The real walk of the chain began with the sprite flips set: a textured rectangle the replay
// draws into that chain is decoded with those flips, as the device would draw it.
TEST(DrawSectionReplay, ARectangleInTheReplayedChainTakesTheFlipsTheRealWalkBeganWith) {
    struct Case {
        bool flipX, flipY;
    };
    // All four combinations are run, so that swapped axes or a flag stuck at one value would show.
    for (const Case& c : {Case{true, false}, Case{false, true}, Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << "flips " << c.flipX << c.flipY);
        ReplayRig rig;
        // A variable-size textured rectangle at (40, 50), 16 x 8.
        rig.section.packetWords = {{0x64808080, 50u << 16 | 40u, 0x7FC0u << 16 | 0x2010u, 8u << 16 | 16u}};
        commitInterval(rig, 2, 120);
        FrameRecord to = ReplayRig::record(2, 120);
        // The flips are set only on the real record's chain run. The packet words are the same in
        // each case, so the decoded rectangle can take its flips from nowhere else.
        to.chainRuns[0].flipX = c.flipX;
        to.chainRuns[0].flipY = c.flipY;
        const FrameRecord* made = rig.replay.inBetween(to, ReplayRig::record(1, 100), 1, rig.vram);
        ASSERT_NE(made, nullptr);
        const psx::gpu::RecordPrimitive* sprite = made->entries.at(0).primitive();
        ASSERT_NE(sprite, nullptr);
        ASSERT_EQ(sprite->shape, psx::gpu::kShapeRectangle);
        EXPECT_EQ(sprite->flipX, c.flipX);
        EXPECT_EQ(sprite->flipY, c.flipY);
    }
}

// For three fields the valid indices are 1 and 2; 0 and 3 are the real pictures at either end.
// Asking for those returns null and counts as neither shown nor held, since nothing was there to
// assemble.
TEST(DrawSectionReplay, AskingOutsideTheIntervalOrTwiceForOneInBetweenCountsNothingMore) {
    ReplayRig rig;
    commitInterval(rig, 3, 130);
    const FrameRecord to = ReplayRig::record(2, 130), from = ReplayRig::record(1, 100);
    EXPECT_EQ(rig.replay.inBetween(to, from, 0, rig.vram), nullptr);
    EXPECT_EQ(rig.replay.inBetween(to, from, 3, rig.vram), nullptr);
    EXPECT_EQ(rig.replay.assembly().shown() + rig.replay.assembly().held(), 0u);

    const FrameRecord* first = rig.replay.inBetween(to, from, 1, rig.vram);
    const FrameRecord* again = rig.replay.inBetween(to, from, 1, rig.vram);
    // The second ask returns the record already assembled, at the same address, so repeated asks
    // for one in-between cost no further assembly.
    EXPECT_EQ(first, again);
    EXPECT_EQ(rig.replay.assembly().shown(), 1u) << "assembled once";
}

TEST(DrawSectionReplay, ARecordThatDrawsNothingTakesNoRingEntry) {
    ReplayRig rig;
    rig.frame(1, 100);
    rig.replay.noteRecord(rig.core, 1, true);
    rig.frame(2, 110);
    // The last argument says whether the record drew. Record 2 did not, so the pass at 110 is not
    // used up by it: it waits and is filed under record 3, with record 1 as the predecessor.
    rig.replay.noteRecord(rig.core, 2, false);
    rig.replay.noteRecord(rig.core, 3, true);
    EXPECT_FALSE(rig.replay.hasInBetweens(2));
    EXPECT_TRUE(rig.replay.matchesInterval(3, 1, 2)) << "the interval runs from the last record that drew";
}

TEST(DrawSectionReplay, TheRingKeepsTheLastThreeDrawingRecordsAndALoadedStateForgetsThem) {
    ReplayRig rig;
    // This frame gives the loop's first pass a start, so each of the four passes below closes an
    // interval of two fields. With room for three, the fourth commit pushes out record 1.
    rig.frame(1, 100);
    for (std::uint64_t sequence = 1; sequence <= 4; ++sequence) {
        rig.frame(2, 100 + 10 * static_cast<std::uint32_t>(sequence));
        rig.replay.noteRecord(rig.core, sequence, true);
    }
    EXPECT_FALSE(rig.replay.hasInBetweens(1));
    for (std::uint64_t sequence = 2; sequence <= 4; ++sequence) EXPECT_TRUE(rig.replay.hasInBetweens(sequence));
    EXPECT_TRUE(rig.replay.matchesInterval(4, 3, 2));

    // A loaded state numbers its records from its own sequence, which may be one the ring holds.
    rig.replay.machineStateLoaded();
    for (std::uint64_t sequence = 2; sequence <= 4; ++sequence) EXPECT_FALSE(rig.replay.hasInBetweens(sequence));
    EXPECT_EQ(rig.replay.inBetween(ReplayRig::record(4, 140), ReplayRig::record(3, 130), 1, rig.vram), nullptr);
}

TEST(DrawSectionReplay, APassStampsTheRecordInProgressWithItsField) {
    ReplayRig rig;
    rig.frame(1, 100);
    // The start line is set 7 away from the current field, so the check below can tell the pass's
    // stamp from the value noted earlier.
    rig.core.gpu()->noteRecordStartLine(rig.field() + 7);
    rig.frame(2, 110);
    // Read after the frame, so that it is the field of the pass itself.
    const std::uint32_t passField = rig.field();
    FrameRecord slot;
    static_cast<psx::gpu::GpuDevice*>(rig.core.gpu())->takeRecord(slot);
    EXPECT_EQ(slot.startField, passField) << "the pass's field, over the start line noted before";
}

TEST(DrawSectionReplay, ASectionThatKeepsTheFieldStampFilesEachIntervalOneCommitLater) {
    ReplayRig rig;
    // With this set, the pass that ends at 130 is held over the next commit. Record 2 therefore
    // gets no interval, and record 3 gets the three-field one, counted from record 2.
    rig.section.keepsStamp = true;
    rig.frame(1, 100);
    rig.replay.noteRecord(rig.core, 1, true);
    rig.frame(3, 130);
    // The field is read before the commit of record 2, because the stamp has to reach the
    // following record with the value it had at the pass.
    const std::uint32_t passField = rig.field();
    rig.replay.noteRecord(rig.core, 2, true);
    EXPECT_FALSE(rig.replay.matchesInterval(2, 1, 3));
    FrameRecord slot;
    static_cast<psx::gpu::GpuDevice*>(rig.core.gpu())->takeRecord(slot);
    EXPECT_EQ(slot.startField, passField) << "the held pass's stamp goes to the record it is filed under";
    rig.replay.noteRecord(rig.core, 3, true);
    EXPECT_TRUE(rig.replay.matchesInterval(3, 2, 3));

    // Held back over a load, the interval would be filed under a record of the loaded machine.
    rig.frame(2, 150);
    rig.replay.noteRecord(rig.core, 4, true);
    rig.replay.machineStateLoaded();
    // The loaded machine may reuse sequence 3. If the held two-field pass had survived the load,
    // this commit would file it as the interval from record 4 to record 3, which is what the next
    // check rules out.
    rig.replay.noteRecord(rig.core, 3, true);
    EXPECT_FALSE(rig.replay.matchesInterval(3, 4, 2));
}

// Once the buffers have grown, a pass that makes its in-betweens, relinks a chain and classifies
// what it walked takes nothing from the heap, nor does assembling what it made: both run in every
// real frame at 60 fps.
TEST(DrawSectionReplay, AWarmPassAndItsAssemblyAllocateNothing) {
    ReplayRig rig;
    rig.section.relink = true;
    FrameRecord to = ReplayRig::record(0, 130), from = ReplayRig::record(0, 100);
    // The section relinks a chain in each replay, so the real record must hold a walk from that
    // head as well, or assembly would be held. The rig's record has two entries; this third one is
    // covered by the run from 2 up to, but not including, 3.
    to.entries.push_back(replay_test::triangleEntry(190, replay_test::kRelinked));
    to.chainRuns.push_back({.address = replay_test::kRelinked, .first = 2, .end = 3, .drawState = {}});
    std::uint32_t x = 100;
    std::uint64_t shown = 0;
    const auto pass = [&] {
        rig.frame(3, x += 30);
        // The previous sequence is taken over before the new one is counted up, so the two records
        // stay neighbours from pass to pass.
        from.sequence = to.sequence;
        rig.replay.noteRecord(rig.core, ++to.sequence, true);
        for (const std::int32_t i : {1, 2}) shown += rig.replay.inBetween(to, from, i, rig.vram) != nullptr;
    };
    // The first pass has no interval to replay; the four after it go round the ring of three, so
    // its buffers have been used before the counting starts.
    for (int warm = 0; warm < 5; ++warm) pass();
    rig.section.ts.reserve(rig.section.ts.size() + 2);  // what the rig's section notes of each replay
    const std::uint64_t shownWarm = shown;
    EXPECT_EQ(redraw_test::countAllocations(pass), 0u);
    // Without this check, a pass that made nothing would also pass with zero allocations.
    EXPECT_EQ(shown, shownWarm + 2) << "the counted pass's in-betweens were made and shown";
}

TEST(DrawSectionReplayDeathTest, AChainRelinkedOutsideAReplayAborts) {
    // The threadsafe style runs the test binary afresh for the child instead of going on from a
    // fork, which matters when the process may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ReplayRig rig;
    EXPECT_DEATH(rig.replay.noteRelinkedChain(0x80110040), "chain 0x80110040 relinked outside a replay");
}

TEST(DrawSectionReplay, TheTitleReadsTheFractionOnlyWhileTheSectionReplays) {
    ReplayRig rig;
    rig.frame(1, 100);
    rig.frame(4, 140);
    EXPECT_EQ(fractions(rig.section), (std::vector<float>{0.25f, 0.5f, 0.75f}));
    // The fraction must be gone once the pass is over; a leftover 0.75 from the last replay would
    // show here.
    EXPECT_EQ(orvik::inBetweenFraction(rig.core), std::nullopt);
}

// Two frames two fields apart, both committed, so that record 2 holds one in-between.
TEST(DrawSectionReplay, WhatTheTitleClassifiesIsReadWhileTheReplayedStateIsLive) {
    for (const bool textured : {false, true}) {
        ReplayRig rig;
        // A flat triangle with 15-bit texels, so that it needs no CLUT.
        if (textured)
            rig.section.packetWords = {
                {0x24808080, 10u << 16 | 110, 0, 10u << 16 | 130, 0x01000000, 30u << 16 | 110, 0}};
        commitInterval(rig, 2, 120);
        const FrameRecord* made =
            rig.replay.inBetween(ReplayRig::record(2, 120), ReplayRig::record(1, 100), 1, rig.vram);
        ASSERT_NE(made, nullptr) << textured;
        // The title's classification reaches the made record at two levels: the insets belong to
        // the whole picture, while the layer and the outline font belong to each primitive.
        EXPECT_EQ(made->insets, (std::array<std::int32_t, 4>{54, 54, 96, 96})) << textured;
        const psx::gpu::RecordPrimitive& triangle = *made->entries[0].primitive();
        EXPECT_TRUE(triangle.uiLayer) << textured;
        EXPECT_EQ(triangle.outlineFont, textured ? std::optional<std::uint8_t>(2) : std::nullopt)
            << "only a textured packet is outlined";
    }
}

TEST(DrawSectionReplay, AChainTheSectionRelinkedReplacesTheWalkThatStartsAtItsHead) {
    ReplayRig rig;
    rig.section.relink = true;
    commitInterval(rig, 2, 120);
    FrameRecord to = ReplayRig::record(2, 120);
    // The real record has the relinked triangle at 190 and the replay draws it at 200, so the
    // value checked at the end tells which of the two walks was used.
    to.entries.push_back(replay_test::triangleEntry(190, replay_test::kRelinked));
    to.chainRuns.push_back({.address = replay_test::kRelinked, .first = 2, .end = 3, .drawState = {}});
    const FrameRecord* made = rig.replay.inBetween(to, ReplayRig::record(1, 100), 1, rig.vram);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->entries.size(), 3u);
    // The section's own triangle is halfway between 100 and 120.
    EXPECT_EQ(xsOf(*made), (std::array{110, 130, 110}));
    EXPECT_EQ(made->entries[1], to.entries[1]);
    EXPECT_EQ(made->entries[2].primitive()->vertices[0].x, 200) << "the relinked chain as the replay drew it";
}

TEST(DrawSectionReplay, AnInBetweenThatCannotBeAssembledIsHeldOnceWithItsWarning) {
    // One way to make assembly impossible, with the start of the warning it must give. The change
    // may touch the section, which alters what the replay draws, or the real record, which alters
    // what the in-between is built from.
    struct Case {
        const char* warning;
        void (*change)(replay_test::TriangleSection& section, FrameRecord& to);
    };
    const Case cases[] = {
        {"record 2 walked 1 chains, not exactly one of them the section's",
         [](auto&, FrameRecord& to) { to.chainRuns[0].address = replay_test::kBuffers; }},
        {"record 2 walked 2 chains, not exactly one of them the section's",
         [](auto&, FrameRecord& to) {
             // This second chain is neither the section's nor one it relinked, so the record
             // cannot be matched up. A second run is accepted only when the section relinked its
             // head, as in the test above.
             to.chainRuns.push_back({.address = 0x80140000, .first = 1, .end = 2, .drawState = {}});
         }},
        {"record 2 walked no single chain from the relinked head 0x80110040",
         [](replay_test::TriangleSection& section, FrameRecord&) { section.relink = true; }},
        {"record 2's chain 0x80120000 bakes an upload the replay cannot redraw",
         [](auto&, FrameRecord& to) {
             to.entries[0] = {psx::gpu::RecordUpload{.x = 0, .y = 0, .width = 1, .height = 1}};
         }},
        {"record 2's in-between 1 links a packet that does not draw",
         [](replay_test::TriangleSection& section, FrameRecord&) {
             // A GPU image load of a single pixel: a well-formed packet that the walk can read but
             // that draws no primitive.
             section.packetWords = {{0xA0000000, 0, 0x00010001, 0}};
         }},
    };
    for (const Case& c : cases) {
        ReplayRig rig;
        FrameRecord to = ReplayRig::record(2, 120);
        // The change comes before the interval is committed, because the section's settings take
        // effect while it replays; the record is only read later, at assembly.
        c.change(rig.section, to);
        commitInterval(rig, 2, 120);
        const std::string log = machine_test::captureLog("", [&] {
            // Asking twice shows that the failure is remembered: the second ask also returns null
            // but adds neither a warning nor a held count.
            for (int ask = 0; ask < 2; ++ask)
                EXPECT_EQ(rig.replay.inBetween(to, ReplayRig::record(1, 100), 1, rig.vram), nullptr) << c.warning;
        });
        EXPECT_EQ(machine_test::countOf(log, std::string("[replay:warn] ") + c.warning), 1u) << log;
        EXPECT_EQ(rig.replay.assembly().held(), 1u) << c.warning;
        EXPECT_EQ(rig.replay.assembly().shown(), 0u) << c.warning;
    }
}

// A real record just under the entry limit, whose section chain the replay draws with three
// triangles where the real walk drew one: the in-between cannot hold every entry. It must be held
// like any other in-between that cannot be assembled, not handed on with its last entries gone
// and its spliced entries marked past the end of the record.
TEST(DrawSectionReplay, AnInBetweenPastTheRecordEntryLimitIsHeld) {
    ReplayRig rig;
    std::vector<std::uint32_t> three;
    // Three triangles of four words each, linked one after another as a single run of packets.
    for (const std::uint32_t x : {110u, 140u, 170u}) {
        const std::array<std::uint32_t, 4> words = replay_test::triangleWords(x);
        three.insert(three.end(), words.begin(), words.end());
    }
    rig.section.packetWords = three;
    commitInterval(rig, 2, 120);

    constexpr std::size_t kLimit = psx::gpu::kMaxRecordEntries;
    FrameRecord to;
    to.sequence = 2;
    // The fills and the one triangle make kLimit - 1 entries, so the real record itself fits.
    // Replacing that triangle by three gives kLimit - 2 + 3 = kLimit + 1, one entry too many.
    to.entries.assign(kLimit - 2, psx::gpu::RecordEntry{psx::gpu::RecordFill{.width = 16, .height = 16}});
    to.entries.push_back(replay_test::triangleEntry(120, replay_test::kHead));
    to.chainRuns.push_back({.address = replay_test::kHead, .first = kLimit - 2, .end = kLimit - 1, .drawState = {}});
    ASSERT_TRUE(to.complete);

    const FrameRecord* made = nullptr;
    machine_test::captureLog("", [&] { made = rig.replay.inBetween(to, ReplayRig::record(1, 100), 1, rig.vram); });
    EXPECT_EQ(made, nullptr) << "an in-between of " << kLimit + 1 << " entries was handed on, complete "
                             << (made != nullptr && made->complete);
    EXPECT_EQ(rig.replay.assembly().held(), 1u);
}

// The run's end counts each stage: the intervals replayed and their in-betweens, the intervals the
// section refused, and at assembly the in-betweens shown and those held.
TEST(DrawSectionReplay, TheRunEndReportCountsEachStage) {
    ReplayRig rig;
    commitInterval(rig, 3, 130);
    const FrameRecord to = ReplayRig::record(2, 130);
    EXPECT_NE(rig.replay.inBetween(to, ReplayRig::record(1, 100), 1, rig.vram), nullptr);
    // In-between 1 was assembled from the intact record and counts as shown. In-between 2 has not
    // been asked for yet, so asking with an upload inside the section's chain makes it the one
    // that is held.
    FrameRecord baked = to;
    baked.entries[0] = {psx::gpu::RecordUpload{.x = 0, .y = 0, .width = 1, .height = 1}};
    std::string log = machine_test::captureLog("", [&] {
        EXPECT_EQ(rig.replay.inBetween(baked, ReplayRig::record(1, 100), 2, rig.vram), nullptr);
        // The section counts replays over its whole life. The three-field interval used two, so
        // the single replay of the next, two-field interval is the third and is refused. That
        // frame is never committed: a refusal is counted at the pass.
        rig.section.refuseAt = 3;
        rig.frame(2, 150);
    });
    // The log is replaced, not extended, so the search below sees the report alone and not the
    // earlier warnings.
    log = machine_test::captureLog("", [&] { rig.replay.reportRunEnd(); });
    EXPECT_NE(log.find("[replay] run-end: 1 interval(s) replayed (2 in-between(s)), 1 refused by the section; "
                       "1 in-between(s) shown, 1 held at assembly"),
              std::string::npos)
        << log;
}

}  // namespace
