// At scale 1 the plan's write rectangles are exactly the pixels the software GPU writes for the
// same command: random primitives drawn both ways, compared pixel for pixel.

#include "present/plan/plan_coverage.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/gpu/draw_fixture.hpp"
#include "tests/present/plan_fixture.hpp"

namespace {

using namespace plan_test;

// Runs each random primitive through the GPU as GP0 words, in drawn, and through the planner as a
// RecordPrimitive, in planned, then compares the two pixel lists. Both sides need the same drawing
// area, so randomArea or setArea comes before the draw, and the primitive is built from the
// DrawState it filled. drawn sets the pixels it finds back to zero, which leaves VRAM clear for
// the next draw, and counts in nonEmpty the draws that wrote something. The texture test instead
// works out u and v from the op words at each planned pixel and expects that texel in VRAM.
class PlanCoverage : public psx::gpu::testing::DrawFixture {
protected:
    // Sets the drawing area on both sides.
    void setArea(DrawState& state, int x0, int y0, int x1, int y1) {
        // Each word holds x in bits 0 to 9 and y from bit 10 up. Both corners are inclusive, so an
        // area of one pixel has equal corners.
        gp0({0xE3000000u | static_cast<std::uint32_t>(x0) | static_cast<std::uint32_t>(y0) << 10,
             0xE4000000u | static_cast<std::uint32_t>(x1) | static_cast<std::uint32_t>(y1) << 10});
        state.areaX0 = x0, state.areaY0 = y0, state.areaX1 = x1, state.areaY1 = y1;
    }

    // Draws the words on a cleared VRAM and returns the pixels that changed. The GPU writes
    // nothing outside its drawing area, so only the area is read back and cleared again.
    std::vector<std::uint32_t> drawn(const DrawState& area, std::initializer_list<std::uint32_t> words) {
        // One full clear per test is enough, because the loop below sets every pixel it finds back
        // to 0.
        if (!cleared) fillVram(0), cleared = true;
        s.DrawTimeAvail = 1 << 30;
        gp0(words);
        std::vector<std::uint32_t> pixels;
        for (int y = area.areaY0; y <= area.areaY1; ++y)
            for (int x = area.areaX0; x <= area.areaX1; ++x)
                if (pixel(x, y) != 0) {
                    // Scanning row by row with y above x in the key gives an ascending list
                    // without duplicates: pixel (3, 2) becomes 2 << 10 | 3 = 2051. The vectors are
                    // compared element by element, so planned has to yield the same order.
                    pixels.push_back(static_cast<std::uint32_t>(y) << 10 | static_cast<std::uint32_t>(x));
                    setPixel(x, y, 0);
                }
        nonEmpty += pixels.empty() ? 0 : 1;
        return pixels;
    }
    bool cleared = false;

    static std::vector<std::uint32_t> planned(const RecordPrimitive& primitive) {
        const std::vector<PlanWrite> writes = planWrites(recordOf(primitive));
        return coveredPixels(writes, 0);
    }

