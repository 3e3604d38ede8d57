// What recorded entries write and read in VRAM, clipped as the device clips them.

#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>

#include "present/record/primitive_bounds.hpp"

namespace {

using namespace psx::present;

// A vertex in short form: position, sub-pixel fraction, then texel coordinates. A case that needs
// texels but no fractions has to write the two zeros between them.
struct Point {
    std::int32_t x, y;
    float fx = 0, fy = 0;
    std::uint8_t u = 0, v = 0;
};

DrawState wholeVram() {
    DrawState state;
    // The edges of a drawing area are inclusive, so the last column and row of the 1024 x 512 VRAM
    // are 1023 and 511. With this area only the VRAM itself can clip a primitive.
    state.areaX1 = 1023;
    state.areaY1 = 511;
    return state;
}

RecordPrimitive primitive(std::uint8_t shape, std::initializer_list<Point> points) {
    RecordPrimitive p;
    p.shape = shape;
    // The count follows from the list, which must not be longer than the primitive's vertex array
    // because the loop below does not check.
    p.vertexCount = static_cast<std::uint32_t>(points.size());
    p.drawState = wholeVram();
    int i = 0;
    for (const Point& point : points) {
        RecordVertex& v = p.vertices[i++];
        v.x = point.x;
        v.y = point.y;
        v.subX = point.fx;
        v.subY = point.fy;
        v.u = point.u;
        v.v = point.v;
    }
    return p;
}

RecordPrimitive sprite(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
    // A rectangle has a single vertex, its top left corner, and takes its extent from width and
    // height.
    RecordPrimitive p = primitive(kShapeRectangle, {{x, y}});
    p.width = w;
    p.height = h;
    return p;
}

TEST(PrimitiveBounds, ClampToVramKeepsTheOriginInsideAndNeverInvertsTheRectangle) {
    struct Case {
        std::int32_t x, y, w, h;
        VramRect expected;
    };
    // The far edge is computed from the unclamped origin: x = -20 with width 30 ends at 10, not at
    // 30. A negative size collapses to an empty rectangle at the origin. INT_MAX - 1 + 100 does
    // not fit 32 bits, so the sum has to be formed in a wider type or it would overflow.
    const Case cases[] = {
        {1100, -5, 10, 20, {1024, 0, 1024, 15}},
        {10, 10, -5, -5, {10, 10, 10, 10}},
        {-20, 500, 30, 100, {0, 500, 10, 512}},
        {1000, 0, 100, 1, {1000, 0, 1024, 1}},
        {INT_MAX - 1, INT_MIN, 100, INT_MAX, {1024, 0, 1024, 0}},
        {-5, -5, INT_MAX, INT_MAX, {0, 0, 1024, 512}},
    };
    for (const Case& c : cases) EXPECT_EQ(clampToVram(c.x, c.y, c.w, c.h), c.expected) << c.x << "," << c.y;
}

TEST(PrimitiveBounds, RectanglesOverlapOnlyWhenTheyShareAPixel) {
    const VramRect a{10, 10, 20, 20};
    // The two share exactly one pixel, (19, 19), because the right and bottom edges are exclusive.
    EXPECT_TRUE(a.overlaps({19, 19, 30, 30}));
    EXPECT_TRUE(a.overlaps({0, 0, 100, 100}));
    EXPECT_FALSE(a.overlaps({20, 10, 30, 20}));  // touching on the right
    EXPECT_FALSE(a.overlaps({10, 0, 20, 10}));   // touching above
    EXPECT_FALSE(a.overlaps({15, 15, 15, 18}));  // empty inside
    // The left edge at 15 lies beyond the right one at 12, so the rectangle holds no pixel. Here
    // the degenerate one is the object of the call, where the line above passes it as the
    // argument.
    EXPECT_FALSE((VramRect{15, 15, 12, 18}).overlaps(a));
}

TEST(PrimitiveBounds, EntryBoundsByKind) {
    RecordPrimitive outside = sprite(10, 10, 16, 16);
    // The whole drawing area lies to the right of VRAM, which ends at column 1023. The result is
    // valid but empty: the entry is one that writes, yet no pixel of it lands.
    outside.drawState.areaX0 = 1030;
    outside.drawState.areaX1 = 1100;
    RecordCopy copyOntoItself;
    // Source and destination are the same, so the copy leaves VRAM as it is and has no bounds at
    // all.
    copyOntoItself.srcX = copyOntoItself.dstX = 40;
    copyOntoItself.srcY = copyOntoItself.dstY = 50;
    copyOntoItself.width = copyOntoItself.height = 64;
    RecordCopy copy = copyOntoItself;
    copy.srcX = copy.srcY = 0;
    copy.dstX = 1000;
    copy.dstY = 500;

    struct Case {
        RecordEntry entry;
        EntryBounds expected;
    };
    // `valid` and an empty rectangle are two different answers. A fill of width 0 is valid with an
    // empty rectangle at its place, while the backdrop and the copy onto itself are not valid.
    const Case cases[] = {
        {{RecordFill{.x = 1000, .y = 20, .width = 100, .height = 8}}, {{1000, 20, 1024, 28}, true}},
        {{RecordUpload{.x = 8, .y = 500, .width = 16, .height = 30}}, {{8, 500, 24, 512}, true}},
        {{copyOntoItself}, {{}, false}},
        {{copy}, {{1000, 500, 1024, 512}, true}},
        {{RecordBackdrop{.x = 0, .y = 8, .width = 512, .height = 224}}, {{}, false}},
        {{RecordFill{.x = 100, .y = 20, .width = 0, .height = 8}}, {{100, 20, 100, 28}, true}},
        {{sprite(10, 10, 16, 16)}, {{10, 10, 26, 26}, true}},
        {{outside}, {{0, 0, 0, 0}, true}},
    };
    for (const Case& c : cases) {
        const EntryBounds bounds = entryBounds(c.entry);
        EXPECT_EQ(bounds.valid, c.expected.valid) << int(c.entry.kind());
        EXPECT_EQ(bounds.rect, c.expected.rect) << int(c.entry.kind());
        // Tested against the whole VRAM, an entry overlaps exactly when its bounds are valid and
        // not empty, which ties entryOverlaps to the bounds checked above.
        EXPECT_EQ(entryOverlaps(c.entry, {0, 0, 1024, 512}), c.expected.valid && !c.expected.rect.empty());
    }
}

TEST(PrimitiveBounds, TexelBoundsFollowTheSpriteFlipsAndThePolygonsCoordinates) {
    // A flipped sprite reads its texels backwards from the starting one: with u = 10 and width 16
    // it goes from 10 down to -5, which gives the range -5 to 11. The result is not wrapped to the
    // texture page, so a negative edge is possible.
    RecordPrimitive flippedX = primitive(kShapeRectangle, {{0, 0, 0, 0, 10, 100}});
    flippedX.width = 16;
    flippedX.height = 4;
    flippedX.flipX = true;
    RecordPrimitive flippedY = flippedX;
    flippedY.flipX = false;
    flippedY.flipY = true;
    RecordPrimitive dot = primitive(kShapeRectangle, {{0, 0, 0, 0, 7, 9}});
    // A width of 0 still counts as one texel here, unlike in the drawn bounds, where such a sprite
    // is empty.
    dot.width = 0;
    dot.height = 1;

    struct Case {
        RecordPrimitive p;
        VramRect expected;
    };
    // Polygons and lines take the smallest and largest coordinate over their vertices and add one
    // for the exclusive edge: u values of 30, 255 and 12 give 12 to 256.
    const Case cases[] = {
        {flippedX, {-5, 100, 11, 104}},
        {flippedY, {10, 97, 26, 101}},
        {dot, {7, 9, 8, 10}},
        {primitive(kShapePolygon, {{0, 0, 0, 0, 30, 40}, {9, 0, 0, 0, 255, 2}, {0, 9, 0, 0, 12, 200}}),
         {12, 2, 256, 201}},
        {primitive(kShapeLine, {{0, 0, 0, 0, 5, 6}, {9, 9, 0, 0, 1, 8}}), {1, 6, 6, 9}},
    };
    for (const Case& c : cases) EXPECT_EQ(texelBounds(c.p), c.expected);
}

// Polygons and lines are drawn with their rows and columns wrapped to 11 bits; a rectangle was
// wrapped when it was decoded and is not wrapped again.
TEST(PrimitiveBounds, DrawnBoundsAreClippedByTheDrawingAreaAndVram) {
    // The sprite covers columns -8 to 55 and rows 20 to 83. The area keeps columns 4 to 40 and
    // rows 30 to 60, both inclusive, so the exclusive edges become 41 and 61.
    RecordPrimitive clipped = sprite(-8, 20, 64, 64);
    clipped.drawState.areaX0 = 4;
    clipped.drawState.areaY0 = 30;
    clipped.drawState.areaX1 = 40;
    clipped.drawState.areaY1 = 60;
    RecordPrimitive single = primitive(kShapePolygon, {{100, 200}});
    RecordPrimitive pastTheEdge = primitive(kShapeLine, {{1000, 500}, {1100, 600}});
    // The area is opened beyond VRAM on purpose, so that the edge of the VRAM does the clipping
    // and not the drawing area.
    pastTheEdge.drawState.areaX1 = 2000;
    pastTheEdge.drawState.areaY1 = 2000;

    struct Case {
        RecordPrimitive p;
        VramRect expected;
    };
    // Wrapping to 11 bits adds 2048 to a place left of -1024: -1287 becomes 761. The polygon from
    // -1162 to -244 lands at 886 to 1804 and is cut at 1024. The one from -1100 to 100 shows at
    // both ends, from 948 on and up to 100, so its bounds have to span the full width.
    const Case cases[] = {
        {clipped, {4, 30, 41, 61}},
        {primitive(kShapePolygon, {{50, 60}, {10, 90}, {30, 20}}), {10, 20, 51, 91}},
        {single, {100, 200, 101, 201}},
        {pastTheEdge, {1000, 500, 1024, 512}},
        {sprite(-100, -100, 50, 50), {}},
        {sprite(10, 10, 0, 16), {}},
        {primitive(kShapeLine, {{-1287, 13}, {-1287, 13}}), {761, 13, 762, 14}},
        // Moved on by 2048, the last column and row of the VRAM, and the first place past them.
        {primitive(kShapeLine, {{-1025, 13}, {-1025, 13}}), {1023, 13, 1024, 14}},
        {primitive(kShapeLine, {{-1024, 13}, {-1024, 13}}), {}},
        {primitive(kShapeLine, {{5, -1537}, {5, -1537}}), {5, 511, 6, 512}},
        {primitive(kShapeLine, {{5, -1536}, {5, -1536}}), {}},
        {primitive(kShapePolygon, {{-1162, 5}, {-244, 5}, {-700, -10}}), {886, 0, 1024, 6}},
        {primitive(kShapePolygon, {{-1100, 40}, {100, 40}, {0, 50}}), {0, 40, 1024, 51}},
        {sprite(-1100, 10, 50, 50), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(drawnBounds(c.p), c.expected);
}

TEST(PrimitiveBounds, AxisRectanglesOfSpritesLinesAndQuads) {
    struct Case {
        const char* name;
        RecordPrimitive p;
        AxisRect expected;
    };
    // A default rectangle is not valid, and its coordinates carry no meaning.
    const AxisRect invalid{};
    // Lines include both end points, so rows 2 to 9 give an edge at 10, whereas a quad's far edge
    // is its vertex position itself. The corners of a quad may come in any order, but each of the
    // four must be there once, the fractions on a shared side must agree, and both extents must be
    // larger than zero.
    const Case cases[] = {
        {"sprite", sprite(-4, 8, 32, 16), {-4, 8, 28, 24, 0, 0, 0, 0, true}},
        {"vertical line", primitive(kShapeLine, {{5, 9}, {5, 2}}), {5, 2, 6, 10, 0, 0, 0, 0, true}},
        {"horizontal line", primitive(kShapeLine, {{9, 3}, {2, 3}}), {2, 3, 10, 4, 0, 0, 0, 0, true}},
        {"line with a fraction", primitive(kShapeLine, {{5, 9}, {5, 2, 0, 0.25f}}), invalid},
        {"diagonal line", primitive(kShapeLine, {{5, 9}, {6, 2}}), invalid},
        {"quad", primitive(kShapePolygon, {{10, 20}, {30, 20, 0.5f}, {10, 40}, {30, 40, 0.5f}}),
         {10, 20, 30, 40, 0, 0, 0.5f, 0, true}},
        {"quad in another order",
         primitive(kShapePolygon, {{30, 40, 0.5f, 0.25f}, {10, 20, 0.75f}, {30, 20, 0.5f}, {10, 40, 0.75f, 0.25f}}),
         {10, 20, 30, 40, 0.75f, 0, 0.5f, 0.25f, true}},
        {"quad with a moved corner",
         primitive(kShapePolygon, {{10, 20}, {30, 20, 0.5f}, {10, 40}, {30, 40, 0.5f, 0.25f}}), invalid},
        {"quad with a corner twice", primitive(kShapePolygon, {{10, 20}, {30, 20}, {10, 40}, {10, 40}}), invalid},
        {"flat quad", primitive(kShapePolygon, {{10, 20}, {30, 20}, {10, 20}, {30, 20}}), invalid},
        {"triangle", primitive(kShapePolygon, {{10, 20}, {30, 20}, {10, 40}}), invalid},
    };
    for (const Case& c : cases) {
        const AxisRect r = axisRectOf(c.p);
        EXPECT_EQ(r.valid, c.expected.valid) << c.name;
        // For a primitive that is no axis rectangle only the flag is promised, so the coordinates
        // are left unchecked.
        if (!c.expected.valid) continue;
        EXPECT_EQ((VramRect{r.x0, r.y0, r.x1, r.y1}),
                  (VramRect{c.expected.x0, c.expected.y0, c.expected.x1, c.expected.y1}))
            << c.name;
        // Exact comparison works for the fractions because 0.25, 0.5 and 0.75 have exact binary
        // forms and are passed through without arithmetic.
        EXPECT_EQ(r.fx0, c.expected.fx0) << c.name;
        EXPECT_EQ(r.fy0, c.expected.fy0) << c.name;
        EXPECT_EQ(r.fx1, c.expected.fx1) << c.name;
        EXPECT_EQ(r.fy1, c.expected.fy1) << c.name;
    }
}

TEST(PrimitiveBounds, AreaSpansDisplayNeedsTheFullWidthAndSomeCommonRows) {
    // The four numbers are inclusive edges, as in a drawing state, while the display below is
    // given with exclusive ones.
    auto area = [](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
        DrawState state;
        state.areaX0 = x0;
        state.areaY0 = y0;
        state.areaX1 = x1;
        state.areaY1 = y1;
        return state;
    };
    // Columns 0 to 319 and rows 240 to 479: an area matches in width when it runs from 0 to
    // exactly 319.
    const VramRect display{0, 240, 320, 480};
    struct Case {
        DrawState area;
        VramRect display;
        bool expected;
    };
    // The columns have to agree exactly, while a single common row is enough: a bottom edge of 240
    // reaches the display's first row and 239 does not. The last case has a display without rows,
    // which no area can span.
    const Case cases[] = {
        {area(0, 240, 319, 479), display, true},
        {area(0, 0, 319, 240), display, true},      // one common row
        {area(0, 0, 319, 239), display, false},     // ends just above
        {area(0, 480, 319, 511), display, false},   // starts just below
        {area(0, 300, 319, 900), display, true},    // bottom beyond VRAM counts as 511
        {area(0, 240, 318, 479), display, false},   // one column short
        {area(1, 240, 319, 479), display, false},
        {area(0, 240, 320, 479), display, false},   // wider is not the display's width
        {area(0, 240, 319, 479), {0, 240, 320, 240}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(areaSpansDisplay(c.area, c.display), c.expected) << c.area.areaX0 << "," << c.area.areaY0 << ","
                                                                     << c.area.areaX1 << "," << c.area.areaY1;
}

}  // namespace
