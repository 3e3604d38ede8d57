// The table of Gouraud instances: what the command selector picks for each opcode and state,
// that every listed instance exists and draws its rows with its own parameters and charges, and
// how it relates to the flat instance of the same place in the table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/raster/instance_fixture.hpp"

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

// Untextured colours of 16-31 per channel, textured ones a flagged texel (4, 4, 4) or the plain
// 0x5555 modulated by such colours, over (10, 10, 10): every write of every instance changes it.
class GouraudInstances : public InstanceFixture {
protected:
    static constexpr Colours kShaded{{{128, 250, 190}, {250, 140, 128}, {200, 128, 250}}};

    void coldCache() {
        for (TexCacheEntry& e : s.TexCache) e.tag = kInvalidTag;
    }

    template <TriangleKind K>
    void checkCoverageAndCost() {
        const std::vector<SpanCall> walked = rows();
        int pixels = 0;
        for (const SpanCall& row : walked) pixels += row.xEnd - row.xStart;
        checkCoverage<K>(walked, kShaded);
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