    // The seed is fixed and gtest makes a new fixture for each test, so a failing n comes back on
    // the next run with the same standard library.
    std::mt19937 random{0x5EED};
    int nonEmpty = 0;  // draws that wrote anything, so that the comparison is not of empty sets
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
    Point somewhere() { return Point{between(-60, 1023), between(-40, 511)}; }
    // Most primitives small, some large, near a random centre.
    Point near(Point centre, int reach) {
        // The clamp keeps both coordinates in the signed 11-bit range that the GPU's vertex words
        // hold.
        return Point{std::clamp(centre.x + between(-reach, reach), -1024, 1023),
                     std::clamp(centre.y + between(-reach, reach), -1024, 1023)};
    }
    // One time in four the reach is 600, which can put two vertices up to 1200 apart. That exceeds
    // the GPU's limits of 1023 columns and 511 rows, so primitives it rejects are compared too.
    int reach() { return between(0, 3) == 0 ? 600 : between(1, 40); }
    // The whole VRAM, or an area with a corner near the primitive, so that most draws clip.
    void randomArea(DrawState& state, Point centre) {
        if (between(0, 2) == 0) return setArea(state, 0, 0, 1023, 511);
        const int x0 = std::clamp(centre.x + between(-60, 20), 0, 1023),
                  y0 = std::clamp(centre.y + between(-60, 20), 0, 511);
        // The lower clamp bound is the first corner, so the area holds at least one pixel. With x0
        // = 1000 and 200 added, x1 stops at 1023.
        setArea(state, x0, y0, std::clamp(x0 + between(0, 200), x0, 1023), std::clamp(y0 + between(0, 200), y0, 511));
    }
};

TEST_F(PlanCoverage, TrianglesAndQuadsCoverWhatTheRasterizerDraws) {
    for (int n = 0; n < 400; ++n) {
        DrawState state = wholeVram();
        const bool quad = n % 2 == 1;
        const Point centre = somewhere();
        randomArea(state, centre);
        const int r = reach();
        // d is drawn from the generator for triangles too, though only quads use it.
        const Point a = near(centre, r), b = near(centre, r), c = near(centre, r), d = near(centre, r);
        // The colour is white because drawn recognises a written pixel by its being nonzero; a
        // black primitive would look like an empty one.
        const std::vector<std::uint32_t> expected =
            quad ? drawn(state,
                         {0x28FFFFFF, position(a.x, a.y), position(b.x, b.y), position(c.x, c.y), position(d.x, d.y)})
                 : drawn(state, {0x20FFFFFF, position(a.x, a.y), position(b.x, b.y), position(c.x, c.y)});
        const RecordPrimitive p = quad ? polygon({a, b, c, d}, state) : polygon({a, b, c}, state);
        ASSERT_EQ(planned(p), expected) << n << ": (" << a.x << "," << a.y << ") (" << b.x << "," << b.y << ") (" << c.x
                                        << "," << c.y << ") (" << d.x << "," << d.y << ") area " << state.areaX0 << ","
                                        << state.areaY0 << "-" << state.areaX1 << "," << state.areaY1;
    }
    EXPECT_GT(nonEmpty, 200);
}

TEST_F(PlanCoverage, RectanglesCoverWhatTheRasterizerDraws) {
    for (int n = 0; n < 200; ++n) {
        DrawState state = wholeVram();
        const Point a = somewhere();
        randomArea(state, a);
        const int w = between(1, 300), h = between(1, 200);
        // The size word holds the width in the low half and the height in the high half.
        const std::vector<std::uint32_t> expected = drawn(
            state,
            {0x60FFFFFF, position(a.x, a.y), static_cast<std::uint32_t>(w) | static_cast<std::uint32_t>(h) << 16});
        ASSERT_EQ(planned(rectangle(a.x, a.y, w, h, state)), expected)
            << n << ": " << a.x << "," << a.y << " " << w << "x" << h;
    }
    EXPECT_GT(nonEmpty, 100);
}

TEST_F(PlanCoverage, LinesCoverWhatTheRasterizerDraws) {
    for (int n = 0; n < 300; ++n) {
        DrawState state = wholeVram();
        // b can lie on either side of a, so lines run in all directions, and with a reach of 600
        // some are too long for the GPU.
        const Point a = somewhere(), b = near(a, reach());
        randomArea(state, a);
        const std::vector<std::uint32_t> expected = drawn(state, {0x40FFFFFF, position(a.x, a.y), position(b.x, b.y)});
        ASSERT_EQ(planned(line(a, b, state)), expected)
            << n << ": (" << a.x << "," << a.y << ") (" << b.x << "," << b.y << ")";
    }
    EXPECT_GT(nonEmpty, 150);
}

TEST_F(PlanCoverage, TriangleOpsCarryTheTexturePlanesTheRasterizerSamples) {
    // A 15-bit texture at column 512 whose texel tells the coordinates it was fetched from; a
    // raw opaque triangle copies it, so each drawn pixel names the u and v the GPU used there.
    constexpr int kPageX = 512;
    // Bit 15 keeps the texel nonzero even at (0, 0), since the GPU treats a zero texel as
    // transparent. u = 0x12 and v = 0x34 give 0xB412. Only seven bits of v fit, which is why the
    // vertices stay at v of 127 or less.
    const auto texel = [](std::uint32_t u, std::uint32_t v) {
        return static_cast<std::uint16_t>(0x8000 | (u & 0xFF) | (v & 0x7F) << 8);
    };
    int checked = 0;
    for (int n = 0; n < 150; ++n) {
        // The clear wipes the texture as well, so the texels have to be written after it on each
        // pass.
        fillVram(0);
        for (int v = 0; v < 256; ++v)
            for (int u = 0; u < 256; ++u) setPixel(kPageX + u, v, texel(u, v));
        s.DrawTimeAvail = 1 << 30;
        const Point centre{between(20, 480), between(20, 480)};
        const auto vertex = [&] {
            Point p = near(centre, between(2, 40));
            // near can reach column 520, inside the texture at 512. Stopping at 500 keeps the draw
            // from overwriting the texels it samples.
            p.x = std::clamp(p.x, 0, 500);
            p.u = static_cast<std::uint8_t>(between(0, 255));
            p.v = static_cast<std::uint8_t>(between(0, 127));
            return p;
        };
        const Point a = vertex(), b = vertex(), c = vertex();
        // The page base counts in steps of 64 columns, so 512 gives 8, and depth 2 in bits 7 and 8
        // selects 15-bit texels: 0x108 in all.
        const std::uint32_t texpage = kPageX / 64 | 2u << 7;
        const auto uv = [](const Point& p) {
            return static_cast<std::uint32_t>(p.u) | static_cast<std::uint32_t>(p.v) << 8;
        };
        gp0({0x25808080, position(a.x, a.y), uv(a), position(b.x, b.y), texpage << 16 | uv(b), position(c.x, c.y),
             uv(c)});

        RecordPrimitive p = polygon({a, b, c});
        p.textured = true;
        p.drawState.texDepth = 2;
        p.drawState.pageX = kPageX;
        Planner planner;
        const RecordPlan& plan = planner.build(recordOf(p));
        for (const PlanWrite& w : planner.writes) {
            const PlanOp& op = plan.ops()[w.op];
            for (std::int32_t y = w.rect.y0; y < w.rect.y1; ++y)
                for (std::int32_t x = w.rect.x0; x < w.rect.x1; ++x) {
                    // The words are fixed-point with 24 fraction bits, and unsigned wrap-around
                    // makes falling planes work. A base of 0x0A000000 (10) with a step of
                    // 0xFF800000 (-0.5) gives 0x08000000 at x = 4, so the shift returns 8.
                    const auto at = [&](int attribute) {
                        return (op.words[kOpWordBases + attribute] +
                                op.words[kOpWordStepsX + attribute] * static_cast<std::uint32_t>(x) +
                                op.words[kOpWordStepsY + attribute] * static_cast<std::uint32_t>(y)) >>
                               24;
                    };
                    ASSERT_EQ(pixel(x, y), texel(at(3), at(4))) << n << " at " << x << "," << y;
                    ++checked;
                }
        }
    }
    EXPECT_GT(checked, 10000) << "checked";
}

}  // namespace
