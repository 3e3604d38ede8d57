#pragma once
// The default decoding tables a machine keeps for its movie player.

#include <cstdint>

namespace psx::mdec {

struct DefaultTables {
    std::uint8_t quant[2][64];  // the standard table in zigzag order, twice
    std::int16_t scale[64];     // DCT basis M[i][x], scaled by 2^15
    std::uint8_t reserved[48];
};
static_assert(sizeof(DefaultTables) == 304);

void buildTables(DefaultTables& tables);

}  // namespace psx::mdec
