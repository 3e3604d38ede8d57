/*
 * Tests the triangle arithmetic under the plan without building a record or drawing anything.
 * Tables of small triangles pin down when correctTexture sets a bias flag and when setupTriangle
 * refuses a triangle. For an accepted one, setupTriangle yields two parts, each with its own range
 * of rows, and narrowToPart shrinks a rectangle to the columns a part covers there. The last test
 * holds forEachPartRow, which steps through the rows, against narrowToPart called for one row at a
 * time.
 */
#include "present/plan/plan_geometry.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace {

using namespace psx::present;

SetupVertex at(std::int32_t x, std::int32_t y, std::int32_t u = 0, std::int32_t v = 0) {
    return SetupVertex{.x = x, .y = y, .u = u, .v = v};
}

TEST(PlanGeometry, TextureCorrectionFlagsPlanesThatFallAlongAnAxisAndMendOneRowTriangles) {
    struct Case {
        const char* name;
        std::array<SetupVertex, 3> triangle;
        std::int32_t s;
        TextureBias bias;
        std::array<std::int32_t, 3> v;
    };
    // In the first case u drops from 10 to 0 over 20 columns, a slope of -0.5, so its flag is set.
    // In the fourth, two rows at scale 2 make one native row, and the middle v moves from 3 to 4.
    // Collinear positions define no plane, so neither flag is set although u falls between the
    // first two vertices.
    const Case cases[] = {
        {"u falls to the right", {at(0, 0, 10, 0), at(20, 0, 0, 0), at(0, 20, 10, 10)}, 2, {true, false}, {0, 0, 10}},
        {"v falls downwards", {at(0, 0, 0, 10), at(20, 0, 10, 10), at(0, 20, 0, 0)}, 2, {false, true}, {10, 10, 0}},
        {"planes rise", {at(0, 0, 0, 0), at(20, 0, 10, 0), at(0, 20, 0, 10)}, 2, {false, false}, {0, 0, 10}},
        {"one native row tall", {at(0, 0, 0, 5), at(20, 2, 10, 3), at(40, 0, 20, 5)}, 2, {false, true}, {5, 4, 5}},
        {"collinear positions", {at(0, 0, 10, 0), at(10, 10, 0, 0), at(20, 20, 10, 10)}, 2, {false, false}, {0, 0, 10}},
        {"collinear texels", {at(0, 0, 0, 0), at(20, 0, 10, 10), at(0, 20, 20, 20)}, 2, {false, false}, {0, 10, 20}},
    };
    for (const Case& c : cases) {
        // correctTexture changes the vertices in place, so it gets a copy and the table stays
        // intact for the check after the loop.
        std::array<SetupVertex, 3> triangle = c.triangle;
        // Flags stay set from one call to the next, so each case needs its own bias.
        TextureBias bias;
        correctTexture(triangle, c.s, bias);
        EXPECT_EQ(bias.u, c.bias.u) << c.name;
        EXPECT_EQ(bias.v, c.bias.v) << c.name;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(triangle[i].v, c.v[i]) << c.name << " " << i;
    }
    // A flag the first triangle of a quad set stays for the second.
    std::array<SetupVertex, 3> rising = cases[2].triangle;
    // The rising triangle sets no flag by itself, so a true u can only be the one passed in.
    TextureBias kept{true, false};
    correctTexture(rising, 2, kept);
    EXPECT_TRUE(kept.u);
}

TEST(PlanGeometry, TriangleSetupRejectsWhatTheGpuRejects) {
    struct Case {
        const char* name;
        SetupVertex a, b, c;
        std::int32_t k;
        bool valid;
    };
    // The limits grow with k: 1024 columns at scale 2 are 512 native ones and pass, while 2048 are
    // 1024 native ones and fail. The last two cases have no area at all.
    const Case cases[] = {
        {"plain", at(0, 0), at(10, 0), at(0, 10), 1, true},
        {"1023 columns", at(0, 0), at(1023, 5), at(0, 10), 1, true},
        {"1024 columns", at(0, 0), at(1024, 5), at(0, 10), 1, false},
        {"1024 columns at scale 2", at(0, 0), at(1024, 5), at(0, 10), 2, true},
        {"2048 columns at scale 2", at(0, 0), at(2048, 5), at(0, 10), 2, false},
        {"511 rows", at(0, 0), at(5, 511), at(10, 0), 1, true},
        {"512 rows", at(0, 0), at(5, 512), at(10, 0), 1, false},
        {"one row", at(0, 3), at(5, 3), at(10, 3), 1, false},
        {"collinear", at(0, 0), at(5, 5), at(10, 10), 1, false},
    };
    for (const Case& c : cases) EXPECT_EQ(setupTriangle(c.a, c.b, c.c, c.k).valid, c.valid) << c.name;
}

