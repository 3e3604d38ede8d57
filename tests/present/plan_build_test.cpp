/*
 * Turns small hand-made frame records into plans and checks the exact ops, quads, batches,
 * read-back requests and log counts that come out. Records mostly pass through a Planner, while
 * the VRAM seed and the section fill are built on a RecordPlan directly. Target 0 is the main VRAM
 * target, and the sections given to a build follow from target 1 in list order. Op positions and
 * batch boxes stay in VRAM units, and only quads carry the scale. A plan holds just its latest
 * build, so results have to be read before the next one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tests/machine/log_capture.hpp"
#include "tests/present/plan_fixture.hpp"

namespace {

using namespace plan_test;

TEST(PlanBuild, EmptyRecordLogsItsSequenceScaleAndZeroCounts) {
    Planner planner;
    const std::string log = machine_test::captureLog("record_plan", [&] { planner.build(recordOf(), 4); });
    EXPECT_NE(log.find("record 7 scale 4: 0 ops, 0 quads, 0 batches, 0 depth groups, 0 lines"), std::string::npos)
        << log;
    EXPECT_TRUE(planner.plan->ops().empty());
    EXPECT_TRUE(planner.plan->batches().empty());
}

TEST(PlanBuild, LogLineCountsEveryTargetsQuadsAndDepthRecords) {
    // The section adds a second target that the whole record also reaches, so the six quads of the
    // main target are counted twice, giving the 12 in the log line.
    const RecordSection sections[] = {wideSection(rect(0, 0, 320, 240), 16, 0, 0)};
    RecordPrimitive deep = polygon({{0, 0}, {10, 0}, {0, 10}});
    // The depth class below has this same address as its key; that match gives the triangle its
    // depth record, the fourth op, which adds no quads.
    deep.writerPc = 0x1000;
    for (RecordVertex& v : deep.vertices) v.depth = 1;
    const DepthClass classes[] = {{.key = 0x1000}};
    Planner planner;
    const std::string log = machine_test::captureLog("record_plan", [&] {
        planner.build(recordOf(fill(0, 0, 8, 8), deep, line({0, 0}, {3, 0})), 2, sections, {}, false,
                      std::span<const DepthClass>(classes));
    });
    // Ops: fill, triangle and its depth record, line; quads per target: 1 fill, 1 triangle part, 4 line pixels.
    EXPECT_NE(log.find("record 7 scale 2: 4 ops, 12 quads, 1 batches, 1 depth groups, 1 lines"), std::string::npos)
        << log;
}

TEST(PlanBuild, ScalesBelowOneBuildAtOne) {
    for (const std::int32_t s : {0, -3}) {
        Planner planner;
        const RecordPlan& plan = planner.build(recordOf(fill(4, 4, 8, 8)), s);
        EXPECT_EQ(plan.scale(), 1);
        // A factor of 0 would collapse the box 4..12 to nothing and -3 would turn it inside out,
        // so the unscaled box shows that both were raised to 1.
        EXPECT_EQ(plan.quads(0)[0], (PlanQuad{4, 4, 12, 12}));
    }
}

TEST(PlanBuild, PrimitivesClippedAwayProduceNoOp) {
    DrawState corner = wholeVram();
    corner.areaX1 = 99, corner.areaY1 = 99;
    for (const std::int32_t s : kScales) {
        Planner planner;
        // The triangle is outside on both axes, the rectangle only in x (it starts at 150) and the
        // line only in y (120), so each axis has to reject by itself.
        const RecordPlan& plan =
            planner.build(recordOf(polygon({{200, 200}, {300, 200}, {200, 300}}, corner),
                                   rectangle(150, 0, 20, 20, corner), line({0, 120}, {50, 120}, corner)),
                          s);
        EXPECT_TRUE(plan.ops().empty()) << s;
        EXPECT_TRUE(plan.batches().empty()) << s;
    }
}

TEST(PlanBuild, ABatchClosesBeforeAnOpThatReadsWhatTheBatchWrote) {
    RecordPrimitive page = textured(polygon({{0, 0, 0, 0}, {32, 0, 32, 0}, {0, 32, 0, 32}}));
    page.drawState.pageX = 512;
    // Blending reads the pixel already in the target, so this triangle depends on earlier draws
    // even though it has no texture.
    RecordPrimitive semi = polygon({{5, 5}, {40, 5}, {5, 40}});
    semi.semiTransparent = true;
    RecordPrimitive checked = polygon({{5, 5}, {40, 5}, {5, 40}});
    // The mask check reads the mask bit of the pixel underneath, which makes an opaque triangle
    // depend on the target just as blending does.
    checked.drawState.maskCheck = true;
    RecordPrimitive semiElsewhere = semi;
    // Moved right by 200 it spans x 205 to 240, clear of the first triangle, which ends at 40. The
    // dependence is on overlap, not on the blend flag alone.
    for (RecordVertex& v : semiElsewhere.vertices) v.x += 200;
    struct Case {
        const char* name;
        FrameRecord record;
        std::size_t batches;
    };
    // Opaque draws that overlap only write, so their order inside one batch is enough. A split is
    // expected only where something read, texels or the pixels underneath, was written in the open
    // batch.
    const Case cases[] = {
        {"two opaque triangles overlapping",
         recordOf(polygon({{0, 0}, {40, 0}, {0, 40}}), polygon({{5, 5}, {40, 5}, {5, 40}})), 1},
        {"a texture page drawn in the batch", recordOf(polygon({{512, 0}, {560, 0}, {512, 48}}), page), 2},
        {"a texture page drawn elsewhere", recordOf(polygon({{800, 0}, {840, 0}, {800, 48}}), page), 1},
        {"a texture page filled in the batch", recordOf(fill(520, 10, 4, 4), page), 2},
        {"semi-transparent over the batch", recordOf(polygon({{0, 0}, {40, 0}, {0, 40}}), semi), 2},
        {"semi-transparent beside it", recordOf(polygon({{0, 0}, {40, 0}, {0, 40}}), semiElsewhere), 1},
        {"mask-checked over the batch", recordOf(polygon({{0, 0}, {40, 0}, {0, 40}}), checked), 2},
    };
    for (const Case& c : cases)
        for (const std::int32_t s : kScales) {
            Planner planner;
            EXPECT_EQ(planner.build(c.record, s).batches().size(), c.batches) << c.name << " at " << s;
        }
}

TEST(PlanBuild, BatchesNameTheirQuadRangesAndDirtyBoxesPerTarget) {
    const RecordSection sections[] = {wideSection(rect(100, 0, 420, 240), 16, 0, 0)};
    RecordPrimitive semi = polygon({{90, 10}, {130, 10}, {90, 50}});
    semi.semiTransparent = true;
    for (const std::int32_t s : kScales) {
        Planner planner;
        const RecordPlan& plan = planner.build(recordOf(fill(0, 0, 200, 100), semi), s, sections);
        ASSERT_EQ(plan.batches().size(), 2u);
        // The fill: target 0 whole, target 1 from the section's origin (84, 0).
        EXPECT_EQ(plan.batches()[0].targets[0], (PlanBatchRange{0, 1, 0, 0, 200, 100})) << s;
        // The section begins at x 100 and its margin of 16 puts column 0 at 84. The fill's columns
        // 100..200 therefore land at 16..116, and the margin itself stays out of the box. The
        // numbers are the same at every scale because the boxes are unscaled.
        EXPECT_EQ(plan.batches()[0].targets[1], (PlanBatchRange{0, 1, 16, 0, 116, 100})) << s;
        EXPECT_EQ(plan.batches()[0].targets[2], (PlanBatchRange{}));
        // Ranges index the target's whole quad list, so the second batch starts after the fill's
        // single quad.
        EXPECT_EQ(plan.batches()[1].targets[0].first, 1u);
        EXPECT_EQ(plan.batches()[1].targets[0].x0, 90);
        // The triangle starts at 90, left of the section, so its box here is cut at x 100, which
        // is column 16.
        EXPECT_EQ(plan.batches()[1].targets[1].x0, 16);
    }
}

// A full-screen backdrop whose place matches the 320 by 240 sections used below and whose source
// covers x 512..832, y 0..240. Tests change single fields of it to break one condition at a time.
RecordBackdrop backdrop() {
    return RecordBackdrop{.x = 0,
                          .y = 0,
                          .width = 320,
                          .height = 240,
                          .srcX = 512,
                          .srcY = 0,
                          .srcWidth = 320,
                          .srcHeight = 240,
                          .texDepth = 2,
                          .params = 9};
}

TEST(PlanBuild, BackdropCaptureClosesTheBatchAndRequestsItsReadBack) {
    const RecordSection sections[] = {wideSection(rect(0, 0, 320, 240), 32, 16, 16)};
    Planner planner;
    const RecordPlan& plan =
        planner.build(recordOf(fill(0, 0, 8, 8), backdrop(), fill(0, 0, 8, 8)), 2, sections, {}, true);
    EXPECT_EQ(plan.batches().size(), 2u);
    // Batch 1 means the read-back happens after batch 0 and before batch 1, so it sees the first
    // fill but not the second. The box grows from 0..320 to -16..336, by the 16 columns the
    // section shows on each side.
    EXPECT_EQ(plan.readBack(),
              (ReadBackRequest{.batch = 1, .target = 1, .x0 = -16, .y0 = 0, .x1 = 336, .y1 = 240, .present = true}));
    EXPECT_EQ(plan.snapshotOut(), capturedBackdrop());

    planner.build(recordOf(fill(0, 0, 8, 8), backdrop()), 2, sections, {}, true);
    // With nothing drawn after the backdrop, the index equals the number of batches. Code that
    // runs the plan must therefore also look for a read-back after its last batch.
    EXPECT_EQ(planner.plan->readBack().batch, planner.plan->batches().size());

    RecordBackdrop deep = backdrop();
    deep.texDepth = 3;
    RecordBackdrop empty = backdrop();
    empty.height = 0;
    RecordBackdrop outside = backdrop();
    outside.x = 8;
    // Starting at 8, a width of 320 ends at 328, past the section's right edge at 320, so no
    // section contains the whole backdrop.
    outside.width = 320;
    struct Case {
        const char* name;
        RecordBackdrop entry;
        bool allowed;
    };
    for (const Case& c : {Case{"not allowed", backdrop(), false}, Case{"texture depth 3", deep, true},
                          Case{"empty", empty, true}, Case{"outside every section", outside, true}}) {
        const RecordPlan& ignored =
            planner.build(recordOf(fill(0, 0, 8, 8), c.entry, fill(0, 0, 8, 8)), 2, sections, {}, c.allowed);
        EXPECT_FALSE(ignored.readBack().present) << c.name;
        // A backdrop that is not captured must not split the work either: both fills share one
        // batch.
        EXPECT_EQ(ignored.batches().size(), 1u) << c.name;
        EXPECT_FALSE(ignored.snapshotOut().valid) << c.name;
    }
}

TEST(PlanBuild, ASnapshotHoldsUntilTheMainTargetWritesOverItsVram) {
    struct Case {
        const char* name;
        FrameRecord record;
        bool valid;
    };
    // The snapshot's source spans x 512..832 and y 0..240. The fill from (800, 200) touches only
    // its last 32 columns and 40 rows, yet that is enough to end it. The copy takes pixels from
    // inside the source but writes at (0, 300), and reading leaves the snapshot valid.
    const Case cases[] = {
        {"nothing over it", recordOf(fill(0, 0, 100, 100)), true},
        {"a fill over a corner", recordOf(fill(800, 200, 100, 100)), false},
        {"a triangle over it", recordOf(polygon({{600, 10}, {640, 10}, {600, 50}})), false},
        {"a copy reading it", recordOf(copy(600, 10, 0, 300, 16, 16)), true},
    };
    for (const Case& c : cases) {
        Planner planner;
        EXPECT_EQ(planner.build(c.record, 2, {}, capturedBackdrop()).snapshotOut().valid, c.valid) << c.name;
    }

    // A snapshot captured in a build ends the same way when a later entry of that build writes
    // over its texels; one written beside them keeps it for the next build.
    const RecordSection sections[] = {wideSection(rect(0, 0, 320, 240), 32, 16, 16)};
    Planner planner;
    EXPECT_TRUE(planner.build(recordOf(backdrop(), fill(0, 0, 8, 8)), 2, sections, {}, true).snapshotOut().valid);
    const RecordPlan& overwritten = planner.build(recordOf(backdrop(), fill(600, 100, 16, 16)), 2, sections, {}, true);
    // The later fill does not cancel the read-back; it only stops the next build from using the
    // snapshot.
    EXPECT_TRUE(overwritten.readBack().present);
    EXPECT_FALSE(overwritten.snapshotOut().valid);
}

TEST(PlanBuild, VramSeedIsOneWholeUploadFromTheGivenPixels) {
    const std::vector<std::uint16_t> vram(1024 * 512, 0x1234);
    for (const std::int32_t s : kScales) {
        const std::unique_ptr<RecordPlan> plan = RecordPlan::create();
        plan->buildVramSeed(vram, s, {});
        ASSERT_EQ(plan->ops().size(), 1u);
        EXPECT_EQ(plan->ops()[0].words[0], kOpUpload);
        EXPECT_EQ(plan->ops()[0].i32(kOpWordPosition + 2), 1024);
        EXPECT_EQ(plan->ops()[0].i32(kOpWordPosition + 3), 512);
        // The pool is the caller's own memory, not a copy, so the pixels must stay alive and
        // unchanged for as long as the plan's uploads are in use.
        EXPECT_EQ(plan->uploadPool().data(), vram.data());
        EXPECT_EQ(plan->uploadPool().size(), vram.size());
        EXPECT_EQ(plan->quads(0)[0], (PlanQuad{0, 0, 1024 * s, 512 * s}));
        EXPECT_EQ(plan->batches().size(), 1u);
    }
}

TEST(PlanBuild, SectionFillCopiesEachCropBandFromTheMainTarget) {
    // Only the second section is a crop, so target 1 must stay empty and the copy's one quad
    // belongs to target 2.
    const RecordSection sections[] = {wideSection(rect(0, 0, 320, 240), 16, 0, 0),
                                      RecordSection::crop(rect(0, 0, 320, 240), 3, 4, 1)};
    const std::unique_ptr<RecordPlan> plan = RecordPlan::create();
    plan->buildSectionFill(2, sections);
    ASSERT_EQ(plan->ops().size(), 1u);
    const PlanOp& op = plan->ops()[0];
    EXPECT_EQ(op.words[0], kOpCopy);
    EXPECT_EQ(op.i32(kOpWordPosition), 0);
    // Three quarters of 240 rows is 180, centred, so the band starts at row (240 - 180) / 2 = 30.
    EXPECT_EQ(op.i32(kOpWordPosition + 1), 30);
    EXPECT_EQ(op.i32(kOpWordPosition + 3), 30);
    EXPECT_TRUE(plan->quads(0).empty());
    EXPECT_TRUE(plan->quads(1).empty());
    ASSERT_EQ(plan->quads(2).size(), 1u);
    // The size comes from the crop's own scene scale of 4, not from the build scale of 2: 320 * 4
    // = 1280 and 180 * 4 = 720.
    EXPECT_EQ(plan->quads(2)[0], (PlanQuad{0, 0, 1280, 720, 0, 0, 1}));

    // The same plan built again with only the wide section has no band to fill, and the copy from
    // the first build must be gone.
    plan->buildSectionFill(2, std::span(sections, 1));
    EXPECT_TRUE(plan->ops().empty());
}

TEST(PlanBuild, CropSectionsFromTheDisplayRectangle) {
    struct Case {
        VramRect display;
        std::int32_t n, d, c;
        VramRect rect;
        std::int32_t sceneScale, uiScale, uiX, uiY;
    };
    // The last display shows the rounding: two thirds of 239 rows is cut to 159, and the 80 rows
    // left over split into 40 above and 40 below.
    const Case cases[] = {
        {rect(0, 0, 320, 240), 3, 4, 1, rect(0, 30, 320, 210), 4, 3, -160, 0},
        {rect(0, 0, 320, 240), 3, 4, 2, rect(0, 30, 320, 210), 8, 6, -320, 0},
        {rect(32, 8, 352, 248), 3, 4, 1, rect(32, 38, 352, 218), 4, 3, -64, 24},
        {rect(0, 0, 320, 239), 2, 3, 1, rect(0, 40, 320, 199), 3, 2, -160, 0},
    };
    for (const Case& c : cases) {
        // The scene scale is d * c and the UI scale n * c. In the first case the UI is 320 * 3 =
        // 960 wide in a 1280 wide picture, leaving 160 on each side. uiX is the display's x times
        // the UI scale minus that border: 32 * 3 - 160 = -64 in the third case, where uiY is 8 * 3
        // = 24.
        const RecordSection section = RecordSection::crop(c.display, c.n, c.d, c.c);
        EXPECT_EQ(section.rect, c.rect);
        EXPECT_EQ(section.margin, 0);
        EXPECT_EQ(section.sceneScale, c.sceneScale);
        EXPECT_EQ(section.uiScale, c.uiScale);
        EXPECT_EQ(section.uiRect, c.display);
        EXPECT_EQ(section.uiX, c.uiX);
        EXPECT_EQ(section.uiY, c.uiY);
        EXPECT_TRUE(section.isCrop());
    }
    const RecordSection wide = wideSection(rect(0, 0, 320, 240), 32, 0, 0);
    EXPECT_TRUE(wide.matchesWide(320, 32));
    EXPECT_FALSE(wide.matchesWide(320, 16));
    EXPECT_FALSE(wide.matchesWide(256, 32));
    // Without a margin a section does not match even its own width and margin.
    EXPECT_FALSE(wideSection(rect(0, 0, 320, 240), 0, 0, 0).matchesWide(320, 0));
}

TEST(PlanBuild, DrawStateIsPackedIntoTheOpHeader) {
    RecordPrimitive p = textured(rectangle(0, 0, 8, 8));
    p.modulated = p.semiTransparent = p.flipY = true;
    p.drawState.blend = 2;
    p.drawState.texDepth = 1;
    p.drawState.pageX = 320, p.drawState.pageY = 256;
    p.drawState.windowMaskX = 3, p.drawState.windowOffsetX = 5;
    p.drawState.windowMaskY = 1, p.drawState.windowOffsetY = 1;
    p.drawState.maskSet = true;
    // Field 0 is a real choice, not the absence of one: the header is expected to carry
    // kOpSkipLines for it.
    p.drawState.skipField = 0;
    p.clutIndex = 48;
    p.outlineFont = 2;
    p.vertices[0].r = 1, p.vertices[0].g = 2, p.vertices[0].b = 3;
    for (const std::int32_t s : kScales) {
        Planner planner;
        const PlanOp& op = planner.build(recordOf(p), s).ops()[0];
        // The outline flag and font number enter the header only above scale 1; at scale 1 the
        // same glyph is an ordinary textured rectangle.
        const std::uint32_t outline = s > 1 ? kOpOutlineGlyph | 2u << kOpOutlineFontShift : 0;
        EXPECT_EQ(op.words[0], kOpRectangle | kOpTextured | kOpModulated | kOpSemiTransparent | kOpMaskSet |
                                   2u << kOpBlendShift | 1u << kOpTexDepthShift | kOpFlipY | kOpSkipLines | outline)
            << s;
        EXPECT_EQ(op.words[kOpWordColour], 0x030201u);
        // Window fields count in steps of 8 texels, so mask 3 clears the bits worth 3 * 8 = 24.
        EXPECT_EQ(op.words[kOpWordWindowMaskX], ~24u);
        // Only offset bits under the mask count: 5 & 3 = 1, or 8 texels. The page's x of 320 is in
        // VRAM columns, and at 8 bits each column holds two texels, hence 640. Rows need no such
        // conversion, so the y base below adds 256 as it is.
        EXPECT_EQ(op.words[kOpWordWindowBaseX], 8u + 640u);
        EXPECT_EQ(op.words[kOpWordWindowMaskY], ~8u);
        EXPECT_EQ(op.words[kOpWordWindowBaseY], 8u + 256u);
        EXPECT_EQ(op.words[kOpWordClut], 48u);
    }
}

TEST(PlanBuild, TriangleOpReplaysTheSpansOfItsWrites) {
    // The edges in the op, walked as the shader walks them, give the rows the writes name.
    std::mt19937 random{7};
    const auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int n = 0; n < 200; ++n) {
        const Point a{between(0, 300), between(0, 200)};
        const auto near = [&] { return Point{a.x + between(-50, 50), a.y + between(-50, 50)}; };
        Planner planner;
        const RecordPlan& plan = planner.build(recordOf(polygon({a, near(), near()})));
        // Points that fall on one line, or a triangle wholly clipped away, leave no op to replay.
        if (plan.ops().empty()) continue;
        std::vector<VramRect> replayed;
        const PlanOp& op = plan.ops()[0];
        for (const PlanQuad& q : plan.quads(0)) {
            // A quad's detail picks its part of the triangle. Each part holds a start row, then
            // the left and right edge positions and their steps per row as 64-bit values with 32
            // fraction bits.
            const int w = kOpWordParts + static_cast<int>(q.detail) * kOpWordsPerPart;
            for (std::int32_t y = q.y0; y < q.y1; ++y) {
                const std::int64_t row = y - op.i32(w);
                const auto left =
                    std::max(q.x0, static_cast<std::int32_t>((op.i64(w + 1) + op.i64(w + 5) * row) >> 32));
                const auto right =
                    std::min(q.x1, static_cast<std::int32_t>((op.i64(w + 3) + op.i64(w + 7) * row) >> 32));
                // Spans are half-open, so a row whose edges meet covers no pixel and must not
                // appear in the list.
                if (left < right) replayed.push_back(rect(left, y, right, y + 1));
            }
        }
        EXPECT_EQ(replayed, planner.writesOf(0)) << n;
    }
}

TEST(PlanBuild, ABuildStartsFromNothingButTheDepthParity) {
    const FrameRecord busy = recordOf(fill(0, 0, 64, 64), polygon({{0, 0}, {40, 0}, {0, 40}}), copy(0, 0, 32, 0, 64, 2),
                                      line({0, 100}, {20, 110}));
    const FrameRecord later = recordOf(polygon({{10, 10}, {50, 10}, {10, 50}}), fill(100, 100, 8, 8));
    Planner used, fresh;
    used.build(busy, 4);
    const RecordPlan& again = used.build(later, 2);
    const RecordPlan& first = fresh.build(later, 2);
    EXPECT_TRUE(std::ranges::equal(again.ops(), first.ops(),
                                   [](const PlanOp& a, const PlanOp& b) { return a.words == b.words; }));
    for (std::size_t t = 0; t < kPlanTargets; ++t) EXPECT_TRUE(std::ranges::equal(again.quads(t), first.quads(t)));
    EXPECT_TRUE(std::ranges::equal(again.batches(), first.batches()));
    // The first build drew a line and this one has none, so the counter must start again from
    // zero.
    EXPECT_EQ(again.lines(), 0u);
}

TEST(PlanBuild, TextureReadsFollowTheDepthTheWindowAndTheWrapOfTheTexturePage) {
    // A textured rectangle after a fill of one column: a new batch exactly when it reads there.
    const auto reader = [](std::int32_t texDepth, std::int32_t pageX, std::uint8_t u) {
        // The rectangle draws at rows 300 to 303 and the fill covers rows 0 to 255, so they never
        // overlap on the target and only a texture read can split the batch.
        RecordPrimitive r = textured(rectangle(0, 300, 64, 4));
        r.drawState.texDepth = texDepth;
        r.drawState.pageX = pageX;
        r.vertices[0].u = u;
        return r;
    };
    RecordPrimitive windowed = reader(2, 512, 100);
    // The window replaces u 100 onwards by texels 16 to 23, which are columns 528 to 535. Column
    // 620 would be read without the window, since 512 + 100 = 612 starts the unwindowed range.
    windowed.drawState.windowMaskX = 0x1F, windowed.drawState.windowOffsetX = 2;  // texels 0-7 from 16
    struct Case {
        const char* name;
        RecordPrimitive primitive;
        std::int32_t column;
        std::size_t batches;
    };
    // Each pair puts the fill just inside and then outside the columns read. Sixty-four 4-bit
    // texels take 16 columns, 512 to 527, while 15-bit texels take 64, up to 575. From page 960
    // with u 64 the read starts at 1024, which wraps to columns 0 to 63.
    const Case cases[] = {
        {"4-bit texels, four to a column", reader(0, 512, 0), 527, 2},
        {"4-bit texels, past their columns", reader(0, 512, 0), 528, 1},
        {"15-bit texels", reader(2, 512, 0), 575, 2},
        {"15-bit texels, past them", reader(2, 512, 0), 576, 1},
        {"a window's columns", windowed, 530, 2},
        {"the columns the window hides", windowed, 620, 1},
        {"columns wrapped past the right edge", reader(2, 960, 64), 10, 2},
        {"beyond the wrapped columns", reader(2, 960, 64), 70, 1},
    };
    for (const Case& c : cases) {
        Planner planner;
        EXPECT_EQ(planner.build(recordOf(fill(c.column, 0, 1, 256), c.primitive)).batches().size(), c.batches)
            << c.name;
    }
}

TEST(PlanBuild, CaptureWidensIntoAMarginOnlyWhereTheBackdropMeetsTheSectionsEdge) {
    const RecordSection sections[] = {wideSection(rect(0, 0, 320, 240), 32, 16, 24)};
    struct Case {
        std::int32_t x, width;
        std::int32_t x0, x1;
    };
    // The section shows 16 columns on the left and 24 on the right. A backdrop starting at 0 gains
    // the left ones and one ending at 320 gains the right ones: 8 + 312 reaches 320, so it widens
    // to 344 but keeps its left edge at 8.
    for (const Case c : {Case{0, 320, -16, 344}, Case{8, 312, 8, 344}, Case{0, 300, -16, 300}, Case{8, 300, 8, 308}}) {
        RecordBackdrop entry = backdrop();
        entry.x = c.x, entry.width = c.width;
        Planner planner;
        const RecordPlan& plan = planner.build(recordOf(entry), 1, sections, {}, true);
        EXPECT_EQ(plan.readBack().x0, c.x0) << c.x << "+" << c.width;
        EXPECT_EQ(plan.readBack().x1, c.x1) << c.x << "+" << c.width;
        EXPECT_EQ(plan.snapshotOut().capX0, c.x0);
        EXPECT_EQ(plan.snapshotOut().capX1, c.x1);
    }
}

}  // namespace
