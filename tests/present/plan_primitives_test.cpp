/*
 * Checks how recorded triangles, rectangles and lines turn into a plan: ops that hold the
 * parameters, quads that say which pixels of a target each op covers, and batches. A test builds a
 * record, passes it to a Planner with a scale and, where needed, sections, a backdrop snapshot and
 * depth classes, then compares exact op words, quads and native-pixel writes. Target 0 is the main
 * VRAM target and target 1 belongs to the first section. A planner keeps state between builds, so
 * most tests make a new one per scale, and those that reuse one either test that state or compare
 * only within one build.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/present/plan_fixture.hpp"

namespace {

using namespace plan_test;

// The size rule is exclusive: an edge from column 0 to 1024 or from row 0 to 512 is already too
// large. The collinear case has zero area, since 10 * 20 - 20 * 10 = 0, and the one-row case has
// every vertex at y = 5, so there is no row to fill. A rejected triangle must leave neither an op
// nor a quad at any scale tested.
TEST(PlanPrimitives, TrianglesWithoutRowsAreaOrWithinTheSizeRuleDrawNothing) {
    struct Case {
        const char* name;
        RecordPrimitive primitive;
    };
    const Case cases[] = {
        {"collinear", polygon({{0, 0}, {10, 10}, {20, 20}})},
        {"one row", polygon({{0, 5}, {10, 5}, {30, 5}})},
        {"an edge 1024 columns wide", polygon({{0, 0}, {1024, 5}, {0, 10}})},
        {"an edge 512 rows tall", polygon({{0, 0}, {5, 512}, {10, 0}})},
    };
    for (const Case& c : cases)
        for (const std::int32_t s : kScales) {
            Planner planner;
            const RecordPlan& plan = planner.build(recordOf(c.primitive), s);
            EXPECT_TRUE(plan.ops().empty()) << c.name << " at " << s;
            EXPECT_TRUE(plan.quads(0).empty()) << c.name << " at " << s;
        }
}

// Right and bottom edges are exclusive, so the row at y runs from column 0 up to but not including
// 8 - y. Row 0 is (0, 0)-(8, 1), row 7 is the single pixel (0, 7)-(1, 8), and row 8 is not
// written.
TEST(PlanPrimitives, AtScaleOneATrianglesWritesAreItsSpansOnePerRow) {
    Planner planner;
    planner.build(recordOf(polygon({{0, 0}, {8, 0}, {0, 8}})));
    std::vector<VramRect> expected;
    for (int y = 0; y < 8; ++y) expected.push_back(rect(0, y, 8 - y, y + 1));
    EXPECT_EQ(planner.writesOf(0), expected);
}

// A triangle's quad is a bounding area in scaled pixels, not its exact shape. The fields after the
// four corners are the op index, the detail and the layer; for a triangle the detail tells which
// part of the edge walk, 0 or 1, the quad belongs to. At scale 2 the quad here is (20, 8)-(60, 40)
// of op 0, part 1.
TEST(PlanPrimitives, TriangleQuadsCoverItsScaledRowsNarrowedToItsEdges) {
    for (const std::int32_t s : kScales) {
        Planner planner;
        const RecordPlan& plan = planner.build(recordOf(polygon({{10, 4}, {30, 4}, {10, 20}})), s);
        ASSERT_EQ(plan.ops().size(), 1u) << s;
        const std::vector<PlanQuad> quads = quadsIn(plan, 0);
        // The top edge is flat, so the walk's first part has no rows and the second holds them all.
        EXPECT_EQ(quads, (std::vector<PlanQuad>{{10 * s, 4 * s, 30 * s, 20 * s, 0, 1, 0}}));
        EXPECT_EQ(plan.ops()[0].kind(), kOpTriangle);
    }
}

// Four vertices become two triangle ops, each with at least one quad of its own. The detail stays
// the part number within a triangle, so it restarts at 0 for the second op instead of counting on
// to 2 or 3. The halves can share a batch because neither reads what the other writes.
TEST(PlanPrimitives, AQuadIsTwoTriangleOpsWhoseQuadsNameTheirOwnOpAndPart) {
    for (const std::int32_t s : kScales) {
        Planner planner;
        const RecordPlan& plan = planner.build(recordOf(polygon({{0, 0}, {16, 0}, {0, 16}, {16, 16}})), s);
        ASSERT_EQ(plan.ops().size(), 2u) << s;
        EXPECT_FALSE(planner.quadsOf(0).empty());
        EXPECT_FALSE(planner.quadsOf(1).empty());
        for (const PlanQuad& q : plan.quads(0)) EXPECT_LE(q.detail, 1u);
        EXPECT_EQ(plan.batches().size(), 1u);
    }
}

// The sliver has no area in whole pixels, but its third vertex lies 0.9 of a pixel lower, which is
// 1.8 rows at scale 2, so a scaled plan has something to draw. Its writes are marked as
// display-only because the native picture would not contain them.
TEST(PlanPrimitives, DegenerateAtNativeResolutionIsDrawnButWritesOnlyForDisplay) {
    RecordPrimitive sliver = polygon({{0, 10}, {40, 10}, {40, 10}});
    sliver.vertices[2].subY = 0.9f;
    RecordPrimitive over = polygon({{0, 0}, {60, 0}, {0, 30}});
    // A semi-transparent triangle reads what lies under it, which would normally make earlier
    // writes matter. Display-only writes do not count for that, so both primitives must stay in
    // one batch.
    over.semiTransparent = true;
    for (const std::int32_t s : {2, 4, 8}) {
        Planner planner;
        const RecordPlan& plan = planner.build(recordOf(sliver, over), s);
        ASSERT_EQ(plan.ops().size(), 2u) << s;
        EXPECT_FALSE(planner.quadsOf(0).empty());
        for (const PlanWrite& w : planner.writes) EXPECT_EQ(w.displayOnly, w.op == 0) << s;
        EXPECT_EQ(plan.batches().size(), 1u) << s;
    }
    // At scale 1 the fraction of a pixel adds no row, so the same sliver yields no op.
    Planner native;
    EXPECT_TRUE(native.build(recordOf(sliver), 1).ops().empty());
}

// A flipped rectangle starts at an odd texel: the low bit of u is set, so 10 becomes 11 and 11
// stays 11, while an unflipped 10 is kept. The op keeps the native position and carries the
// sub-pixel part apart as a shift in scaled pixels.
TEST(PlanPrimitives, RectangleOpCarriesPositionShiftAndTextureStart) {
    struct Case {
        std::uint8_t u;
        bool flipX;
        std::int32_t ustart;
    };
    for (const Case c : {Case{10, false, 10}, Case{10, true, 11}, Case{11, true, 11}})
        for (const std::int32_t s : kScales) {
            RecordPrimitive r = textured(rectangle(100, 50, 16, 8));
            r.vertices[0].u = c.u;
            r.vertices[0].v = 3;
            r.flipX = c.flipX;
            r.vertices[0].subX = 0.5f;
            Planner planner;
            const RecordPlan& plan = planner.build(recordOf(r), s);
            ASSERT_EQ(plan.ops().size(), 1u);
            const PlanOp& op = plan.ops()[0];
            EXPECT_EQ(op.kind(), kOpRectangle);
            EXPECT_EQ(op.i32(kOpWordTexStart), c.ustart) << int{c.u} << c.flipX;
            EXPECT_EQ(op.i32(kOpWordTexStart + 1), 3);
            EXPECT_EQ(op.i32(kOpWordPosition), 100);
            // Half a native pixel is s / 2 scaled pixels, and at scale 1 it is dropped. At scale 2
            // the shift is 1, so the quad below runs from 100 * 2 + 1 = 201 to 116 * 2 + 1 = 233
            // and keeps its full width of 32.
            const std::int32_t shift = s > 1 ? s / 2 : 0;
            EXPECT_EQ(op.i32(kOpWordShiftX), shift);
            EXPECT_EQ((op.words[0] & kOpFlipX) != 0, c.flipX);
            EXPECT_EQ(planner.quadsOf(0), (std::vector<PlanQuad>{{100 * s + shift, 50 * s, 116 * s + shift, 58 * s}}));
        }
}

// Column -40 and column 2008 are the same position modulo 2048, so which one is drawn depends on
// the section. The first section extends to the right and needs 2008; the second extends to the
// left and needs -40.
TEST(PlanPrimitives, RectangleLeftOfTheVramIsDrawnWrappedOnlyWhereTheSectionReachesIt) {
    DrawState area = wholeVram();
    // A section near the right edge whose right margin reaches column 2008.
    area.areaX0 = 704, area.areaX1 = 1023, area.areaY0 = 0, area.areaY1 = 239;
    // The margin of 1000 puts the target's column 0 at VRAM column 704 - 1000 = -296, hence the +
    // 296 in the expected quad. The margin ends at 1024 + 1000 = 2024, exactly where the wrapped
    // rectangle ends.
    const RecordSection far[] = {wideSection(rect(704, 0, 1024, 240), 1000, 0, 1000)};
    Planner planner;
    planner.build(recordOf(rectangle(-40, 8, 16, 4, area)), 1, far);
    EXPECT_EQ(quadsIn(*planner.plan, 1), (std::vector<PlanQuad>{{2008 + 296, 8, 2024 + 296, 12, 0}}));

    area.areaX0 = 0, area.areaX1 = 319;
    // Here the origin is 0 - 48 = -48, so columns -40 to -24 land at 8 to 24 in the margin. The
    // main target gets nothing, because the rectangle lies wholly left of its drawing area.
    const RecordSection near[] = {wideSection(rect(0, 0, 320, 240), 48, 48, 48)};
    for (const std::int32_t s : kScales) {
        planner.build(recordOf(rectangle(-40, 8, 16, 4, area)), s, near);
        EXPECT_EQ(quadsIn(*planner.plan, 1), (std::vector<PlanQuad>{{8 * s, 8 * s, 24 * s, 12 * s, 0}})) << s;
        EXPECT_TRUE(planner.plan->quads(0).empty());
    }
}

// The quads share one op, so what differs between pixels has to travel in the quad: its detail
// holds the pixel's colour, red in the low byte and green from bit 8. Red goes from 0 to 200 in
// two steps, which gives 0, 100 and 200. The line counter counts lines, not pixels.
TEST(PlanPrimitives, LinePixelsAreOneQuadEachSharingOneOp) {
    RecordPrimitive l = line({10, 5}, {12, 5});
    l.gouraud = true;
    l.vertices[0].r = 0, l.vertices[1].r = 200;
    l.vertices[0].g = l.vertices[1].g = 7;
    for (const std::int32_t s : kScales) {
        Planner planner;
        const RecordPlan& plan = planner.build(recordOf(l), s);
        ASSERT_EQ(plan.ops().size(), 1u);
        EXPECT_EQ(plan.ops()[0].kind(), kOpLinePixel);
        EXPECT_EQ(plan.lines(), 1u);
        const std::uint32_t g = 7u << 8;
        EXPECT_EQ(quadsIn(plan, 0), (std::vector<PlanQuad>{{10 * s, 5 * s, 11 * s, 6 * s, 0, 0 | g},
                                                           {11 * s, 5 * s, 12 * s, 6 * s, 0, 100 | g},
                                                           {12 * s, 5 * s, 13 * s, 6 * s, 0, 200 | g}}))
            << s;
        EXPECT_EQ(planner.writesOf(0),
                  (std::vector<VramRect>{rect(10, 5, 11, 6), rect(11, 5, 12, 6), rect(12, 5, 13, 6)}));
    }
}

// The line is given from (3, 9) to (0, 6), yet its writes begin at (0, 6), so their order does not
// follow the order of the vertices.
TEST(PlanPrimitives, LinesWalkFromTheirLeftEndAndSkipTheRecordedParity) {
    RecordPrimitive l = line({3, 9}, {0, 6});
    Planner planner;
    planner.build(recordOf(l));
    EXPECT_EQ(planner.writesOf(0),
              (std::vector<VramRect>{rect(0, 6, 1, 7), rect(1, 7, 2, 8), rect(2, 8, 3, 9), rect(3, 9, 4, 10)}));
    // A skipField of 1 drops the odd rows, so rows 7 and 9 disappear and rows 6 and 8 remain. Both
    // flags are needed in the op: one says that rows are skipped, the other that they are the odd
    // ones.
    l.drawState.skipField = 1;
    planner.build(recordOf(l));
    EXPECT_EQ(planner.writesOf(0), (std::vector<VramRect>{rect(0, 6, 1, 7), rect(2, 8, 3, 9)}));
    EXPECT_EQ(planner.plan->ops()[0].words[0] & (kOpSkipLines | kOpSkipOddLines), kOpSkipLines | kOpSkipOddLines);

    // The size rule holds for lines as well: 1024 columns is too long, and a rejected line must
    // not be counted either.
    Planner tooLong;
    EXPECT_TRUE(tooLong.build(recordOf(line({0, 0}, {1024, 0}))).ops().empty());
    EXPECT_EQ(tooLong.plan->lines(), 0u);
}

// A flat rectangle that spans the section from edge to edge is continued into the margins, but
// only as far as the left and right insets. A rectangle that reaches just one edge is not widened.
TEST(PlanPrimitives, FlatRectanglesSpanningAWideSectionWidenIntoItsDrawnInsets) {
    DrawState area = wholeVram();
    area.areaX0 = 64, area.areaX1 = 575, area.areaY0 = 16, area.areaY1 = 255;
    struct Case {
        std::int32_t left, right;
        std::uint32_t width;
        std::vector<PlanQuad> strips;  // at scale 1, in target 1
    };
    // The section's left edge, column 64, lands at target column 32 because of the margin of 32,
    // and its right edge at 576 - 32 = 544. Insets of 24 and 8 therefore give strips 8 to 32 and
    // 544 to 552. Where an inset is 0, that side gets no strip.
    const Case cases[] = {
        {24, 8, 512, {{8, 0, 32, 240, 1}, {544, 0, 552, 240, 1}}},
        {24, 0, 512, {{8, 0, 32, 240, 1}}},
        {0, 0, 512, {}},
        {24, 8, 100, {}},  // reaches only the left edge
    };
    for (const Case& c : cases)
        for (const std::int32_t s : kScales) {
            const RecordSection sections[] = {wideSection(rect(64, 16, 576, 256), 32, c.left, c.right)};
            Planner planner;
            const RecordPlan& plan = planner.build(recordOf(rectangle(64, 16, c.width, 240, area)), s, sections);
            // Both strips belong to one extra op, so the count is 2 whether one side or both are
            // widened.
            ASSERT_EQ(plan.ops().size(), c.strips.empty() ? 1u : 2u) << c.left << " " << c.right << " " << c.width;
            std::vector<PlanQuad> expected;
            for (PlanQuad q : c.strips) expected.push_back(PlanQuad{q.x0 * s, q.y0 * s, q.x1 * s, q.y1 * s, 1});
            EXPECT_EQ(planner.quadsOf(1, 1), expected) << s;
        }
}

// The backdrop may replace the texels only if u - x and v - y are the same at every vertex, here
// 10 and 10. In the second case the right vertex gives 51 - 40 = 11, which is a stretch and not a
// shift. In the last, u wraps from 260 to 4, so the offset changes from 220 to -36.
TEST(PlanPrimitives, TexturedPrimitivesSampleTheBackdropOnlyAsAPureTranslation) {
    const BackdropSnapshot snapshot = pageZeroBackdrop(0x55);
    struct Case {
        const char* name;
        RecordPrimitive primitive;
        bool samples;
    };
    const Case cases[] = {
        {"translated triangle", textured(polygon({{10, 10, 20, 20}, {40, 10, 50, 20}, {10, 40, 20, 50}})), true},
        {"u - x differs", textured(polygon({{10, 10, 20, 20}, {40, 10, 51, 20}, {10, 40, 20, 50}})), false},
        {"untextured", polygon({{10, 10, 20, 20}, {40, 10, 50, 20}, {10, 40, 20, 50}}), false},
        {"texels past 256", textured(polygon({{10, 10, 230, 20}, {40, 10, 260 - 256, 20}, {10, 40, 230, 50}})), false},
    };
    for (const Case& c : cases) {
        Planner planner;
        const RecordPlan& plan = planner.build(recordOf(c.primitive), 2, {}, snapshot);
        ASSERT_EQ(plan.ops().size(), 1u) << c.name;
        const PlanOp& op = plan.ops()[0];
        EXPECT_EQ((op.words[0] & kOpBackdropTexels) != 0, c.samples) << c.name;
        if (c.samples) {
            // The constant offset itself is stored: 20 - 10 = 10 on both axes.
            EXPECT_EQ(op.i32(kOpWordReadBackX), 10);
            EXPECT_EQ(op.i32(kOpWordReadBackY), 10);
            EXPECT_EQ(op.words[kOpWordBackdropParams], 0x55u);
            EXPECT_EQ(op.words[16], 0u);
            EXPECT_EQ(op.words[20], 0u);
            EXPECT_EQ(op.words[21], 0u);
        }
    }
}

// A primitive finds its class by comparing its writerPc with the key. The mode picks the depth
// flags, and the bias is copied into the depth op.
const DepthClass kDepthClasses[] = {{.key = 0x800258F0, .mode = 0, .bias = 32.0f},
                                    {.key = 0x80022A2C, .mode = 1, .bias = 0.0f},
                                    {.key = 0x80030000, .mode = 2, .bias = 1.0f}};

// Gives the vertices depths of 100, 200, 300 and so on, and the same group key in extra[1] of
// each. A test that needs a missing depth or mixed keys changes single vertices afterwards.
RecordPrimitive deep(std::initializer_list<Point> points, std::uint32_t writer, std::uint32_t group = 0) {
    RecordPrimitive p = polygon(points);
    p.writerPc = writer;
    for (std::uint32_t i = 0; i < p.vertexCount; ++i) {
        p.vertices[i].depth = 100.0f + 100.0f * static_cast<float>(i);
        p.vertices[i].extra[1] = group;
    }
    return p;
}

// The depth op describes a plane of 1 / depth over the screen: the value at the first vertex, then
// the change per column and per row. From depths 100 and 200 ten columns apart the column step is
// (0.005 - 0.01) / 10 = -0.0005. Quads name the triangle op, never the depth op behind it, so a
// triangle takes two op slots and one index.
TEST(PlanPrimitives, DepthTestedTrianglesAreFollowedByTheirDepthRecord) {
    Planner planner;
    const RecordPlan& plan = planner.build(recordOf(deep({{0, 0}, {10, 0}, {0, 10}}, 0x800258F0)), 1, {}, {}, false,
                                           std::span<const DepthClass>(kDepthClasses));
    ASSERT_EQ(plan.ops().size(), 2u);
    EXPECT_EQ(plan.ops()[0].words[0] & (kOpDepthTested | kOpDepthMode1 | kOpDepthMode2), kOpDepthTested);
    const PlanOp& depth = plan.ops()[1];
    EXPECT_EQ(depth.kind(), kOpDepth);
    EXPECT_FLOAT_EQ(depth.f32(1), 1.0f / 100.0f);
    EXPECT_FLOAT_EQ(depth.f32(2), (1.0f / 200.0f - 1.0f / 100.0f) / 10.0f);
    EXPECT_FLOAT_EQ(depth.f32(3), (1.0f / 300.0f - 1.0f / 100.0f) / 10.0f);
    EXPECT_FLOAT_EQ(depth.f32(6), 32.0f);
    EXPECT_EQ(depth.words[7], 0u);
    for (const PlanQuad& q : plan.quads(0)) EXPECT_EQ(q.op, 0u);
    EXPECT_EQ(plan.depthGroups(), 1u);
}

// A triangle that fails a condition is still drawn, just without depth flags and without a depth
// op. Mode 2 also needs one non-zero key shared by all vertices, and its op stores a small id
// instead of the key: key 5 becomes group 1.
TEST(PlanPrimitives, DepthNeedsAClassPositiveDepthsAndOneGroupKey) {
    RecordPrimitive noDepth = deep({{0, 0}, {10, 0}, {0, 10}}, 0x800258F0);
    noDepth.vertices[2].depth = 0;
    RecordPrimitive mixedGroups = deep({{0, 0}, {10, 0}, {0, 10}}, 0x80030000, 5);
    mixedGroups.vertices[1].extra[1] = 6;
    RecordPrimitive semi = deep({{0, 0}, {10, 0}, {0, 10}}, 0x800258F0);
    semi.semiTransparent = true;
    struct Case {
        const char* name;
        RecordPrimitive primitive;
        std::uint32_t flags;
        std::uint32_t group;
    };
    const Case cases[] = {
        {"plain", deep({{0, 0}, {10, 0}, {0, 10}}, 0x800258F0), kOpDepthTested, 0},
        {"mode 1", deep({{0, 0}, {10, 0}, {0, 10}}, 0x80022A2C), kOpDepthTested | kOpDepthMode1, 0},
        {"mode 2", deep({{0, 0}, {10, 0}, {0, 10}}, 0x80030000, 5), kOpDepthTested | kOpDepthMode2, 1},
        {"mode 2 without a key", deep({{0, 0}, {10, 0}, {0, 10}}, 0x80030000, 0), 0, 0},
        {"mode 2 with different keys", mixedGroups, 0, 0},
        {"a vertex without depth", noDepth, 0, 0},
        {"semi-transparent", semi, 0, 0},
        {"unknown writer", deep({{0, 0}, {10, 0}, {0, 10}}, 0x80001234), 0, 0},
    };
    for (const Case& c : cases) {
        Planner planner;
        const RecordPlan& plan =
            planner.build(recordOf(c.primitive), 1, {}, {}, false, std::span<const DepthClass>(kDepthClasses));
        EXPECT_EQ(plan.ops()[0].words[0] & (kOpDepthTested | kOpDepthMode1 | kOpDepthMode2), c.flags) << c.name;
        ASSERT_EQ(plan.ops().size(), c.flags != 0 ? 2u : 1u) << c.name;
        // The depth op exists only when a flag is set, so index 1 may be read only then.
        if (c.flags != 0) EXPECT_EQ(plan.ops()[1].words[7], c.group) << c.name;
    }
}

// Triangles share a depth group until one covers a native pixel already covered in that group. The
// second meets the first only along the diagonal, where the exclusive edges leave no common pixel,
// so it joins; the third lies over the first and starts a new group with the other parity. A new
// depth group does not close the batch.
TEST(PlanPrimitives, DepthGroupsSplitWhereNativePixelsOverlapAndAlternateTheirParity) {
    Planner planner;
    const FrameRecord record = recordOf(deep({{0, 0}, {20, 0}, {0, 20}}, 0x800258F0),    // upper left half
                                        deep({{20, 0}, {20, 20}, {0, 20}}, 0x800258F0),  // shares the diagonal
                                        deep({{5, 5}, {15, 5}, {5, 15}}, 0x800258F0));   // over the first
    for (const std::int32_t s : kScales) {
        const RecordPlan& plan = planner.build(record, s, {}, {}, false, std::span<const DepthClass>(kDepthClasses));
        ASSERT_EQ(plan.ops().size(), 6u);
        // Triangle ops sit at indices 0, 2 and 4, each followed by its depth op. Parity carries
        // over between builds of the same planner, so the others are compared with the first op of
        // this build and not with a fixed value.
        const std::uint32_t first = plan.ops()[0].words[0] & kOpDepthParity;
        EXPECT_EQ(plan.ops()[2].words[0] & kOpDepthParity, first) << s;
        EXPECT_NE(plan.ops()[4].words[0] & kOpDepthParity, first) << s;
        EXPECT_EQ(plan.depthGroups(), 2u);
        EXPECT_EQ(plan.batches().size(), 1u);
    }
}

// The crop pass draws the scene at scale 4 and the UI at scale 3, while the main pass keeps the
// plan's scale of 2. Skipped lines apply to the main pass only, so the crop op has no skip flags.
TEST(PlanPrimitives, CropSectionsDrawTheSceneAndUiLayersAtTheirOwnScales) {
    const RecordSection sections[] = {RecordSection::crop(rect(0, 0, 320, 240), 3, 4, 1)};
    RecordPrimitive scene = rectangle(10, 40, 8, 8);
    scene.drawState.skipField = 1;
    RecordPrimitive ui = scene;
    ui.uiLayer = true;
    Planner planner;
    const RecordPlan& plan = planner.build(recordOf(scene, ui), 2, sections);
    // Each primitive: its crop-pass op, then its main-pass op.
    ASSERT_EQ(plan.ops().size(), 4u);
    EXPECT_EQ(plan.ops()[0].words[0] & (kOpSkipLines | kOpSkipOddLines), 0u);
    EXPECT_EQ(plan.ops()[1].words[0] & (kOpSkipLines | kOpSkipOddLines), kOpSkipLines | kOpSkipOddLines);
    // The scene quad is 10 * 4 = 40 across and 40 * 4 - 120 = 40 down, because 30 native rows are
    // cropped at the top. The UI quad is 10 * 3 + 160 = 190 across and 40 * 3 = 120 down, because
    // 960 columns are centred in 1280.
    EXPECT_EQ(quadsIn(plan, 1), (std::vector<PlanQuad>{{40, 40, 72, 72, 0, 0, 1}, {190, 120, 214, 144, 2, 0, 2}}));
    EXPECT_EQ(quadsIn(plan, 0), (std::vector<PlanQuad>{{20, 80, 36, 96, 1}, {20, 80, 36, 96, 3}}));
    // The UI quad's writes are in the scene layer's pixels.
    EXPECT_EQ(planner.writesOf(2, 1), (std::vector<VramRect>{rect(47, 30, 54, 36)}));
}

// The section starts at column 100 - 16 = 84, so its share is the main one moved left by 84 native
// columns, or 84 * s scaled ones. Vertex column 150 lands at 66.
TEST(PlanPrimitives, WideSectionsTakeTheirShareOfATriangleFromTheirOrigin) {
    const RecordSection sections[] = {wideSection(rect(100, 0, 420, 240), 16, 0, 0)};
    for (const std::int32_t s : kScales) {
        Planner planner;
        planner.build(recordOf(polygon({{150, 10}, {190, 10}, {150, 50}})), s, sections);
        std::vector<VramRect> shifted;
        for (const VramRect& r : planner.writesOf(0)) shifted.push_back(rect(r.x0 - 84, r.y0, r.x1 - 84, r.y1));
        EXPECT_EQ(planner.writesOf(0, 1), shifted) << s;
        const std::vector<PlanQuad> main = planner.quadsOf(0), wide = planner.quadsOf(0, 1);
        ASSERT_EQ(main.size(), wide.size());
        for (std::size_t i = 0; i < main.size(); ++i) EXPECT_EQ(wide[i].x0, main[i].x0 - 84 * s) << s;
    }
}

// The same record flips its parity on each build, so the last group of one build and the first of
// the next differ. Both flags are kept as values, so the comparison does not rely on the first
// plan outliving the second build.
TEST(PlanPrimitives, DepthParityCarriesFromOneBuildToTheNext) {
    const FrameRecord record = recordOf(deep({{0, 0}, {10, 0}, {0, 10}}, 0x800258F0));
    Planner planner;
    const std::span<const DepthClass> classes(kDepthClasses);
    const std::uint32_t first = planner.build(record, 1, {}, {}, false, classes).ops()[0].words[0] & kOpDepthParity;
    const std::uint32_t second = planner.build(record, 1, {}, {}, false, classes).ops()[0].words[0] & kOpDepthParity;
    EXPECT_NE(first, second);
}

// Ids start at 1, since 0 marks an op without a group. Keys 50, 60, 50 give 1, 2, 1: a key that
// returns gets its earlier id back.
TEST(PlanPrimitives, GroupIdsNumberKeysInOrderOfFirstUse) {
    Planner planner;
    const RecordPlan& plan = planner.build(
        recordOf(deep({{0, 0}, {10, 0}, {0, 10}}, 0x80030000, 50), deep({{20, 0}, {30, 0}, {20, 10}}, 0x80030000, 60),
                 deep({{40, 0}, {50, 0}, {40, 10}}, 0x80030000, 50)),
        1, {}, {}, false, std::span<const DepthClass>(kDepthClasses));
    ASSERT_EQ(plan.ops().size(), 6u);
    EXPECT_EQ(plan.ops()[1].words[7], 1u);
    EXPECT_EQ(plan.ops()[3].words[7], 2u);
    EXPECT_EQ(plan.ops()[5].words[7], 1u);
    // Grouped ops do not take part in the plain depth groups.
    EXPECT_EQ(plan.depthGroups(), 0u);
}

// A rectangle that samples the backdrop needs to touch only one edge to be continued there, unlike
// a flat one. This one is 100 wide at the left edge, so it gets just the left strip: the edge lies
// at target column 32 and the inset of 16 makes it 16 to 32.
TEST(PlanPrimitives, RectanglesSamplingTheBackdropContinueItIntoTheMarginTheyReach) {
    const BackdropSnapshot snapshot = capturedBackdrop(3);
    const RecordSection sections[] = {wideSection(rect(0, 0, 320, 240), 32, 16, 16)};
    DrawState area = wholeVram();
    area.areaX1 = 319, area.areaY1 = 239;
    RecordPrimitive r = textured(rectangle(0, 0, 100, 50, area));
    r.drawState.pageX = 512;
    for (const std::int32_t s : kScales) {
        Planner planner;
        const RecordPlan& plan = planner.build(recordOf(r), s, sections, snapshot);
        ASSERT_EQ(plan.ops().size(), 2u) << s;
        const PlanOp& strip = plan.ops()[1];
        EXPECT_NE(strip.words[0] & kOpBackdropTexels, 0u);
        EXPECT_EQ(strip.i32(kOpWordReadBackX), 16);
        EXPECT_EQ(strip.i32(kOpWordReadBackY), 0);
        EXPECT_EQ(planner.quadsOf(1, 1), (std::vector<PlanQuad>{{16 * s, 0, 32 * s, 50 * s, 1}})) << s;
    }
    // Without a snapshot there is nothing to continue with, so only the rectangle's own op
    // remains.
    Planner without;
    EXPECT_EQ(without.build(recordOf(r), 2, sections).ops().size(), 1u);
}

TEST(PlanPrimitives, TrianglesPastTheRightEdgeShowInAWideSectionsMarginOnly) {
    // The GPU wraps x = 1030 to -1018, which no drawing area shows; a wide section's right margin
    // continues the display past column 1023 and draws it there. Its quad reaches from the
    // section's clip edge (the wrapped left edge lies before it) to the unwrapped right edge.
    DrawState area = wholeVram();
    area.areaX0 = 704, area.areaX1 = 1023, area.areaY1 = 239;
    const RecordSection sections[] = {wideSection(rect(704, 0, 1024, 240), 64, 0, 64)};
    for (const std::int32_t s : kScales) {
        Planner planner;
        planner.build(recordOf(polygon({{1030, 0}, {1060, 0}, {1030, 30}}, area)), s, sections);
        EXPECT_TRUE(planner.plan->quads(0).empty()) << s;
        const std::vector<PlanQuad> wide = quadsIn(*planner.plan, 1);
        ASSERT_EQ(wide.size(), 1u) << s;
        EXPECT_EQ(wide[0].x0, (704 - 640) * s);
        EXPECT_EQ(wide[0].x1, (1060 - 640) * s);
        // The first row's write is as wide as the quad, 64 to 420, although the triangle itself
        // starts at 1030 - 640 = 390 there.
        EXPECT_EQ(planner.writesOf(0, 1).front(), rect(64, 0, 420, 1));
    }
}

// Both builds get the same snapshot, so only the capture recorded ahead of the sampler can explain
// the lost flag. The snapshot handed out afterwards describes the capture's source, column 512.
TEST(PlanPrimitives, ACaptureEndsSamplingOfTheSnapshotInForce) {
    const BackdropSnapshot snapshot = pageZeroBackdrop();
    const RecordSection sections[] = {wideSection(rect(0, 0, 320, 240), 16, 0, 0)};
    const RecordBackdrop capture{
        .x = 0, .y = 0, .width = 320, .height = 240, .srcX = 512, .srcWidth = 320, .srcHeight = 240, .texDepth = 2};
    const RecordPrimitive sampler = textured(polygon({{10, 10, 20, 20}, {40, 10, 50, 20}, {10, 40, 20, 50}}));
    Planner planner;
    const RecordPlan& before = planner.build(recordOf(sampler), 1, sections, snapshot, true);
    EXPECT_NE(before.ops()[0].words[0] & kOpBackdropTexels, 0u);
    const RecordPlan& after = planner.build(recordOf(capture, sampler), 1, sections, snapshot, true);
    EXPECT_EQ(after.ops()[0].words[0] & kOpBackdropTexels, 0u);
    EXPECT_EQ(after.snapshotOut().vramX0, 512);
}

TEST(PlanPrimitives, TextureBasesStartHalfAScaledPixelInAndShiftWhereThePlaneFalls) {
    // u falls to the right (flagged), v rises downwards (not): at scale s the u base moves by
    // one texel less half a scaled pixel, and both start half a scaled pixel into the texel.
    const RecordPrimitive p = textured(polygon({{0, 0, 10, 0}, {10, 0, 0, 0}, {0, 10, 10, 10}}));
    struct Case {
        std::int32_t s;
        std::uint32_t u, v;
    };
    // The bases count texels with 24 fraction bits, so 0x0AC00000 is 10.75. At scale 2 the samples
    // run 10.75, 10.25, 9.75, and both halves of the first native pixel read texel 10. Without the
    // move the base would be 10.25 and the second half would already read texel 9.
    for (const Case c : {Case{1, 0x0A800000, 0x00800000}, Case{2, 0x0AC00000, 0x00400000},
                         Case{4, 0x0AE00000, 0x00200000}, Case{8, 0x0AF00000, 0x00100000}}) {
        Planner planner;
        const PlanOp& op = planner.build(recordOf(p), c.s).ops()[0];
        EXPECT_EQ(op.words[kOpWordBases + 3], c.u) << c.s;
        EXPECT_EQ(op.words[kOpWordBases + 4], c.v) << c.s;
        EXPECT_EQ(op.i32(kOpWordStepsX + 3), -0x1000000 / c.s) << c.s;
        EXPECT_EQ(op.i32(kOpWordStepsY + 4), 0x1000000 / c.s) << c.s;
    }
}

}  // namespace
