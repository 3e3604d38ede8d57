#pragma once
// The colour and the write of one textured pixel. The colour keeps the texel's bit 15, which
// asks for semi-transparency; the write blends only such pixels and keeps the flag in what it
// writes, where an untextured drawer's pixels carry bit 15 only from MaskSetOR.

#include <cstdint>

#include "gpu/pixel_write.hpp"

namespace psx::gpu {

// A non-zero texel scaled per channel by r, g, b (0-255, 128 neutral) through one DitherTable
// row, which holds the rounding, dither offset and saturation: channel c becomes
// row[(c * k) >> 4], an index of at most 494.
constexpr std::uint32_t modulateTexel(std::uint32_t texel, std::uint32_t r, std::uint32_t g, std::uint32_t b,
                                      const std::uint8_t* row) {
    return (texel & kMaskBit) | row[((texel & 0x001F) * r) >> 4] |
           std::uint32_t{row[((texel & 0x03E0) * g) >> 9]} << 5 | std::uint32_t{row[((texel & 0x7C00) * b) >> 14]} << 10;
}

// Writes colour through the mask test and, where bit 15 of colour is set, the blend of B; the
// result gets maskSetOr (0 or 0x8000). The blend is formed for every pixel and selected
// without a branch: textures mix flagged and unflagged texels too freely for prediction.
template <Blend B, bool MaskTest>
inline void writeTexturedPixel(std::uint16_t& destination, std::uint32_t colour, std::uint32_t maskSetOr) {
    if constexpr (B == Blend::Opaque) {
        writePixel<Blend::Opaque, MaskTest>(destination, colour, maskSetOr);
    } else {
        const std::uint32_t blended =
            blendWords<B>(std::uint32_t{destination} & 0x7FFF, prepareSource<B>(colour & 0x7FFF)) | kMaskBit;
        writePixel<Blend::Opaque, MaskTest>(destination, (colour & kMaskBit) != 0 ? blended : colour, maskSetOr);
    }
}

}  // namespace psx::gpu
