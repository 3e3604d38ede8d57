// Every textured rectangle command reaches the sprite drawer instance of its blend, mask test,
// depth, flip and texel colour: the command's VRAM and charge match a direct call of the
// expected instance on the same random VRAM, texture and CLUT, and the 240 results all differ.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/raster/sprite_fixture.hpp"

namespace psx::gpu::testing {
namespace {

constexpr int kVariants = kBlendKinds * 2 * kTextureDepths * kFlipVariants * 2;
constexpr std::int32_t kRunnerAndCommandCost = 2 + 16;

// Variant I with the blend outermost and the texel colour innermost.
struct Variant {
    Blend blend;
    bool maskTest;
    TextureDepth depth;
    int flip;
    TexelColour texel;
};
constexpr Variant variant(int i) {
    return Variant{static_cast<Blend>(i / 48), (i / 24) % 2 == 1, static_cast<TextureDepth>((i / 8) % 3), (i / 2) % 4,
                   static_cast<TexelColour>(i % 2)};
}

class SpriteDispatch : public SpriteFixture {
protected:
    static constexpr int kX = 1, kY = 2, kW = 37, kH = 21;  // clipped by 3 columns and 1 line
    static constexpr std::uint32_t kClut = 480 << 6 | 5;    // row 480, column 80

    void SetUp() override {
        SpriteFixture::SetUp();
        setDrawingArea(4, 3, 1000, 500);
        std::mt19937 random(2024);
        background_.resize(kVramPixels);
        for (std::uint16_t& p : background_) p = static_cast<std::uint16_t>(random());
        for (const int entry : {0, 7, 200}) background_[480 * kVramWidth + 80 + entry] = 0;  // transparent texels
    }
    void restoreVram() { std::copy(background_.begin(), background_.end(), &s.GPURAM[0][0]); }
    std::vector<std::uint16_t> vram() const { return {&s.GPURAM[0][0], &s.GPURAM[0][0] + kVramPixels}; }

    template <int I>
    void check(std::set<std::size_t>& results) {
        constexpr Variant k = variant(I);
        const bool semi = k.blend != Blend::Opaque;
        const std::uint32_t abr = semi ? static_cast<std::uint32_t>(k.blend) - 1 : I % 4;
        const std::uint32_t texMode = k.depth == TextureDepth::Bits15 ? 2 + I % 2 : static_cast<std::uint32_t>(k.depth);
        // Raw texels come from opcode bit 0 or from the neutral colour, in turn.
        const bool rawOpcode = k.texel == TexelColour::Raw && I % 4 < 2;
        const std::uint32_t colour =
            k.texel == TexelColour::Raw && !rawOpcode ? 0x808080 : 0x30C0A0 + static_cast<std::uint32_t>(I);
        const std::uint32_t opcode = 0x64 | (semi ? 2 : 0) | (rawOpcode ? 1 : 0);
        const std::uint8_t u = static_cast<std::uint8_t>(I * 37), v = static_cast<std::uint8_t>(I * 11);

        restoreVram();
        const std::uint32_t page = 5 | 1 << 4;  // column 320, row 256
        gp0({0xE1000000 | page | abr << 5 | texMode << 7 | static_cast<std::uint32_t>(k.flip) << 12,
             0xE6000000 | (k.maskTest ? 2u : 0u), 0x01000000});
        resetBudget();
        gp0({opcode << 24 | colour, position(kX, kY), kClut << 16 | std::uint32_t{v} << 8 | u,
             static_cast<std::uint32_t>(kH << 16 | kW)});
        const std::vector<std::uint16_t> byCommand = vram();
        const std::int32_t commandCost = spent();

        restoreVram();
        invalidateTextureCache(s);  // the CLUT cache keeps what the command loaded
        resetBudget();
        spriteDrawer<k.blend, k.maskTest, k.depth, k.flip, k.texel>(s, kX, kY, kW, kH, u, v, colour & 0xFFFFFF);
        const std::int32_t clutCost =
            k.depth == TextureDepth::Bits4 ? 16 : k.depth == TextureDepth::Bits8 ? 256 : 0;
        EXPECT_TRUE(vram() == byCommand) << "variant " << I;
        EXPECT_EQ(commandCost, kRunnerAndCommandCost + clutCost + spent()) << "variant " << I;
        results.insert(std::hash<std::u16string_view>{}(
            std::u16string_view(reinterpret_cast<const char16_t*>(byCommand.data()), byCommand.size())));
    }

    std::vector<std::uint16_t> background_;
};

TEST_F(SpriteDispatch, EveryCommandVariantReachesItsOwnInstance) {
    std::set<std::size_t> results;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (check<static_cast<int>(I)>(results), ...);
    }(std::make_index_sequence<kVariants>{});
    EXPECT_EQ(results.size(), static_cast<std::size_t>(kVariants));
}

}  // namespace
}  // namespace psx::gpu::testing
