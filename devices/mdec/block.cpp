// Run-length decoding and dequantization of one block's halfwords.

#include <algorithm>
#include <array>

#include "devices/mdec/block.hpp"

namespace psx::mdec {

namespace {

// Builds blocks of 64 coefficients from a stream of halfwords. decodeStep keeps its place in the
// current record, so a block may span many calls; CoeffIndex 0 means that the next halfword opens
// a block. A full block goes through completeBlock, which transforms it, emits pixels for
// luminance and moves DecodeWB on to the next block.
constexpr std::uint16_t kEndOfBlock = 0xFE00;
constexpr std::uint32_t kBlockCost = 512;
constexpr std::uint32_t kFirstLuminanceBlock = 2;
constexpr std::uint32_t kLastBlock = 5;

constexpr std::array<std::uint8_t, 64> kJpegZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The stream's coefficients arrive with rows and columns swapped against the JPEG order.
constexpr std::array<std::uint8_t, 64> transposedZigzag() {
    std::array<std::uint8_t, 64> table{};
    // Entry 1 of the JPEG order is position 1 (row 0, column 1), which becomes 8 (row 1, column
    // 0).
    for (std::size_t k = 0; k < table.size(); ++k)
        table[k] = static_cast<std::uint8_t>((kJpegZigzag[k] % 8) * 8 + kJpegZigzag[k] / 8);
    return table;
}

// Flipping the sign bit and subtracting its weight extends it: 0x3FF becomes 0x1FF - 0x200 = -1.
std::int32_t signExtend10(std::uint32_t v) { return static_cast<std::int32_t>((v & 0x3FF) ^ 0x200) - 0x200; }

// The rounding bias moves a value towards zero.
std::int32_t dequantized(std::int32_t c, std::int32_t scaled) {
    const std::int32_t bias = c < 0 ? 8 : (c > 0 ? -8 : 0);
    return std::clamp(scaled * 16 + bias, -16384, 16383);
}

// The quantizer scale does not apply here: c = 10 with q = 2 gives 20 * 16 - 8 = 312.
std::int16_t dcValue(std::int32_t c, std::uint32_t q) {
    if (q == 0) return static_cast<std::int16_t>(std::clamp(c * 32, -16384, 16383));
    return static_cast<std::int16_t>(dequantized(c, c * static_cast<std::int32_t>(q)));
}

std::int16_t acValue(std::int32_t c, std::uint32_t q) {
    if (q == 0) return static_cast<std::int16_t>(std::clamp(c * 32, -16384, 16383));
    return static_cast<std::int16_t>(dequantized(c, (c * static_cast<std::int32_t>(q)) >> 3));
}

bool colourOutput(const Mdec& m) { return (m.Command & (1u << 28)) != 0; }

void completeBlock(Mdec& m, std::uint32_t& cost) {
    m.CoeffIndex = 0;
    switch (m.DecodeWB) {
        case 0: idct(m.Coeff, m.block_cr); break;
        case 1: idct(m.Coeff, m.block_cb); break;
        default: idct(m.Coeff, m.block_y); break;
    }
    cost += kBlockCost;
    // Must run before DecodeWB advances, because the pixel code derives the block's quadrant from
    // it.
    if (m.DecodeWB >= kFirstLuminanceBlock) producePixels(m);
    // Colour cycles through all six blocks; monochrome decodes luminance blocks only.
    const bool colour = colourOutput(m);
    ++m.DecodeWB;
    if (m.DecodeWB > (colour ? kLastBlock : kFirstLuminanceBlock)) m.DecodeWB = colour ? 0 : kFirstLuminanceBlock;
}

}  // namespace

const std::array<std::uint8_t, 64> kZigzag = transposedZigzag();

void decodeStep(std::uint16_t halfword, std::uint32_t& cost) {
    Mdec& m = current();
    const std::uint8_t* table = m.QMatrix[m.DecodeWB >= kFirstLuminanceBlock ? 0 : 1];
    const std::int32_t c = signExtend10(halfword);
    const std::uint32_t run = halfword >> 10;
    if (m.CoeffIndex == 0) {
        if (halfword == kEndOfBlock) return;  // filler between blocks
        // The opening halfword carries the block's quantizer scale in its top six bits, where
        // later ones carry a run of zeros.
        m.QScale = static_cast<std::uint8_t>(run);
        m.Coeff[0] = dcValue(c, table[0]);
        m.CoeffIndex = 1;
        return;
    }
    if (halfword == kEndOfBlock) {
        // Coeff still holds the previous block, so the skipped positions have to be cleared
        // explicitly.
        for (; m.CoeffIndex < 64; ++m.CoeffIndex) m.Coeff[kZigzag[m.CoeffIndex]] = 0;
    } else {
        for (std::uint32_t i = 0; i < run && m.CoeffIndex < 64; ++i) m.Coeff[kZigzag[m.CoeffIndex++]] = 0;
        if (m.CoeffIndex < 64) {
            // The quantization table is indexed in stream order, while the coefficient goes to its
            // matrix position.
            m.Coeff[kZigzag[m.CoeffIndex]] = acValue(c, std::uint32_t{m.QScale} * table[m.CoeffIndex]);
            ++m.CoeffIndex;
        }
    }
    // A block also completes without an end code once 64 positions are filled; an end code that
    // follows is then skipped as filler.
    if (m.CoeffIndex >= 64) completeBlock(m, cost);
}

}  // namespace psx::mdec
