/*
 * Checks how VRAM fills, copies and uploads become ops, quads and batches, and the helpers that
 * deal with coordinates wrapping around the 1024 by 512 VRAM. An operation crossing an edge keeps
 * one op and gets several quads, while a copy that overlaps itself is cut into ordered ops. A
 * batch ends where an operation reads pixels written earlier in it, so the batch tests pin down
 * what counts as a read. The section tests follow the same operations into target 1.
 */
#include <gtest/gtest.h>

#include <vector>

#include "present/plan/plan_geometry.hpp"
#include "tests/present/plan_fixture.hpp"

namespace {

using namespace plan_test;

// Copies the pieces into a vector so that a case can compare them with a plain list.
std::vector<VramRect> rectsOf(const WrappedRects& rects) { return {rects.begin(), rects.end()}; }

// Pieces come top row first and left to right within a row. A start outside the VRAM is wrapped
// before the cut, so x = -8 starts at 1016 and y = 600 at 88. A width of 2000 is held to 1024,
// which from x = 5 gives 5 to 1024 and then 0 to 5. A zero or negative size yields no piece.
TEST(PlanVramOps, SplitWrappedCutsAtTheRightAndBottomEdgesInRowMajorOrder) {
    struct Case {
        std::int32_t x, y, w, h;
        std::vector<VramRect> expected;
    };
    const Case cases[] = {
        {1008, 0, 32, 10, {rect(1008, 0, 1024, 10), rect(0, 0, 16, 10)}},
        {0, 0, 1024, 512, {rect(0, 0, 1024, 512)}},
        {1000,
         500,
         50,
         20,
         {rect(1000, 500, 1024, 512), rect(0, 500, 26, 512), rect(1000, 0, 1024, 8), rect(0, 0, 26, 8)}},
        {-8, 0, 16, 1, {rect(1016, 0, 1024, 1), rect(0, 0, 8, 1)}},
        {5, 2, 2000, 1, {rect(5, 2, 1024, 3), rect(0, 2, 5, 3)}},
        {3, 600, 4, 4, {rect(3, 88, 7, 92)}},
        {0, 0, 0, 5, {}},
        {0, 0, 5, -1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rectsOf(splitWrapped(c.x, c.y, c.w, c.h)), c.expected)
            << c.x << "," << c.y << " " << c.w << "x" << c.h;
}

// Asks whether two spans of length n, starting at a and b, meet on a circle of m positions. From
// 1000 a span of 50 wraps to 26 and meets the one at 0. Ends are exclusive, so 0 and 256 with
// length 256 only touch, and a length of 0 meets nothing.
TEST(PlanVramOps, SpansOverlapOnTheCircle) {
    struct Case {
        std::int32_t a, b, n, m;
        bool overlap;
    };
    const Case cases[] = {
        {0, 64, 256, 1024, true},    {0, 512, 256, 1024, false}, {0, 256, 256, 1024, false}, {1000, 0, 50, 1024, true},
        {1000, 30, 20, 1024, false}, {0, 10, 0, 1024, false},    {-24, 0, 8, 1024, false},   {-4, 0, 8, 1024, true},
        {0, 600, 2000, 1024, true},  {0, 256, 1, 512, false},    {300, 300, 1, 512, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spansOverlap(c.a, c.b, c.n, c.m), c.overlap) << c.a << " " << c.b << " " << c.n;
}

TEST(PlanVramOps, FillAcrossTheRightEdgeIsTwoQuadsOfOneOp) {
    for (const std::int32_t s : kScales) {
        Planner planner;
        RecordFill f = fill(1008, 0, 32, 4, 0x1234);
        const RecordPlan& plan = planner.build(recordOf(f), s);
        ASSERT_EQ(plan.ops().size(), 1u) << s;
        EXPECT_EQ(plan.ops()[0].words[0], kOpFill);
        EXPECT_EQ(plan.ops()[0].words[1], 0x1234u);
        EXPECT_EQ(quadsIn(plan, 0), (std::vector<PlanQuad>{{1008 * s, 0, 1024 * s, 4 * s}, {0, 0, 16 * s, 4 * s}}));
        EXPECT_EQ(planner.writesOf(0), (std::vector<VramRect>{rect(1008, 0, 1024, 4), rect(0, 0, 16, 4)}));
        ASSERT_EQ(plan.batches().size(), 1u);
        // The range holds the first and past-the-last quad, then one box around both pieces in
        // native pixels. Since the pieces lie at opposite edges, the box spans all 1024 columns,
        // and it is the same at every scale.
        EXPECT_EQ(plan.batches()[0].targets[0], (PlanBatchRange{0, 2, 0, 0, 1024, 4}));
    }
}

// -1 skips nothing, 0 skips the even rows and 1 the odd ones; only the last sets the odd-lines
// flag too.
TEST(PlanVramOps, FillSkipsLinesOfTheRecordedParity) {
    const std::pair<std::int32_t, std::uint32_t> cases[] = {
        {-1, kOpFill}, {0, kOpFill | kOpSkipLines}, {1, kOpFill | kOpSkipLines | kOpSkipOddLines}};
    for (const auto& [skipField, word] : cases) {
        Planner planner;
        RecordFill f = fill(0, 0, 8, 8);
        f.skipField = skipField;
        EXPECT_EQ(planner.build(recordOf(f)).ops()[0].words[0], word) << skipField;
    }
}

// A size of zero on either axis drops the whole operation, and no batch is opened for it.
TEST(PlanVramOps, EmptyOperationsProduceNothing) {
    Planner planner;
    const RecordPlan& plan =
        planner.build(recordOf(fill(0, 0, 0, 8), fill(0, 0, 8, 0), copy(0, 0, 8, 8, 0, 4), upload(0, 0, 4, 0)));
    EXPECT_TRUE(plan.ops().empty());
    EXPECT_TRUE(plan.quads(0).empty());
    EXPECT_TRUE(plan.batches().empty());
}

// Source and destination overlap, so the copy runs row by row in chunks of 128 columns, and later
// chunks see what earlier ones wrote. Each expected entry is the destination x and y, then the
// source x and y.
TEST(PlanVramOps, OverlappingCopyRunsInRowsAndChunksOfTheEmulatedGpu) {
    for (const std::int32_t s : kScales) {
        Planner planner;
        const RecordPlan& plan = planner.build(recordOf(copy(0, 0, 64, 0, 256, 2)), s);
        ASSERT_EQ(plan.ops().size(), 4u) << s;
        const std::int32_t expected[4][4] = {{64, 0, 0, 0}, {192, 0, 128, 0}, {64, 1, 0, 1}, {192, 1, 128, 1}};
        for (std::uint32_t i = 0; i < 4; ++i) {
            const PlanOp& op = plan.ops()[i];
            EXPECT_EQ(op.kind(), kOpCopy);
            for (int w = 0; w < 4; ++w) EXPECT_EQ(op.i32(kOpWordPosition + w), expected[i][w]) << i << " " << w;
            const std::int32_t x = expected[i][0], y = expected[i][1];
            EXPECT_EQ(planner.quadsOf(i), (std::vector<PlanQuad>{{x * s, y * s, (x + 128) * s, (y + 1) * s, i}}));
        }
        // The second chunk reads what the first wrote, the fourth what the third wrote.
        ASSERT_EQ(plan.batches().size(), 3u);
        EXPECT_EQ(plan.batches()[0].targets[0].end, 1u);
        EXPECT_EQ(plan.batches()[1].targets[0].end, 3u);
        EXPECT_EQ(plan.batches()[2].targets[0].end, 4u);
    }
}

TEST(PlanVramOps, CopiesSplitIntoChunksOnlyWhenSourceAndDestinationMeetModuloTheVram) {
    struct Case {
        RecordCopy copy;
        std::size_t ops;
    };
    // A source of 200 columns from 900 wraps onto 0 to 76. That meets a destination at 0, giving
    // chunks of 128 and 72 columns, but not one at 100. In the last case source rows 500 to 520
    // wrap onto rows 0 to 8 of the destination, so each of the 20 rows gets its own op.
    const Case cases[] = {
        {copy(0, 0, 512, 256, 256, 256), 1},
        {copy(900, 0, 0, 0, 200, 1), 2},    // the source wraps past x = 1023 onto the destination
        {copy(900, 0, 100, 0, 200, 1), 1},  // its wrapped part stops short of it
        {copy(0, 500, 0, 0, 4, 20), 20},    // rows meet after the wrap: one op per row
    };
    for (const Case& c : cases) {
        Planner planner;
        EXPECT_EQ(planner.build(recordOf(c.copy)).ops().size(), c.ops) << c.copy.srcX << " -> " << c.copy.dstX;
    }
}

// Half a native pixel moves the quad by s / 2 scaled pixels: at scale 2 it runs from 201 to 249.
// The op keeps the whole-pixel position and stores the shift negated, the opposite sign to that of
// a rectangle op.
TEST(PlanVramOps, PreciseCopyDrawsAtTheScaleAndFallsBackWhenItWouldLeaveTheVram) {
    for (const std::int32_t s : kScales) {
        const std::int32_t half = s > 1 ? s / 2 : 0;
        Planner planner;
        RecordCopy precise = copy(0, 0, 100, 0, 24, 4);
        precise.dstSub.x = 0.5f;
        const RecordPlan& plan = planner.build(recordOf(precise), s);
        ASSERT_EQ(plan.ops().size(), 1u);
        EXPECT_EQ(planner.quadsOf(0), (std::vector<PlanQuad>{{100 * s + half, 0, 124 * s + half, 4 * s}})) << s;
        EXPECT_EQ(plan.ops()[0].i32(kOpWordShiftX), -half);
        EXPECT_EQ(plan.ops()[0].i32(kOpWordPosition), 100);

        RecordCopy edge = copy(0, 0, 1000, 0, 24, 4);
        edge.dstSub.x = 0.5f;
        planner.build(recordOf(edge), s);
        // Its native destination would reach x = 1025: whole pixels instead.
        EXPECT_EQ(planner.quadsOf(0), (std::vector<PlanQuad>{{1000 * s, 0, 1024 * s, 4 * s}})) << s;
        EXPECT_EQ(planner.plan->ops()[0].i32(kOpWordShiftX), 0);
    }
}

// Writing over earlier writes keeps the batch open, because ops stay in order. Reading them closes
// it: a copy reads its source, and a mask check reads the destination. The wrapped fill covers
// columns 1020 to 1024 and 0 to 4, so a copy from column 0 reads it.
TEST(PlanVramOps, BatchesCloseOnlyForWhatAnOperationReads) {
    RecordCopy checked = copy(0, 0, 100, 100, 16, 16);
    checked.maskCheck = true;
    RecordUpload checkedUpload = upload(8, 8, 16, 16);
    checkedUpload.maskCheck = true;
    struct Case {
        const char* name;
        FrameRecord record;
        std::size_t batches;
    };
    const Case cases[] = {
        {"fill over fill", recordOf(fill(0, 0, 16, 16), fill(0, 0, 16, 16)), 1},
        {"upload over fill", recordOf(fill(0, 0, 16, 16), upload(8, 8, 16, 16)), 1},
        {"mask-checked upload over fill", recordOf(fill(0, 0, 16, 16), checkedUpload), 2},
        {"copy from a filled source", recordOf(fill(0, 0, 16, 16), copy(0, 0, 100, 100, 16, 16)), 2},
        {"copy over a filled destination", recordOf(fill(100, 100, 16, 16), copy(0, 0, 100, 100, 16, 16)), 1},
        {"mask-checked copy over a filled destination", recordOf(fill(100, 100, 16, 16), checked), 2},
        {"copy from a wrapped fill", recordOf(fill(1020, 0, 8, 1), copy(0, 0, 500, 0, 2, 1)), 2},
    };
    for (const Case& c : cases)
        for (const std::int32_t s : kScales) {
            Planner planner;
            EXPECT_EQ(planner.build(c.record, s).batches().size(), c.batches) << c.name << " at " << s;
        }
}

// The op holds the unsplit rectangle, x = 1016 and width 16, even though it crosses the right
// edge; only the quads are split there.
TEST(PlanVramOps, UploadOpCarriesItsRectangleAndPoolOffset) {
    Planner planner;
    RecordUpload u = upload(1016, 4, 16, 2);
    u.maskSet = true;
    u.poolOffset = 77;
    const RecordPlan& plan = planner.build(recordOf(u), 2);
    ASSERT_EQ(plan.ops().size(), 1u);
    const PlanOp& op = plan.ops()[0];
    EXPECT_EQ(op.words[0], kOpUpload | kOpMaskSet);
    EXPECT_EQ(op.i32(kOpWordPosition), 1016);
    EXPECT_EQ(op.i32(kOpWordPosition + 2), 16);
    EXPECT_EQ(op.words[kOpWordPoolOffset], 77u);
    EXPECT_EQ(plan.quads(0).size(), 2u);
}

// Only the full 1024 by 512 upload fills the scene layer, 1280 by 720 pixels at scale 4. One row
// less sends it to the UI layer, 320 * 3 = 960 columns centred from 160 to 1120.
TEST(PlanVramOps, WholeVramUploadLandsInACropSectionsSceneLayerAndAnyOtherInItsUiLayer) {
    // The crop section keeps its own scales whatever the plan's scale.
    const RecordSection sections[] = {RecordSection::crop(rect(0, 0, 320, 240), 3, 4, 1)};
    for (const std::int32_t s : kScales) {
        Planner planner;
        const RecordPlan& whole = planner.build(recordOf(upload(0, 0, 1024, 512)), s, sections);
        EXPECT_EQ(quadsIn(whole, 0), (std::vector<PlanQuad>{{0, 0, 1024 * s, 512 * s}})) << s;
        EXPECT_EQ(quadsIn(whole, 1), (std::vector<PlanQuad>{{0, 0, 1280, 720, 0, 0, 1}})) << s;
        EXPECT_EQ(whole.batches()[0].targets[1], (PlanBatchRange{0, 1, 0, 0, 320, 180}));

        const RecordPlan& most = planner.build(recordOf(upload(0, 0, 1024, 511)), s, sections);
        EXPECT_EQ(quadsIn(most, 1), (std::vector<PlanQuad>{{160, 0, 1120, 720, 0, 0, 2}})) << s;
        // Writes and batch ranges stay in scene pixels even for the UI layer: 160 / 4 = 40, 1120 /
        // 4 = 280 and 720 / 4 = 180.
        EXPECT_EQ(planner.writesOf(0, 1), (std::vector<VramRect>{rect(40, 0, 280, 180)}));
        EXPECT_EQ(most.batches()[0].targets[1], (PlanBatchRange{0, 1, 40, 0, 280, 180}));
    }
}

// The strips belong to the fill's own op, where a flat rectangle gets a second one. The section's
// edges land at 64 - 32 = 32 and 576 - 32 = 544, so the left inset of 24 gives 8 to 32. The right
// inset is 0, yet its strip is still listed with no width, and the batch counts 3 quads.
TEST(PlanVramOps, FillSpanningAWideSectionAddsMarginStripsOfItsInsets) {
    const RecordSection sections[] = {wideSection(rect(64, 16, 576, 256), 32, 24, 0)};
    for (const std::int32_t s : kScales) {
        Planner planner;
        const RecordPlan& plan = planner.build(recordOf(fill(0, 0, 1024, 512)), s, sections);
        EXPECT_EQ(quadsIn(plan, 1),
                  (std::vector<PlanQuad>{
                      {32 * s, 0, 544 * s, 240 * s}, {8 * s, 0, 32 * s, 240 * s}, {544 * s, 0, 544 * s, 240 * s}}))
            << s;
        EXPECT_EQ(plan.batches()[0].targets[1], (PlanBatchRange{0, 3, 8, 0, 544, 240}));

        // One that does not span the section's width gets no strip.
        planner.build(recordOf(fill(0, 0, 300, 512)), s, sections);
        EXPECT_EQ(planner.plan->quads(1).size(), 1u);
    }
}

}  // namespace
