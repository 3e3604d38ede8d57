#pragma once
// One row of a triangle: the interlace skip, the clip to the drawing area's columns, the row's
// draw time, then the pixels. An instance's parameters are template arguments, so the pixel
// loops below contain no test of a mode: flat untextured rows are written in vector groups
// through the sprite fill, shaded untextured rows pixel by pixel through the dither, textured
// rows pixel by pixel through the texel fetch, the colour step and the textured write.

#include <cstdint>

#include "gpu/gpu_state.hpp"
#include "gpu/pixel_write.hpp"
#include "gpu/raster/gouraud_row.hpp"
#include "gpu/raster/pixel_trace.hpp"
#include "gpu/raster/texel_fetch.hpp"
#include "gpu/raster/textured_pixel.hpp"
#include "gpu/raster/triangle_fixed_point.hpp"
#include "gpu/raster/triangle_setup.hpp"
#include "gpu/rectangle_drawer.hpp"
#include "gpu/shading.hpp"

namespace psx::gpu {

// The columns of a row that the drawing area keeps: `width` pixels from `first`, with the
// attribute values taken at column `origin`, which differs from `first` when the start lies
// outside the 11-bit range or left of the area.
struct SpanColumns {
    std::int32_t first;
    std::int32_t width;  // 0 or less: nothing to draw
    std::int32_t origin;
};

// xStart is clipped as its signed 11-bit form; xEnd, never drawn itself, as it is.
inline SpanColumns clipSpanColumns(const DrawingArea& area, std::int32_t xStart, std::int32_t xEnd) {
    const std::int32_t start11 = signExtend11(static_cast<std::uint32_t>(xStart));
    std::int64_t first = start11;
    std::int64_t origin = xStart;
    if (start11 < area.x0) {
        origin += area.x0 - start11;
        first = area.x0;
    }
    std::int64_t width = xEnd - origin;
    if (first + width > area.x1 + 1) width = area.x1 + 1 - first;
    if (width <= 0) return SpanColumns{static_cast<std::int32_t>(first), 0, 0};
    return SpanColumns{static_cast<std::int32_t>(first), static_cast<std::int32_t>(width),
                       static_cast<std::int32_t>(static_cast<std::uint32_t>(origin))};
}

// Draw time of a row of w pixels: a textured or shaded pixel costs 2; a flat untextured one 1,
// plus half of one for the destination read of a blending or mask-testing instance.
template <TriangleKind K>
constexpr std::int32_t spanCost(std::int32_t w) {
    if constexpr (K.textured || K.shading == Shading::Gouraud) return 2 * w;
    else if constexpr (readsDestination(K.blend, K.maskTest)) return w + ((w + 1) >> 1);
    else return w;
}

// The trace target of a modulated instance, each instance its own; raw instances trace nothing.
template <TriangleKind K>
PixelTraceTarget spanTraceTarget() {
    if constexpr (K.texel == TexelColour::Modulated) {
        static const PixelTraceTarget target = configuredPixelTrace();
        return target;
    } else {
        return PixelTraceTarget{};
    }
}

// Row y as walked (not reduced), from column xStart up to but not including xEnd. attributes
// are the triangle's values at column 0, row 0; the span moves them to its first pixel.
template <TriangleKind K>
void triangleSpan(GpuState& state, std::int32_t y, std::int32_t xStart, std::int32_t xEnd,
                  SpanInterpolants attributes, const TriangleGradients& gradients) {
    if (interlaceSkip(state).skips(y)) return;
    const SpanColumns columns = clipSpanColumns(drawingArea(state), xStart, xEnd);
    if (columns.width <= 0) return;
    state.DrawTimeAvail -= spanCost<K>(columns.width);
    std::uint16_t* const row = vramRow(state, y);
    const auto origin = static_cast<std::uint32_t>(columns.origin);
    const auto row32 = static_cast<std::uint32_t>(y);
    // A raw row never reads its colour: shaded or not, it is the flat raw row.
    constexpr bool kRaw = K.textured && K.texel == TexelColour::Raw;
    RowColour<kRaw ? Shading::Flat : K.shading> colour(attributes, gradients, origin, row32);

    if constexpr (!K.textured && K.shading == Shading::Gouraud) {
        shadedRow<K.blend, K.maskTest>(row, columns.first, columns.width, y, colour, state);
    } else if constexpr (!K.textured) {
        const std::uint32_t pixel = (colour.r8() >> 3) | (colour.g8() >> 3) << 5 | (colour.b8() >> 3) << 10;
        writeSpan<K.blend, K.maskTest>(row + columns.first, columns.width, prepareSource<K.blend>(pixel),
                                       state.MaskSetOR);
    } else {
        constexpr bool kModulated = K.texel == TexelColour::Modulated;
        std::uint32_t u = planeAt(attributes.u, gradients.uStepX, gradients.uStepY, origin, row32);
        std::uint32_t v = planeAt(attributes.v, gradients.vStepX, gradients.vStepY, origin, row32);
        const auto uStep = static_cast<std::uint32_t>(gradients.uStepX);
        const auto vStep = static_cast<std::uint32_t>(gradients.vStepX);
        const bool dither = state.dtd != 0;
        const std::uint32_t maskSetOr = state.MaskSetOR;
        [[maybe_unused]] const PixelTraceTarget trace = spanTraceTarget<K>();
        const int end = columns.first + columns.width;
        for (int x = columns.first; x < end; ++x, u += uStep, v += vStep) {
            const std::uint32_t texel = fetchTexel<K.depth>(state, u >> 24, v >> 24);
            std::uint32_t pixel = texel;
            if constexpr (kModulated) {
                const std::uint32_t r = colour.r8(), g = colour.g8(), b = colour.b8();
                colour.step();
                if (texel == 0) continue;
                pixel = modulateTexel(texel, r, g, b, ditherRow(state, dither, x, y));
                if (x == trace.x && y == trace.y) [[unlikely]]
                    printPixelTrace(x, y, texel, r, g, b, pixel);
            } else if (texel == 0) {
                continue;
            }
            writeTexturedPixel<K.blend, K.maskTest>(row[x], pixel, maskSetOr);
        }
    }
}

}  // namespace psx::gpu
