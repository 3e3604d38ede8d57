#pragma once
// The untextured sprite drawer, which fills an axis-aligned rectangle with one colour, and the
// slots through which the rectangle commands reach the textured sprite drawers.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "gpu/gpu_state.hpp"
#include "gpu/pixel_write.hpp"

namespace psx::gpu {

// A rectangle clipped to the drawing area: columns x0 .. x1 - 1, rows y0 .. y1 - 1.
struct ClippedRect {
    int x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};
ClippedRect clipToDrawingArea(const GpuState& state, std::int32_t x, std::int32_t y, std::int32_t w,
                              std::int32_t h);

// Draw time of one drawn line of the clipped columns x0 .. x1 - 1: its width, and for a drawer
// that reads the destination also the read share, counted in pixel pairs.
constexpr std::int32_t spriteLineCost(bool readsDestination, int x0, int x1) {
    const int width = x1 - x0;
    return readsDestination ? width + ((x1 - (x0 & ~1) + 1) >> 1) : width;
}

namespace detail {

typedef std::uint16_t U16x8 __attribute__((vector_size(16)));
typedef std::uint16_t U16x4 __attribute__((vector_size(8)));
typedef std::uint32_t U32x4 __attribute__((vector_size(16)));

// Eight pixels a step in 16-bit lanes.
struct Lanes16 {
    static constexpr int kPixels = 8;
    template <Blend B, bool MaskTest>
    static void write(std::uint16_t* pixels, std::uint32_t source, std::uint32_t maskSetOr) {
        U16x8 destination;
        std::memcpy(&destination, pixels, sizeof destination);
        const U16x8 written = writtenValue<B, MaskTest>(destination, U16x8{} + static_cast<std::uint16_t>(source),
                                                        U16x8{} + static_cast<std::uint16_t>(maskSetOr));
        std::memcpy(pixels, &written, sizeof written);
    }
};

// Four pixels a step in 32-bit lanes: the subtraction's intermediate B - F + 0x8420 has 17 bits.
struct Lanes32 {
    static constexpr int kPixels = 4;
    template <Blend B, bool MaskTest>
    static void write(std::uint16_t* pixels, std::uint32_t source, std::uint32_t maskSetOr) {
        U16x4 loaded;
        std::memcpy(&loaded, pixels, sizeof loaded);
        const U32x4 written = writtenValue<B, MaskTest>(__builtin_convertvector(loaded, U32x4), U32x4{} + source,
                                                        U32x4{} + maskSetOr);
        const U16x4 stored = __builtin_convertvector(written, U16x4);
        std::memcpy(pixels, &stored, sizeof stored);
    }
};

template <Blend B>
using LaneGroup = std::conditional_t<B == Blend::Subtract, Lanes32, Lanes16>;

}  // namespace detail

// Writes count pixels of one prepared source colour: whole lane groups first, then the rest one
// by one. Gives exactly what pixel-by-pixel writing gives.
template <Blend B, bool MaskTest>
void writeSpan(std::uint16_t* pixels, int count, std::uint32_t source, std::uint32_t maskSetOr) {
    if constexpr (!readsDestination(B, MaskTest)) {
        std::fill_n(pixels, count, static_cast<std::uint16_t>(source | maskSetOr));
    } else {
        using Group = detail::LaneGroup<B>;
        int i = 0;
        for (; i + Group::kPixels <= count; i += Group::kPixels)
            Group::template write<B, MaskTest>(pixels + i, source, maskSetOr);
        for (; i < count; ++i) writePixel<B, MaskTest>(pixels[i], source, maskSetOr);
    }
}

// Fills the pixels x <= px < x + w, y <= py < y + h that lie in the drawing area with the
// undithered 15-bit form of colour (red bits 0-7, green 8-15, blue 16-23). x and y are offset
// and sign-extended drawing coordinates. Lines that the interlace skip leaves out cost nothing;
// every drawn line costs spriteLineCost. Without a texture the command's flip bits change
// nothing, so there is no flip parameter.
template <Blend B, bool MaskTest>
void spriteDrawer(GpuState& state, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                  std::uint32_t colour) {
    const ClippedRect rect = clipToDrawingArea(state, x, y, w, h);
    if (rect.empty()) return;
    const std::uint32_t source = prepareSource<B>(rgb15(colour));
    const InterlaceSkip skip = interlaceSkip(state);
    const std::int32_t cost = spriteLineCost(readsDestination(B, MaskTest), rect.x0, rect.x1);
    for (int row = rect.y0; row < rect.y1; ++row) {
        if (skip.skips(row)) continue;
        state.DrawTimeAvail -= cost;
        writeSpan<B, MaskTest>(vramRow(state, row) + rect.x0, rect.x1 - rect.x0, source, state.MaskSetOR);
    }
}

// Textured sprites. The rectangle commands decode the command, load the CLUT and pick one
// drawer per blend, mask test, texture depth, flip variant and texel colour; the drawers
// themselves are installed into these slots by the textured sprite drawer family.
enum class TextureDepth : std::uint8_t { Bits4, Bits8, Bits15 };
inline constexpr int kTextureDepths = 3;
inline constexpr int kFlipVariants = 4;  // 0 none, 1 x flip, 2 y flip, 3 both
enum class TexelColour : std::uint8_t { Raw, Modulated };

// x, y, w, h as for spriteDrawer; u and v the texture coordinates of the top-left corner;
// colour the modulation colour, which raw drawers ignore.
using TexturedSpriteDrawer = void (*)(GpuState& state, std::int32_t x, std::int32_t y, std::int32_t w,
                                      std::int32_t h, std::uint8_t u, std::uint8_t v, std::uint32_t colour);

// The slot of one textured drawer; an empty slot draws nothing.
TexturedSpriteDrawer& texturedSpriteDrawer(Blend blend, bool maskTest, TextureDepth depth, int flip,
                                           TexelColour texel);

}  // namespace psx::gpu
