#pragma once
// The colour planes of a row and the pixels of a shaded untextured row. A long row is drawn in
// blocks of lanes: each lane takes its own colour and its dither offset straight from the
// matrix, the destinations of a block are read together before any is written and the block
// is stored at once, which the compiler turns into vector code. The pixels left over go one by
// one through the dither table; both ways store the same halfword for every pixel.

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "gpu/gpu_state.hpp"
#include "gpu/pixel_write.hpp"
#include "gpu/raster/triangle_fixed_point.hpp"
#include "gpu/shading.hpp"

namespace psx::gpu {

// A colour plane's value at column x, row y of the walk, from its value at column 0, row 0.
inline std::uint32_t planeAt(std::uint32_t origin, std::int32_t stepX, std::int32_t stepY, std::uint32_t x,
                             std::uint32_t y) {
    return origin + x * static_cast<std::uint32_t>(stepX) + y * static_cast<std::uint32_t>(stepY);
}

// The colour planes of a row, from its first pixel on; a flat row keeps its colour, so its
// steps stay 0 and are never added.
template <Shading S>
struct RowColour {
    std::uint32_t r, g, b;
    std::uint32_t rStep = 0, gStep = 0, bStep = 0;

    RowColour(const SpanInterpolants& origin, const TriangleGradients& gradients, std::uint32_t x, std::uint32_t y)
        : r(origin.r), g(origin.g), b(origin.b) {
        if constexpr (S == Shading::Gouraud) {
            r = planeAt(r, gradients.rStepX, gradients.rStepY, x, y);
            g = planeAt(g, gradients.gStepX, gradients.gStepY, x, y);
            b = planeAt(b, gradients.bStepX, gradients.bStepY, x, y);
            rStep = static_cast<std::uint32_t>(gradients.rStepX);
            gStep = static_cast<std::uint32_t>(gradients.gStepX);
            bStep = static_cast<std::uint32_t>(gradients.bStepX);
        }
    }
    std::uint32_t r8() const { return r >> 24; }
    std::uint32_t g8() const { return g >> 24; }
    std::uint32_t b8() const { return b >> 24; }
    void step(std::uint32_t pixels = 1) {
        if constexpr (S == Shading::Gouraud) r += pixels * rStep, g += pixels * gStep, b += pixels * bStep;
    }
};

// Lanes per block: the subtractive blend needs 32-bit lanes, so it takes half as many.
template <Blend B>
inline constexpr int kShadedBlock = B == Blend::Subtract ? 4 : 8;

// Pixels first .. end - 1 one at a time, each colour reduced through its dither row (the
// neutral row, plain c >> 3, when dithering is off).
template <Blend B, bool MaskTest>
void shadedPixels(std::uint16_t* row, int first, int end, int y, RowColour<Shading::Gouraud>& colour,
                  const GpuState& state) {
    const bool dither = state.dtd != 0;
    const std::uint32_t maskSetOr = state.MaskSetOR;
    for (int x = first; x < end; ++x, colour.step()) {
        const std::uint32_t pixel =
            ditheredRgb15(ditherRow(state, dither, x, y), static_cast<std::uint8_t>(colour.r8()),
                          static_cast<std::uint8_t>(colour.g8()), static_cast<std::uint8_t>(colour.b8()));
        writePixel<B, MaskTest>(row[x], prepareSource<B>(pixel), maskSetOr);
    }
}

namespace detail {

typedef std::uint32_t ShadedU32x4 __attribute__((vector_size(16)));
typedef std::int32_t ShadedI32x4 __attribute__((vector_size(16)));
typedef std::uint16_t ShadedU16x4 __attribute__((vector_size(8)));
typedef std::uint16_t ShadedU16x8 __attribute__((vector_size(16)));

// A channel's 8-bit values with their dither offsets, cut to 5 bits: offsets of -4..3 take
// (c8 + offset) >> 3 to -1..32, which the masks clamp to 0..31.
inline ShadedI32x4 ditheredChannels(ShadedU32x4 value, ShadedI32x4 offsets) {
    const ShadedI32x4 t = (__builtin_convertvector(value >> 24, ShadedI32x4) + offsets) >> 3;
    const ShadedI32x4 low = t & ~(t >> 31);
    return low - (low >> 5);
}

// Four neighbouring pixels: each lane's colour is the row's colour plus its lane steps.
struct FourLanes {
    ShadedU32x4 r, g, b;
};
inline ShadedU16x4 shadedPixels4(std::uint32_t r, std::uint32_t g, std::uint32_t b, const FourLanes& lanes,
                                 ShadedI32x4 offsets) {
    const ShadedI32x4 pixels = ditheredChannels(lanes.r + r, offsets) | ditheredChannels(lanes.g + g, offsets) << 5 |
                               ditheredChannels(lanes.b + b, offsets) << 10;
    return __builtin_convertvector(pixels, ShadedU16x4);
}

// The blend takes eight pixels in 16-bit lanes, or four in 32-bit lanes.
template <int N>
using ShadedBlend = std::conditional_t<N == 8, ShadedU16x8, ShadedU32x4>;
template <int N>
using ShadedStore = std::conditional_t<N == 8, ShadedU16x8, ShadedU16x4>;

}  // namespace detail

// Whole blocks of the pixels from first on, as many as `blocks`; leaves colour at the pixel
// after them.
template <Blend B, bool MaskTest>
void shadedBlocks(std::uint16_t* row, int first, int blocks, int y, RowColour<Shading::Gouraud>& colour,
                  const GpuState& state) {
    constexpr int N = kShadedBlock<B>;
    using Lanes = detail::ShadedBlend<N>;
    using Store = detail::ShadedStore<N>;
    // Blocks start at multiples of 4 columns from first, so lanes i and i + 4 of every block
    // share the offset of column first + i: four neighbours of a matrix row, read as one
    // vector from the row written twice.
    static constexpr auto kRepeatedRows = [] {
        std::array<std::array<std::int32_t, 8>, 4> rows{};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 8; ++c) rows[r][c] = kDitherMatrix[r][c & 3];
        return rows;
    }();
    detail::ShadedI32x4 offsets{};
    if (state.dtd != 0) std::memcpy(&offsets, &kRepeatedRows[y & 3][first & 3], sizeof offsets);
    const detail::ShadedU32x4 lane = {0, 1, 2, 3};
    const detail::FourLanes low{lane * colour.rStep, lane * colour.gStep, lane * colour.bStep};
    const detail::FourLanes high{low.r + 4 * colour.rStep, low.g + 4 * colour.gStep, low.b + 4 * colour.bStep};
    const Lanes maskSetOr = Lanes{} + static_cast<std::uint16_t>(state.MaskSetOR);
    // The block's base colour in registers of its own, apart from the lane vectors and the
    // stores to VRAM.
    std::uint32_t r = colour.r, g = colour.g, b = colour.b;
    const std::uint32_t rBlock = N * colour.rStep, gBlock = N * colour.gStep, bBlock = N * colour.bStep;
    for (int block = 0; block < blocks; ++block, r += rBlock, g += gBlock, b += bBlock) {
        Lanes source;
        if constexpr (N == 8)
            source = __builtin_shufflevector(detail::shadedPixels4(r, g, b, low, offsets),
                                             detail::shadedPixels4(r, g, b, high, offsets), 0, 1, 2, 3, 4, 5, 6, 7);
        else
            source = __builtin_convertvector(detail::shadedPixels4(r, g, b, low, offsets), Lanes);
        if constexpr (B == Blend::AddQuarter) source = (source >> 2) & 0x1CE7;  // prepareSource, lane-wise
        std::uint16_t* const pixels = row + first + block * N;
        Lanes written;
        if constexpr (readsDestination(B, MaskTest)) {
            Store destination;
            std::memcpy(&destination, pixels, sizeof destination);
            written = writtenValue<B, MaskTest>(__builtin_convertvector(destination, Lanes), source, maskSetOr);
        } else {
            written = source | maskSetOr;
        }
        const Store stored = __builtin_convertvector(written, Store);
        std::memcpy(pixels, &stored, sizeof stored);
    }
    colour.r = r, colour.g = g, colour.b = b;
}

// A shaded untextured row of width pixels from first: whole blocks, then the rest one by one.
template <Blend B, bool MaskTest>
void shadedRow(std::uint16_t* row, int first, int width, int y, RowColour<Shading::Gouraud> colour,
               const GpuState& state) {
    const int blocks = width / kShadedBlock<B>;
    shadedBlocks<B, MaskTest>(row, first, blocks, y, colour, state);
    shadedPixels<B, MaskTest>(row, first + blocks * kShadedBlock<B>, first + width, y, colour, state);
}

}  // namespace psx::gpu
