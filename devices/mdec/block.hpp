#pragma once
// The block decoder: one halfword of run-length code at a time into the current block's
// coefficients, and the inverse transform and pixel output of each completed block.

#include <array>
#include <cstdint>

#include "devices/mdec/mdec.hpp"

namespace psx::mdec {

// zz[k]: the matrix position of the k-th coefficient in the stream's order.
extern const std::array<std::uint8_t, 64> kZigzag;

// Decodes one halfword; adds the cycles of any block it completes to cost.
void decodeStep(std::uint16_t halfword, std::uint32_t& cost);

// Inverse transform with the current record's scale matrix.
void idct(const std::int16_t (&coefficients)[64], std::int8_t (&block)[8][8]);

// The current luminance block, with the chrominance blocks, into PixelBuffer in the command's depth.
void producePixels(Mdec& m);

// A signed value reduced to its low 9 bits, then clamped to a signed byte.
inline std::int32_t wrapAndClampSigned9(std::int32_t value) {
    const std::int32_t wrapped = static_cast<std::int32_t>((static_cast<std::uint32_t>(value) & 0x1FF) ^ 0x100) - 0x100;
    return wrapped < -128 ? -128 : (wrapped > 127 ? 127 : wrapped);
}

}  // namespace psx::mdec
