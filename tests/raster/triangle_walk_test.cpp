// The setup's walk: which rows reach the span, in which order, with which columns, and what the
// rows outside the drawing area cost.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "gpu/raster/triangle_walk.hpp"
#include "tests/raster/raster_fixture.hpp"

namespace psx::gpu::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class TriangleWalk : public RasterFixture {
protected:
    // Walks the triangle with a span that only records; the walk's own charges stay in the budget.
    std::vector<SpanCall> walk(PolygonVertex v0, PolygonVertex v1, PolygonVertex v2) {
        PolygonVertex p[3] = {v0, v1, v2};
        std::vector<SpanCall> calls;
        walkTriangle<true>(s, p, [&](std::int32_t y, std::int32_t xStart, std::int32_t xEnd,
                                     const SpanInterpolants& origin, const TriangleGradients& g) {
            calls.push_back({y, xStart, xEnd});
            lastOrigin = origin;
            lastGradients = g;
        });
        sorted.assign(p, p + 3);
        return calls;
    }

    SpanInterpolants lastOrigin;
    TriangleGradients lastGradients;
    std::vector<PolygonVertex> sorted;
};

TEST(EdgeFixedPoint, StartsJustBelowTheNextColumnAndStepsRoundAwayFromZero) {
    EXPECT_EQ(edgeStart(5), 0x00000005'FFFFF800u);
    EXPECT_EQ(edgeStart(-3), 0xFFFFFFFD'FFFFF800u);
    EXPECT_EQ(edgeColumn(edgeStart(-3)), -3);
    EXPECT_EQ(edgeStep(1, 3), 0x55555556);
    EXPECT_EQ(edgeStep(-1, 3), -0x55555556);
    EXPECT_EQ(edgeStep(4, 2), std::int64_t{2} << 32);
    EXPECT_EQ(edgeStep(-1023, 511), -((std::int64_t{1023} << 32) + 510) / 511);
    EXPECT_EQ(edgeStep(0, 7), 0);
}

// The plane steps divide in 32 bits; every quotient must be the 64-bit one cut to 32 bits,
// the one that does not fit included.
TEST(EdgeFixedPoint, WrappingDivisionIsTheWideQuotientCut) {
    constexpr std::int32_t kMin = INT32_MIN, kMax = INT32_MAX;
    const std::int32_t cases[][2] = {{kMin, -1}, {kMin, 1},  {kMax, -1}, {-7, 2}, {7, -2},
                                     {kMin, 3},  {kMax, kMin}, {0, -1},   {-1, kMin}, {4096 * 255, -37}};
    for (const auto& [a, b] : cases)
        EXPECT_EQ(wrapDiv(a, b), static_cast<std::int32_t>(static_cast<std::int64_t>(a) / b)) << a << " / " << b;
}

TEST_F(TriangleWalk, DownwardFromAnchorAtTheTop) {
    EXPECT_THAT(walk(vertex(0, 0, 0, 0), vertex(4, 4, 4, 4), vertex(0, 8, 0, 8)),
                ElementsAre(SpanCall{0, 0, 0}, SpanCall{1, 0, 1}, SpanCall{2, 0, 2}, SpanCall{3, 0, 3},
                            SpanCall{4, 0, 4}, SpanCall{5, 0, 3}, SpanCall{6, 0, 2}, SpanCall{7, 0, 1}));
    EXPECT_EQ(lastGradients.uStepX, 0x1000000);
    EXPECT_EQ(lastGradients.vStepY, 0x1000000);
    EXPECT_EQ(lastGradients.vStepX, 0);
    EXPECT_EQ(lastGradients.uStepY, 0);
    EXPECT_EQ(lastOrigin.u, 0x800000u);
    EXPECT_EQ(lastOrigin.r, 0x80800000u);
    EXPECT_EQ(spent(), 0);
}

TEST_F(TriangleWalk, UpwardFromAnchorAtTheBottom) {
    EXPECT_THAT(walk(vertex(10, 0), vertex(20, 5), vertex(0, 10)),
                ElementsAre(SpanCall{9, 1, 4}, SpanCall{8, 2, 8}, SpanCall{7, 3, 12}, SpanCall{6, 4, 16},
                            SpanCall{5, 5, 20}, SpanCall{4, 6, 18}, SpanCall{3, 7, 16}, SpanCall{2, 8, 14},
                            SpanCall{1, 9, 12}, SpanCall{0, 10, 10}));
}

TEST_F(TriangleWalk, RowsOutsideTheAreaCostOnTheNearSideOnly) {
    struct Case {
        int clipY0, clipY1;
        std::vector<int> rows;
        std::int32_t cost;
    } downward[] = {
        {0, 6, {0, 1, 2, 3, 4, 5, 6}, 0},
        {3, 511, {3, 4, 5, 6, 7}, 6},
    }, upward[] = {
        {3, 511, {9, 8, 7, 6, 5, 4, 3}, 0},
        {0, 6, {6, 5, 4, 3, 2, 1, 0}, 6},
    };
    const auto rowsOf = [](const std::vector<SpanCall>& calls) {
        std::vector<int> rows;
        for (const SpanCall& c : calls) rows.push_back(c.y);
        return rows;
    };
    for (const Case& c : downward) {
        s.ClipY0 = c.clipY0, s.ClipY1 = c.clipY1;
        resetBudget();
        EXPECT_THAT(rowsOf(walk(vertex(0, 0), vertex(4, 4), vertex(0, 8))), ElementsAreArray(c.rows));
        EXPECT_EQ(spent(), c.cost) << c.clipY0 << ".." << c.clipY1;
    }
    for (const Case& c : upward) {
        s.ClipY0 = c.clipY0, s.ClipY1 = c.clipY1;
        resetBudget();
        EXPECT_THAT(rowsOf(walk(vertex(10, 0), vertex(20, 5), vertex(0, 10))), ElementsAreArray(c.rows));
        EXPECT_EQ(spent(), c.cost) << c.clipY0 << ".." << c.clipY1;
    }
}

TEST_F(TriangleWalk, RowsAreClippedAsElevenBitValues) {
    s.ClipY1 = 1023;
    std::vector<SpanCall> calls = walk(vertex(0, -1100), vertex(300, -1050), vertex(100, -1000));
    ASSERT_EQ(calls.size(), 76u);
    EXPECT_EQ(calls.front().y, -1100);  // read as 948
    EXPECT_EQ(calls.back().y, -1025);   // read as 1023
    EXPECT_EQ(spent(), 2 * 24);  // rows -1024 .. -1001 read as -1024 .. -1001, above the area

    resetBudget();
    calls = walk(vertex(100, -1100), vertex(300, -1050), vertex(0, -1000));
    ASSERT_EQ(calls.size(), 50u);
    EXPECT_EQ(calls.front().y, -1051);
    EXPECT_EQ(calls.back().y, -1100);
    EXPECT_EQ(spent(), 0);  // the lower part starts at row -1001, above the area, and ends there
}

TEST_F(TriangleWalk, AnchorTies) {
    struct Case {
        PolygonVertex p[3];
        int anchor;
    } cases[] = {
        {{vertex(0, 0), vertex(0, 4), vertex(9, 2)}, 1},
        {{vertex(5, 0), vertex(0, 4), vertex(0, 9)}, 2},
        {{vertex(0, 0), vertex(9, 4), vertex(0, 9)}, 0},
        {{vertex(3, 0), vertex(7, 4), vertex(1, 9)}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(anchorVertex(c.p), c.anchor) << c.p[0].x << c.p[1].x << c.p[2].x;
}

TEST_F(TriangleWalk, SortIsStableAndFollowsTheAnchor) {
    walk(vertex(7, 5, 1), vertex(3, 2, 2), vertex(9, 5, 3));
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0].u, 2);
    EXPECT_EQ(sorted[1].u, 1);  // equal rows keep their order
    EXPECT_EQ(sorted[2].u, 3);

    PolygonVertex p[3] = {vertex(5, 9), vertex(0, 4), vertex(8, 0)};
    EXPECT_EQ(sortByRow(p, anchorVertex(p)), 1);  // the leftmost record, now in the middle
    EXPECT_EQ(p[0].y, 0);
    EXPECT_EQ(p[2].y, 9);
}

TEST_F(TriangleWalk, TrianglesWithoutRowsOrAreaDrawAndCostNothing) {
    s.ClipY0 = 100;  // would charge every row above it
    const PolygonVertex cases[][3] = {
        {vertex(0, 5), vertex(9, 5), vertex(4, 5)},   // one row
        {vertex(0, 0), vertex(4, 4), vertex(8, 8)},   // one line
        {vertex(3, 0), vertex(3, 4), vertex(3, 9)},   // one column
    };
    for (const auto& c : cases) EXPECT_THAT(walk(c[0], c[1], c[2]), ElementsAre());
    EXPECT_EQ(spent(), 0);
}

TEST_F(TriangleWalk, FlatTopAndFlatBottom) {
    // Flat top: the middle vertex lies right when B.x > A.x.
    EXPECT_THAT(walk(vertex(8, 0), vertex(0, 0), vertex(4, 2)), ElementsAre(SpanCall{0, 0, 8}, SpanCall{1, 2, 6}));
    EXPECT_THAT(walk(vertex(0, 0), vertex(8, 0), vertex(4, 2)), ElementsAre(SpanCall{0, 0, 8}, SpanCall{1, 2, 6}));
    // Flat bottom: the lower part is empty; the bottom row is never drawn. The anchor lies on
    // the bottom row, so the walk runs upward.
    EXPECT_THAT(walk(vertex(4, 0), vertex(0, 2), vertex(8, 2)), ElementsAre(SpanCall{1, 2, 6}, SpanCall{0, 4, 4}));
    EXPECT_THAT(walk(vertex(4, 0), vertex(0, 1), vertex(8, 1)), ElementsAre(SpanCall{0, 4, 4}));
}

// ceil(n / d) for d > 0.
std::int64_t ceilDiv(std::int64_t n, std::int64_t d) { return n >= 0 ? (n + d - 1) / d : -((-n) / d); }

// The exact crossing of row y by the edge p -> q (p.y <= y <= q.y, p.y < q.y), rounded up.
std::int64_t ceilCrossing(const PolygonVertex& p, const PolygonVertex& q, int y) {
    return p.x + ceilDiv(static_cast<std::int64_t>(q.x - p.x) * (y - p.y), q.y - p.y);
}

// Every row A.y <= y < C.y reaches the span once, with the columns ceil(xl) and ceil(xr) of the
// exact edge crossings, whichever way the walk runs.
TEST_F(TriangleWalk, EdgesCoverExactlyCeilLeftToCeilRight) {
    std::mt19937 random(20240611);
    s.ClipY1 = 1023;  // every row 0-1023 is its own 11-bit value
    std::uniform_int_distribution<int> top(0, 512), rows(0, 511), column(-2048, 1023), offset(0, 1023);
    int walked = 0;
    for (int n = 0; n < 3000; ++n) {
        PolygonVertex p[3];
        const int x0 = column(random), y0 = top(random);
        for (PolygonVertex& v : p) v = vertex(x0 + offset(random), y0 + rows(random));
        if (n % 3 == 0) p[1].y = p[0].y;  // plenty of flat tops and shared columns
        if (n % 5 == 0) p[2].x = p[1].x;
        std::vector<PolygonVertex> byRow(p, p + 3);
        std::stable_sort(byRow.begin(), byRow.end(), [](auto& a, auto& b) { return a.y < b.y; });
        const PolygonVertex &a = byRow[0], &b = byRow[1], &c = byRow[2];
        const std::int64_t area = std::int64_t{b.x - a.x} * (c.y - b.y) + std::int64_t{b.x - c.x} * (b.y - a.y);

        std::vector<SpanCall> calls = walk(p[0], p[1], p[2]);
        if (a.y == c.y || area == 0) {
            EXPECT_THAT(calls, ElementsAre());
            continue;
        }
        std::sort(calls.begin(), calls.end(), [](auto& l, auto& r) { return l.y < r.y; });
        std::vector<SpanCall> expected;
        for (int y = a.y; y < c.y; ++y) {
            const std::int64_t onLong = ceilCrossing(a, c, y);
            const std::int64_t onShort = y < b.y ? ceilCrossing(a, b, y) : ceilCrossing(b, c, y);
            expected.push_back(
                {y, static_cast<int>(std::min(onLong, onShort)), static_cast<int>(std::max(onLong, onShort))});
        }
        ASSERT_THAT(calls, ElementsAreArray(expected))
            << "(" << p[0].x << "," << p[0].y << ") (" << p[1].x << "," << p[1].y << ") (" << p[2].x << ","
            << p[2].y << ")";
        ++walked;
    }
    EXPECT_GT(walked, 2000);
}

}  // namespace
}  // namespace psx::gpu::testing
