// The default tables a machine builds for its movie player.

#include <gtest/gtest.h>

#include <cstring>

#include "devices/mdec/tables.hpp"

namespace {

// Builds the default quantisation and scale tables and compares chosen entries with worked values,
// over memory first filled with 0xCD in the quantisation test so that any checked byte left
// unwritten shows up.
TEST(MdecTables, DefaultQuantTableInZigzagOrderTwice) {
    psx::mdec::DefaultTables tables;
    std::memset(&tables, 0xCD, sizeof tables);
    psx::mdec::buildTables(tables);
    // Stream positions 0-7 are matrix positions 0, 8, 1, 2, 9, 16, 24, 17.
    const std::uint8_t start[8] = {2, 16, 16, 19, 16, 19, 22, 22};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(tables.quant[0][i], start[i]) << i;
    EXPECT_EQ(tables.quant[0][63], 83);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(tables.quant[1][i], tables.quant[0][i]);
    for (std::uint8_t byte : tables.reserved) EXPECT_EQ(byte, 0);
}

TEST(MdecTables, ScaleMatrixIsTheDctBasis) {
    psx::mdec::DefaultTables tables;
    psx::mdec::buildTables(tables);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(tables.scale[x], 23170) << x;
    EXPECT_EQ(tables.scale[8], 32138);
    EXPECT_EQ(tables.scale[15], -32138);
    // Row u, column x holds 32768 * cos((2x + 1) * u * pi / 16), rounded, with row 0 scaled by
    // cos(pi / 4); here cos(pi / 8) gives 30273.7, hence 30274.
    EXPECT_EQ(tables.scale[2 * 8 + 0], 30274);
    EXPECT_EQ(tables.scale[4 * 8 + 1], -23170);
}

}  // namespace
