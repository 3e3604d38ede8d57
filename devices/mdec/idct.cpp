// The inverse transform, in two passes of eight multiply-accumulates per element.

#include "devices/mdec/block.hpp"

namespace psx::mdec {

namespace {

// A 32-bit dot product that wraps as the hardware's does (a loaded state may hold any matrix),
// rounded and scaled back by 2^15.
std::int32_t scaledDot(const std::int16_t* row, const std::int16_t* values) {
    std::uint32_t sum = 0;
    for (int u = 0; u < 8; ++u) sum += static_cast<std::uint32_t>(std::int32_t{row[u]} * values[u]);
    return static_cast<std::int32_t>(sum + 0x4000) >> 15;
}

}  // namespace

void idct(const std::int16_t (&coefficients)[64], std::int8_t (&block)[8][8]) {
    const std::int16_t* matrix = current().IDCTMatrix;
    // Each pass transforms rows and writes them as columns, so the second pass works on rows too.
    std::int16_t intermediate[8][8];
    for (int i = 0; i < 8; ++i) {
        for (int x = 0; x < 8; ++x) {
            intermediate[x][i] = static_cast<std::int16_t>(scaledDot(&matrix[x * 8], &coefficients[i * 8]));
        }
    }
    for (int r = 0; r < 8; ++r) {
        for (int x = 0; x < 8; ++x) {
            block[r][x] = static_cast<std::int8_t>(wrapAndClampSigned9(scaledDot(&matrix[x * 8], intermediate[r])));
        }
    }
}

}  // namespace psx::mdec
