#pragma once
// One triangle drawn straight through the rasterizer's instances over a destination block,
// rows kTop to kTop + 30 of columns 0-63, with a texture at (0, 0) of the flagged texel kTexel
// (4, 4, 4) among plain 0x5555 ones, and a CLUT all of kTexel. The texels the triangle reaches
// lie within one 32 x 32 block, so that a second drawing meets a warm cache.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gpu/raster/triangle_walk.hpp"
#include "tests/raster/raster_fixture.hpp"

namespace psx::gpu::testing {

class InstanceFixture : public RasterFixture {
protected:
    static constexpr std::uint16_t kTexel = 0x9084;
    static constexpr int kTop = 300;

    void SetUp() override {
        RasterFixture::SetUp();
        for (std::uint16_t& entry : s.ClutCache) entry = kTexel;
        for (int v = 0; v < 64; ++v)
            for (int u = 0; u < 64; ++u) setPixel(u, v, (u + v) % 7 == 0 ? kTexel : 0x5555);
    }

    // Colours per vertex (r, g, b), or one colour for all.
    struct Colours {
        int c[3][3];
    };
    static constexpr Colours uniform(int r, int g, int b) { return Colours{{{r, g, b}, {r, g, b}, {r, g, b}}}; }

    static void triangle(PolygonVertex (&p)[3], const Colours& k) {
        const int at[3][4] = {{3, kTop, 0, 0}, {40, kTop + 9, 31, 12}, {11, kTop + 30, 6, 31}};
        for (int i = 0; i < 3; ++i)
            p[i] = vertex(at[i][0], at[i][1], at[i][2], at[i][3], k.c[i][0], k.c[i][1], k.c[i][2]);
    }
    void destination(std::uint16_t value) {
        for (int y = kTop; y < kTop + 31; ++y)
            for (int x = 0; x < 64; ++x) setPixel(x, y, value);
    }
    std::vector<std::uint16_t> picture() const {
        std::vector<std::uint16_t> pixels;
        for (int y = kTop; y < kTop + 31; ++y)
            for (int x = 0; x < 64; ++x) pixels.push_back(pixel(x, y));
        return pixels;
    }
    // The rows the triangle's walk hands to its span.
    std::vector<SpanCall> rows() {
        PolygonVertex p[3];
        triangle(p, uniform(128, 128, 128));
        std::vector<SpanCall> calls;
        walkTriangle<false>(s, p, [&](std::int32_t y, std::int32_t xs, std::int32_t xe, auto&, auto&) {
            calls.push_back({y, xs, xe});
        });
        return calls;
    }
    template <TriangleKind K>
    void drawTriangle(const Colours& k) {
        if constexpr (K.textured) setPage(0, 0, static_cast<int>(K.depth));
        PolygonVertex p[3];
        triangle(p, k);
        triangleSetup<K>(s, p);
    }

    // Over a destination that any write changes, with and without its mask bit: the instance
    // changes every pixel of the walked rows, none where it tests the mask and the bit is set,
    // and none outside them.
    template <TriangleKind K>
    void checkCoverage(const std::vector<SpanCall>& walked, const Colours& colours) {
        int pixels = 0;
        for (const SpanCall& row : walked) pixels += row.xEnd - row.xStart;
        for (std::uint16_t start : {std::uint16_t{0x294A}, std::uint16_t{0xA94A}}) {
            destination(start);
            drawTriangle<K>(colours);
            const bool kept = K.maskTest && (start & 0x8000);
            int changed = 0;
            for (const SpanCall& row : walked)
                for (int x = row.xStart; x < row.xEnd; ++x) changed += pixel(x, row.y) != start;
            EXPECT_EQ(changed, kept ? 0 : pixels) << std::hex << start;
            const std::vector<std::uint16_t> all = picture();
            EXPECT_EQ(std::count_if(all.begin(), all.end(), [&](std::uint16_t p) { return p != start; }), changed)
                << "pixels outside the walked rows changed";
        }
    }
};

}  // namespace psx::gpu::testing
