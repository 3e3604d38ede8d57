/*
 * Fills a machine's default tables: the quantiser table, reordered and stored twice, and the
 * scaled cosine basis. Every byte of the structure is written.
 */
#include "devices/mdec/tables.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "devices/mdec/block.hpp"

namespace psx::mdec {

namespace {

constexpr std::uint8_t kStandardQuant[64] = {
    2,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

}  // namespace

void buildTables(DefaultTables& tables) {
    for (int i = 0; i < 64; ++i) tables.quant[0][i] = tables.quant[1][i] = kStandardQuant[kZigzag[i]];
    for (int i = 0; i < 8; ++i) {
        const double weight = i == 0 ? 1.0 / std::numbers::sqrt2 : 1.0;
        for (int x = 0; x < 8; ++x) {
            // Row 0 is 32768 / sqrt 2, rounded to 23170, in all eight columns. The largest value,
            // at i = 1, x = 0, is 32138, which fits 16 bits.
            const double value = std::round(32768.0 * weight * std::cos((2 * x + 1) * i * std::numbers::pi / 16.0));
            tables.scale[i * 8 + x] = static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
        }
    }
    std::memset(tables.reserved, 0, sizeof tables.reserved);
}

}  // namespace psx::mdec
