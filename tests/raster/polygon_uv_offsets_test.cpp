// The v correction on its own: every condition of its test, each place of the lower row's
// vertices, and records that no command could build.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>

#include "gpu/raster/uv_offsets.hpp"

namespace psx::gpu {
namespace {

struct Corner {
    int x, y, u, v;
};

std::array<int, 3> adjustedV(const std::array<Corner, 3>& corners, std::array<float, 3> w = {1, 1, 1}) {
    PolygonVertex p[3];
    for (int i = 0; i < 3; ++i) {
        p[i].x = corners[i].x;
        p[i].y = corners[i].y;
        p[i].u = corners[i].u;
        p[i].v = corners[i].v;
        p[i].r = 7;
        p[i].precise[2] = w[i];
    }
    adjustUvOffsets(p);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p[i].x, corners[i].x);
        EXPECT_EQ(p[i].y, corners[i].y);
        EXPECT_EQ(p[i].u, corners[i].u);
        EXPECT_EQ(p[i].r, 7);
    }
    return {p[0].v, p[1].v, p[2].v};
}

TEST(AdjustUvOffsets, LowerRowTakesTheUpperRowsVMinusOne) {
    struct Case {
        std::array<Corner, 3> corners;
        std::array<int, 3> v;
    };
    const Case cases[] = {
        // One vertex on the lower row, in each place (the second is y0 = y1, y2 = y0 + 1).
        {{{{0, 10, 0, 20}, {5, 11, 5, 15}, {10, 10, 10, 20}}}, {20, 19, 20}},
        {{{{0, 0, 0, 20}, {10, 0, 10, 20}, {0, 1, 0, 5}}}, {20, 20, 19}},
        {{{{0, 1, 0, 5}, {0, 0, 0, 20}, {10, 0, 10, 20}}}, {19, 20, 20}},
        {{{{0, 0, 0, 10}, {8, 0, 8, 10}, {0, 1, 0, 5}}}, {10, 10, 9}},
        // Two on the lower row.
        {{{{0, 1, 0, 5}, {10, 1, 10, 5}, {0, 0, 0, 20}}}, {19, 19, 20}},
        {{{{4, 0, 4, 200}, {0, 1, 0, 0}, {9, 1, 9, 0}}}, {200, 199, 199}},
        // The upper row at 0 leaves nothing below it to fall to.
        {{{{0, 5, 0, 1}, {6, 5, 6, 1}, {3, 6, 3, 0}}}, {1, 1, 0}},
        // Far from the origin, with the drawing offset's whole range.
        {{{{-2048, 2045, 0, 255}, {2046, 2045, 255, 255}, {-2048, 2046, 0, 3}}}, {255, 255, 254}},
    };
    for (const Case& c : cases) {
        const std::array<int, 3> v = adjustedV(c.corners);
        EXPECT_EQ(v, c.v) << "first corner (" << c.corners[0].x << ", " << c.corners[0].y << ") v " << c.corners[0].v;
    }
}

TEST(AdjustUvOffsets, EveryConditionMustHold) {
    const std::array<Corner, 3> base = {{{0, 0, 0, 20}, {10, 0, 10, 20}, {0, 1, 0, 5}}};
    ASSERT_EQ(adjustedV(base), (std::array<int, 3>{20, 20, 19}));

    struct Case {
        const char* what;
        std::array<Corner, 3> corners;
    };
    const Case cases[] = {
        {"v rises downward", {{{0, 0, 0, 20}, {10, 0, 10, 20}, {0, 1, 0, 25}}}},
        {"v changes along the row", {{{0, 0, 0, 20}, {10, 0, 10, 21}, {0, 1, 0, 5}}}},
        {"three rows", {{{0, 0, 0, 20}, {10, 0, 10, 20}, {0, 2, 0, 5}}}},
        {"three rows, v by row alone", {{{0, 10, 0, 20}, {5, 11, 5, 15}, {2, 12, 2, 10}}}},
        {"one row", {{{0, 0, 0, 20}, {10, 0, 10, 20}, {5, 0, 5, 5}}}},
        {"one column", {{{0, 0, 0, 20}, {0, 1, 0, 5}, {0, 1, 0, 5}}}},
        {"no area in texture space", {{{0, 0, 5, 20}, {10, 0, 5, 20}, {0, 1, 5, 5}}}},
        {"u and v on one line", {{{0, 0, 0, 20}, {10, 0, 10, 20}, {0, 1, 0, 20}}}},
    };
    for (const Case& c : cases) {
        std::array<int, 3> unchanged = {c.corners[0].v, c.corners[1].v, c.corners[2].v};
        EXPECT_EQ(adjustedV(c.corners), unchanged) << c.what;
    }
    EXPECT_EQ(adjustedV(base, {1, 1, 0.5f}), (std::array<int, 3>{20, 20, 5})) << "unequal w";
}

// A corrupt saved quad: sums that would overflow wrap (the sanitizer build traps any that does
// not), and the answers are those of the wrapped sums, worked by hand.
TEST(AdjustUvOffsets, RecordsNoCommandBuildsStayDefined) {
    // dv along the first edge wraps to -1 and dy of the second to 2: v changes along the row
    // (dv1 dy2 - dv2 dy1 = -2), so nothing is corrected.
    const std::array<Corner, 3> extremes = {{{INT_MIN, INT_MAX, INT_MAX, INT_MIN},
                                              {INT_MAX, INT_MIN, INT_MIN, INT_MAX},
                                              {INT_MIN, INT_MIN + 1, 0, INT_MIN}}};
    EXPECT_EQ(adjustedV(extremes), (std::array<int, 3>{INT_MIN, INT_MAX, INT_MIN}));
    // Area 2^30; dv2 wraps to -2, so dv/dy is 2^30 * -2, wrapping to INT_MIN: negative against
    // a positive area, v falls downward. The lower vertex takes the upper row's v minus one,
    // which wraps from INT_MIN to INT_MAX.
    const std::array<Corner, 3> nearRows = {{{0, 0, 0, INT_MIN}, {1 << 30, 0, 1, INT_MIN}, {0, 1, 0, INT_MAX - 1}}};
    EXPECT_EQ(adjustedV(nearRows), (std::array<int, 3>{INT_MIN, INT_MIN, INT_MAX}));
}

}  // namespace
}  // namespace psx::gpu
