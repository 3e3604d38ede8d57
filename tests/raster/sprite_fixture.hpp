#pragma once
// Textured sprites drawn straight through their drawer instances, on the raster fixture's
// record and coordinate texture.

#include <cstdint>

#include "gpu/raster/sprite_drawer.hpp"
#include "tests/raster/raster_fixture.hpp"

namespace psx::gpu::testing {

class SpriteFixture : public RasterFixture {
protected:
    // The four flip variants of the raw opaque 15-bit drawer, which copies coordinate texels.
    static constexpr TexturedSpriteDrawer kCopyDrawers[kFlipVariants] = {
        &spriteDrawer<Blend::Opaque, false, TextureDepth::Bits15, 0, TexelColour::Raw>,
        &spriteDrawer<Blend::Opaque, false, TextureDepth::Bits15, kFlipX, TexelColour::Raw>,
        &spriteDrawer<Blend::Opaque, false, TextureDepth::Bits15, kFlipY, TexelColour::Raw>,
        &spriteDrawer<Blend::Opaque, false, TextureDepth::Bits15, kFlipX | kFlipY, TexelColour::Raw>,
    };
    void copySprite(int flip, int x, int y, int w, int h, int u, int v) {
        kCopyDrawers[flip](s, x, y, w, h, static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(v), 0);
    }
    // The coordinates of the coordinate texel drawn at (x, y); v only modulo 128.
    int drawnU(int x, int y) const { return pixel(x, y) & 0xFF; }
    int drawnV(int x, int y) const { return (pixel(x, y) >> 8) & 0x7F; }

    void setDrawingArea(int x0, int y0, int x1, int y1) {
        gp0({0xE3000000u | static_cast<std::uint32_t>(y0 << 10 | x0),
             0xE4000000u | static_cast<std::uint32_t>(y1 << 10 | x1)});
    }
};

}  // namespace psx::gpu::testing
