// The table of flat instances: what the command selector picks for each opcode and state, and
// that every listed instance exists and draws with its own parameters.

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

// Compares whole kinds, so a kind that matches a table entry in all but one compared field still
// counts as absent.
constexpr bool listed(const TriangleKind& kind) {
    return std::find(kFlatTriangleKinds.begin(), kFlatTriangleKinds.end(), kind) != kFlatTriangleKinds.end();
}

TEST(FlatTriangleKinds, SelectorFollowsOpcodeBitsAndState) {
    for (std::uint32_t opcode = 0x20; opcode <= 0x2F; ++opcode)
        for (std::uint32_t abr = 0; abr < 4; ++abr)
            for (bool mask : {false, true})
                for (std::uint32_t texMode = 0; texMode < 4; ++texMode) {
                    SCOPED_TRACE(::testing::Message() << std::hex << opcode << " abr " << abr << " mode " << texMode);
                    const TriangleKind kind = flatTriangleKind(opcode, abr, mask, texMode);
                    EXPECT_TRUE(listed(kind));
                    // Clearing bit 3 maps 0x28-0x2F onto 0x20-0x27; for the lower opcodes this
                    // compares a call with itself.
                    EXPECT_EQ(kind, flatTriangleKind(opcode & ~8u, abr, mask, texMode));  // quads share
                    EXPECT_EQ(kind.textured, (opcode & 4) != 0);
                    EXPECT_EQ(kind.maskTest, mask);
                    // Without bit 1 the kind must be Opaque whatever abr says: 0x24 with abr 3
                    // gives the same kind as with abr 0.
                    EXPECT_EQ(kind.blend, (opcode & 2) ? blendOfAbr(abr) : Opaque);
                    if (!kind.textured) {
                        // Neither bit 0 nor texMode may leak into an untextured kind: 0x21 in mode
                        // 3 must equal 0x20 in mode 0.
                        EXPECT_EQ(kind, flatTriangleKind(opcode ^ 1, abr, mask, 0));
                    } else {
                        EXPECT_EQ(kind.texel, (opcode & 1) ? Raw : Modulated);
                        EXPECT_EQ(kind.depth, texMode == 0 ? Bits4 : texMode == 1 ? Bits8 : Bits15);
                    }
                }
}

TEST(FlatTriangleKinds, TableHoldsEveryCombinationOnceInCommandOrder) {
    std::vector<TriangleKind> kinds(kFlatTriangleKinds.begin(), kFlatTriangleKinds.end());
    // Compares each unordered pair once; the first duplicate ends the test, before the fixed
    // positions below are looked at.
    for (std::size_t i = 0; i < kinds.size(); ++i)
        for (std::size_t j = i + 1; j < kinds.size(); ++j) ASSERT_FALSE(kinds[i] == kinds[j]) << i << " " << j;
    EXPECT_EQ(kinds[0], untexturedTriangle(Opaque, false));
    EXPECT_EQ(kinds[9], untexturedTriangle(AddQuarter, true));
    EXPECT_EQ(kinds[10], texturedTriangle(Modulated, Bits4, Opaque, false));
    EXPECT_EQ(kinds[15], texturedTriangle(Modulated, Bits15, Opaque, true));
    EXPECT_EQ(kinds[16], texturedTriangle(Raw, Bits4, Opaque, false));
    EXPECT_EQ(kinds[22], texturedTriangle(Modulated, Bits4, Average, false));
    // Shows which parameter varies fastest: 29 = 22 + 6 for the second blend + 1 for the second
    // depth, mask clear. Depth moves first, then mask, then blend, and the raw kinds follow 24
    // places later, at 46.
    EXPECT_EQ(kinds[29], texturedTriangle(Modulated, Bits8, Add, false));
    EXPECT_EQ(kinds[46], texturedTriangle(Raw, Bits4, Average, false));
    EXPECT_EQ(kinds[69], texturedTriangle(Raw, Bits15, AddQuarter, true));
}

// Textured instances see one flagged texel (4, 4, 4) everywhere (modulated by the neutral
// colour), untextured ones the colour (8, 8, 8); every blend of either over (10, 10, 10) differs
// from it.
class EveryInstance : public InstanceFixture {
protected:
    template <TriangleKind K>
    void check() {
        SCOPED_TRACE(::testing::Message() << "kind textured " << K.textured << " raw " << (K.texel == Raw)
                                          << " depth " << int(K.depth) << " blend " << int(K.blend) << " mask "
                                          << K.maskTest);
        const std::vector<SpanCall> walked = rows();
        std::int32_t cost = 0;
        for (const SpanCall& row : walked) {
            const int w = row.xEnd - row.xStart;
            // Untextured rows that read the destination cost one and a half per pixel, rounded up
            // for each row, so the sum has to go row by row: two rows of 5 cost 8 + 8 = 16, while
            // 10 pixels at once would give 15.
            cost += K.textured ? 2 * w : readsDestination(K.blend, K.maskTest) ? w + ((w + 1) >> 1) : w;
        }
        // 128 keeps the texel, (4 * 128) >> 7 = 4, and 64 gives the untextured 8 as 64 >> 3.
        const int k = K.textured ? 128 : 64;
        checkCoverage<K>(walked, uniform(k, k, k));
        // The coverage check has to come first: it fills the texel cache, and this reset then
        // leaves only the second draw in spent().
        resetBudget();
        drawTriangle<K>(uniform(k, k, k));  // the texel cache is warm
        EXPECT_EQ(spent(), cost);
    }

    // The kind is a template argument, so the loop over the table has to be a pack expansion; the
    // comma fold runs the checks in table order.
    template <std::size_t... I>
    void checkAll(std::index_sequence<I...>) {
        (check<kFlatTriangleKinds[I]>(), ...);
    }
};

TEST_F(EveryInstance, DrawsItsRowsChargesItsCostAndKeepsMaskedPixels) {
    checkAll(std::make_index_sequence<kFlatTriangleInstances>{});
}

class TextureModeThree : public RasterFixture {};

TEST_F(TextureModeThree, DrawsExactlyAsFifteenBits) {
    for (int v = 0; v < 64; ++v)
        for (int u = 0; u < 64; ++u) setPixel(320 + u, 256 + v, static_cast<std::uint16_t>(u * 37 + v * 101));
    std::vector<std::uint16_t> pictures[2];
    for (int texMode : {2, 3}) {
        // Both passes must start from the same background, or the second would draw over the first
        // one's picture.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) setPixel(x, y, 0x0421);
        setPage(320, 256, texMode);
        constexpr TriangleKind kModeTwo = flatTriangleKind(0x26, 1, false, 2);
        // Both modes select the same instance, so one draw call serves both passes and only the
        // page state set above differs.
        static_assert(flatTriangleKind(0x26, 1, false, 3) == kModeTwo);
        draw<kModeTwo>(vertex(2, 1, 0, 0), vertex(60, 20, 63, 10), vertex(9, 62, 5, 63));
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) pictures[texMode - 2].push_back(pixel(x, y));
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    // Two untouched pictures would also be equal. Fewer than 4096 - 1500 = 2596 pixels may keep
    // the background value, which means more than 1500 changed; the triangle covers about 1700.
    EXPECT_LT(std::count(pictures[0].begin(), pictures[0].end(), 0x0421), 64 * 64 - 1500) << "too few pixels drawn";
}

}  // namespace
}  // namespace psx::gpu::testing
