// The table of Gouraud instances: what the command selector picks for each opcode and state,
// that every listed instance exists and draws its rows with its own parameters and charges, and
// how it relates to the flat instance of the same place in the table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "gpu/raster/triangle_walk.hpp"
#include "tests/raster/raster_fixture.hpp"

namespace psx::gpu::testing {
namespace {

using enum Blend;
using enum TexelColour;
using enum TextureDepth;

TEST(GouraudTriangleKinds, SelectorIsTheFlatOneShaded) {
    for (std::uint32_t opcode = 0x30; opcode <= 0x3F; ++opcode)
        for (std::uint32_t abr = 0; abr < 4; ++abr)
            for (bool mask : {false, true})
                for (std::uint32_t texMode = 0; texMode < 4; ++texMode) {
                    SCOPED_TRACE(::testing::Message() << std::hex << opcode << " abr " << abr << " mode " << texMode);
                    const TriangleKind kind = gouraudTriangleKind(opcode, abr, mask, texMode);
                    EXPECT_EQ(kind.shading, Shading::Gouraud);
                    EXPECT_NE(std::find(kGouraudTriangleKinds.begin(), kGouraudTriangleKinds.end(), kind),
                              kGouraudTriangleKinds.end());
                    TriangleKind flat = kind;
                    flat.shading = Shading::Flat;
                    EXPECT_EQ(flat, flatTriangleKind(opcode - 0x10, abr, mask, texMode));
                }
    static_assert(gouraudTriangleKind(0x30, 3, false, 1) == gouraud(untexturedTriangle(Opaque, false)));
    static_assert(gouraudTriangleKind(0x3B, 2, true, 0) == gouraud(untexturedTriangle(Subtract, true)));
    static_assert(gouraudTriangleKind(0x3E, 0, false, 3) ==
                  gouraud(texturedTriangle(Modulated, Bits15, Average, false)));
    static_assert(gouraudTriangleKind(0x35, 1, true, 1) == gouraud(texturedTriangle(Raw, Bits8, Opaque, true)));
}

TEST(GouraudTriangleKinds, TableHoldsEveryCombinationOnceInFlatOrder) {
    for (std::size_t i = 0; i < kGouraudTriangleInstances; ++i) {
        TriangleKind flat = kGouraudTriangleKinds[i];
        EXPECT_EQ(flat.shading, Shading::Gouraud);
        flat.shading = Shading::Flat;
        EXPECT_EQ(flat, kFlatTriangleKinds[i]) << i;
        for (std::size_t j = i + 1; j < kGouraudTriangleInstances; ++j)
            ASSERT_FALSE(kGouraudTriangleKinds[i] == kGouraudTriangleKinds[j]) << i << " " << j;
    }
}

// One triangle over a destination that every write of every instance changes: untextured
// colours of 16-31 per channel, textured ones a flagged texel (4, 4, 4) or the plain 0x5555
// modulated by such colours, over (10, 10, 10). The texels lie within one 32 x 32 block.
class GouraudInstances : public RasterFixture {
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
    static constexpr Colours kShaded{{{128, 250, 190}, {250, 140, 128}, {200, 128, 250}}};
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
    std::vector<SpanCall> rows() {
        PolygonVertex p[3];
        triangle(p, kShaded);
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
    void coldCache() {
        for (TexCacheEntry& e : s.TexCache) e.tag = kInvalidTag;
    }

    template <TriangleKind K>
    void checkCoverageAndCost() {
        const std::vector<SpanCall> walked = rows();
        int pixels = 0;
        for (const SpanCall& row : walked) pixels += row.xEnd - row.xStart;
        for (std::uint16_t start : {std::uint16_t{0x294A}, std::uint16_t{0xA94A}}) {
            destination(start);
            drawTriangle<K>(kShaded);
            const bool kept = K.maskTest && (start & 0x8000);
            int changed = 0;
            for (const SpanCall& row : walked)
                for (int x = row.xStart; x < row.xEnd; ++x) changed += pixel(x, row.y) != start;
            EXPECT_EQ(changed, kept ? 0 : pixels) << std::hex << start;
            const std::vector<std::uint16_t> all = picture();
            EXPECT_EQ(std::count_if(all.begin(), all.end(), [&](std::uint16_t p) { return p != start; }), changed)
                << "pixels outside the walked rows changed";
        }
        resetBudget();
        drawTriangle<K>(kShaded);  // the texel cache is warm
        EXPECT_EQ(spent(), 2 * pixels);
    }

    // With one colour a shaded instance draws what its flat counterpart draws; raw ones ignore
    // the colours altogether. Charges agree where both charge by pixel.
    template <TriangleKind Flat, TriangleKind Shaded>
    void checkAgainstFlat() {
        constexpr bool kRaw = Flat.textured && Flat.texel == Raw;
        const Colours colours = kRaw ? kShaded : uniform(200, 90, 31);
        for (bool dither : {false, true}) {
            if (dither && !Flat.textured) continue;  // flat untextured rows are never dithered
            s.dtd = dither;
            std::vector<std::uint16_t> pictures[2];
            std::int32_t costs[2];
            for (int shaded = 0; shaded < 2; ++shaded) {
                destination(0x294A);
                coldCache();
                resetBudget();
                if (shaded) drawTriangle<Shaded>(colours);
                else drawTriangle<Flat>(kRaw ? uniform(60, 60, 60) : colours);
                pictures[shaded] = picture();
                costs[shaded] = spent();
            }
            EXPECT_EQ(pictures[0], pictures[1]) << "dither " << dither;
            if constexpr (Flat.textured) EXPECT_EQ(costs[0], costs[1]);
        }
        s.dtd = 0;
    }

    template <std::size_t... I>
    void checkAll(std::index_sequence<I...>) {
        const auto one = [&]<std::size_t N>() {
            constexpr TriangleKind K = kGouraudTriangleKinds[N];
            SCOPED_TRACE(::testing::Message() << "instance " << N << " textured " << K.textured << " raw "
                                              << (K.texel == Raw) << " depth " << int(K.depth) << " blend "
                                              << int(K.blend) << " mask " << K.maskTest);
            checkCoverageAndCost<K>();
            checkAgainstFlat<kFlatTriangleKinds[N], K>();
        };
        (one.template operator()<I>(), ...);
    }
};

TEST_F(GouraudInstances, EachDrawsItsRowsChargesTwoPerPixelAndMatchesItsFlatCounterpart) {
    checkAll(std::make_index_sequence<kGouraudTriangleInstances>{});
}

}  // namespace
}  // namespace psx::gpu::testing
