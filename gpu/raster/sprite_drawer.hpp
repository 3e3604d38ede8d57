#pragma once
// The textured sprite drawer: the rectangle drawer's clip, interlace skip and line charge, with
// a texel fetched for every pixel and written through the textured colour step. Every blend,
// mask test, depth, flip and texel colour is its own instance, so the pixel loop tests none of
// them.

#include <cstdint>

#include "gpu/gpu_state.hpp"
#include "gpu/pixel_write.hpp"
#include "gpu/raster/texel_fetch.hpp"
#include "gpu/raster/textured_pixel.hpp"
#include "gpu/rectangle_drawer.hpp"

namespace psx::gpu {

inline constexpr int kFlipX = 1;
inline constexpr int kFlipY = 2;

// An 8-bit texture counter: its value on the first pixel or line that the clip keeps, and its
// step. first is the coordinate of the unclipped first pixel or line; a mirrored counter counts
// down from it, so the clipped part is taken off.
struct SpriteCounter {
    std::uint8_t start;
    std::uint8_t step;  // 1 or 255: adding it wraps like the counter
};
constexpr SpriteCounter spriteCounter(std::uint32_t first, int clipped, bool mirrored) {
    const auto skipped = static_cast<std::uint32_t>(clipped);
    if (mirrored) return SpriteCounter{static_cast<std::uint8_t>(first - skipped), 0xFF};
    return SpriteCounter{static_cast<std::uint8_t>(first + skipped), 1};
}

// One textured pixel: texel 0 draws nothing (tested before modulation, so a texel that
// modulates to black is still drawn); sprites modulate through the neutral dither row whatever
// the dither switch says.
template <Blend B, bool MaskTest, TexelColour T>
inline void plotTexel(std::uint16_t& destination, std::uint32_t texel, std::uint32_t r, std::uint32_t g,
                      std::uint32_t b, const std::uint8_t* neutralRow, std::uint32_t maskSetOr) {
    if (texel == 0) return;
    std::uint32_t colour = texel;
    if constexpr (T == TexelColour::Modulated) colour = modulateTexel(texel, r, g, b, neutralRow);
    writeTexturedPixel<B, MaskTest>(destination, colour, maskSetOr);
}

// x, y the offset, sign-extended top-left corner; w, h the size; u, v the texture coordinates
// given for the top-left corner; colour (red bits 0-7, green 8-15, blue 16-23) modulates, and
// raw instances ignore it. Lines and pixels are always walked top to bottom and left to
// right; a flip only turns its counter's step around. The v counter steps over lines that the
// interlace skip leaves out, so a drawn line has the v of a full draw.
template <Blend B, bool MaskTest, TextureDepth D, int Flip, TexelColour T>
void spriteDrawer(GpuState& state, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                  std::uint8_t u, std::uint8_t v, std::uint32_t colour) {
    const ClippedRect rect = clipToDrawingArea(state, x, y, w, h);
    if (rect.empty()) return;
    // A mirrored row starts at the odd texel u | 1, the right-hand one of the pair that holds u;
    // a mirrored column starts at v itself.
    constexpr bool kMirrorX = (Flip & kFlipX) != 0, kMirrorY = (Flip & kFlipY) != 0;
    const SpriteCounter columns = spriteCounter(kMirrorX ? u | 1u : u, rect.x0 - x, kMirrorX);
    const SpriteCounter lines = spriteCounter(v, rect.y0 - y, kMirrorY);
    const InterlaceSkip skip = interlaceSkip(state);
    const std::int32_t cost = spriteLineCost(readsDestination(B, MaskTest), rect.x0, rect.x1);
    const std::uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    const std::uint8_t* const neutralRow = ditherRow(state, false, 0, 0);
    const std::uint32_t maskSetOr = state.MaskSetOR;

    std::uint8_t lineV = lines.start;
    for (int line = rect.y0; line < rect.y1; ++line, lineV = static_cast<std::uint8_t>(lineV + lines.step)) {
        if (skip.skips(line)) continue;
        state.DrawTimeAvail -= cost;
        std::uint16_t* const row = vramRow(state, line);
        std::uint8_t texelU = columns.start;
        for (int column = rect.x0; column < rect.x1; ++column) {
            plotTexel<B, MaskTest, T>(row[column], fetchTexel<D>(state, texelU, lineV), r, g, b, neutralRow,
                                      maskSetOr);
            texelU = static_cast<std::uint8_t>(texelU + columns.step);
        }
    }
}

}  // namespace psx::gpu