TEST(PlanGeometry, PartsStartInTheSignedRangeOfTheGpusRows) {
    // A triangle below row 1023 is walked in rows wrapped to the signed 11-bit range.
    const TriangleSetup setup = setupTriangle(at(0, 1100), at(10, 1100), at(0, 1110), 1);
    ASSERT_TRUE(setup.valid);
    const TrianglePartSetup& part = setup.parts[1];
    EXPECT_EQ(part.yOrigin, -2048);
    EXPECT_EQ(part.firstRow, 1100 - 2048);
    EXPECT_EQ(part.endRow, 1110 - 2048);
    // The top edge is flat, so no rows lie above the middle vertex and the first part is empty.
    EXPECT_EQ(setup.parts[0].endRow, setup.parts[0].firstRow);
    // Row r of the part's space holds the walk's row r - yOrigin.
    const VramRect row = narrowToPart(part, VramRect{-1024, part.firstRow + 4, 1024, part.firstRow + 5}, false);
    // Row firstRow + 4 is the walk's row 1104. The right edge goes from column 10 at row 1100 to
    // column 0 at row 1110, so four rows down it stands at 6.
    EXPECT_EQ(row, (VramRect{0, part.firstRow + 4, 6, part.firstRow + 5}));
}

TEST(PlanGeometry, NarrowingFollowsAPartsEdgesOverItsRows) {
    // Apex at the top left: the rows widen downwards, so the last row holds the widest span.
    const TriangleSetup setup = setupTriangle(at(0, 0), at(40, 0), at(0, 40), 1);
    ASSERT_TRUE(setup.valid);
    const TrianglePartSetup& part = setup.parts[1];
    // Row y spans columns 0 up to 40 - y, so the topmost row asked for decides the width: row 0
    // gives 40, and row 30 in the next check gives 10.
    EXPECT_EQ(narrowToPart(part, VramRect{-100, 0, 100, 40}, false), (VramRect{0, 0, 40, 40}));
    EXPECT_EQ(narrowToPart(part, VramRect{-100, 30, 100, 40}, false), (VramRect{0, 30, 10, 40}));
    // The rectangle's own left side stays when it lies inside the edge: 5 is kept, not widened to
    // 0.
    EXPECT_EQ(narrowToPart(part, VramRect{5, 30, 100, 40}, false), (VramRect{5, 30, 10, 40}));
}

TEST(PlanGeometry, SteppingAPartsRowsGivesWhatNarrowingEachRowGives) {
    // Far-off vertices make the left edge wrap at the GPU's 11-bit columns; both forms must agree.
    std::mt19937 random{11};
    const auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int n = 0; n < 300; ++n) {
        // Even passes run at native scale and odd ones at 2 to 8. Multiplying the coordinates by k
        // keeps the vertices on native pixels.
        const std::int32_t k = n % 2 == 0 ? 1 : between(2, 8);
        const SetupVertex a = at(between(-1500, 1500) * k, between(-300, 300) * k);
        const auto near = [&] { return at(a.x + between(-500, 500) * k, a.y + between(-250, 250) * k); };
        const TriangleSetup setup = setupTriangle(a, near(), near(), k);
        // Two vertices are at most 1000 native columns and 500 rows apart, so neither size limit
        // is reached; flat and collinear triangles are what gets skipped.
        if (!setup.valid) continue;
        for (const TrianglePartSetup& part : setup.parts)
            for (const bool wide : {false, true}) {
                std::vector<VramRect> stepped, narrowed;
                forEachPartRow(part, part.firstRow, part.endRow, -1024 * k, 2048 * k, wide,
                               [&](std::int32_t, const VramRect& r) { stepped.push_back(r); });
                // narrowed gets one entry per row even where the span is empty, so forEachPartRow
                // has to call back for those rows too.
                for (std::int32_t y = part.firstRow; y < part.endRow; ++y)
                    narrowed.push_back(narrowToPart(part, VramRect{-1024 * k, y, 2048 * k, y + 1}, wide));
                ASSERT_EQ(stepped, narrowed) << n << (wide ? " wide" : "");
            }
    }
}

}  // namespace
