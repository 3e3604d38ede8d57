#include <gtest/gtest.h>

#include <array>

#include "devices/spu/gauss_table.hpp"

namespace psx::spu {
namespace {

TEST(SpuGaussTable, AnchorRows) {
    using Row = std::array<std::int16_t, 4>;
    EXPECT_EQ(kGaussRows[0], (Row{4807, 22963, 4871, -1}));
    EXPECT_EQ(kGaussRows[128], (Row{412, 15855, 15948, 424}));
    EXPECT_EQ(kGaussRows[255], (Row{-1, 4871, 22963, 4807}));
}

TEST(SpuGaussTable, EveryRowKeepsUnityGain) {
    for (std::size_t i = 0; i < kGaussRows.size(); ++i) {
        const auto& r = kGaussRows[i];
        const int sum = r[0] + r[1] + r[2] + r[3];
        EXPECT_GE(sum, 32639) << "row " << i;
        EXPECT_LE(sum, 32641) << "row " << i;
    }
}

TEST(SpuGaussTable, InterpolatedSamplesFitSixteenBits) {
    // The mixer multiplies interpolated samples as 16-bit values: with 16-bit samples that
    // holds while no row's weights add up to 0x8000 in magnitude.
    for (std::size_t i = 0; i < kGaussRows.size(); ++i) {
        int magnitude = 0;
        for (std::int16_t w : kGaussRows[i]) magnitude += w < 0 ? -w : w;
        EXPECT_LT(magnitude, 0x8000) << "row " << i;
    }
}

}  // namespace
}  // namespace psx::spu
