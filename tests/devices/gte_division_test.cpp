#include <gtest/gtest.h>

#include <cstdlib>

#include "devices/gte/arith.hpp"

namespace psx::gte {
namespace {

TEST(GteDivision, ReciprocalTableEnds) {
    init();
    EXPECT_EQ(reciprocal(0), 0xFF);
    EXPECT_EQ(reciprocal(1), 0xFD);
    EXPECT_EQ(reciprocal(255), 0);
    EXPECT_EQ(reciprocal(256), 0);
}

TEST(GteDivision, EqualPlaneAndDepthGiveOne) {
    std::uint32_t flags = 0;
    EXPECT_EQ(divide(0x1000, 0x1000, flags), 0x10000u);
    EXPECT_EQ(divide(0x8000, 0x8000, flags), 0x10000u) << "H is used as an unsigned halfword";
    EXPECT_EQ(flags, 0u);
}

TEST(GteDivision, DepthAtOrBelowHalfThePlaneOverflows) {
    for (std::uint32_t sz3 : {0u, 1u, 0x800u}) {
        std::uint32_t flags = 0;
        EXPECT_EQ(divide(0x1000, sz3, flags), 0x1FFFFu) << sz3;
        EXPECT_EQ(flags, 1u << 17) << sz3;
    }
    std::uint32_t flags = 0;
    EXPECT_LT(divide(0x1000, 0x801, flags), 0x1FFFFu);
    EXPECT_EQ(flags, 0u);
}

// The seed and one refinement step stay within two units of the exact 16.16 quotient everywhere;
// a wrong seed entry or rounding term is off by far more.
TEST(GteDivision, ApproximatesTheExactQuotient) {
    for (std::uint32_t h : {0x100u, 0x155u, 0x1000u, 0x7FFFu, 0xFFFFu}) {
        for (std::uint32_t sz3 = h / 2 + 1; sz3 <= 0xFFFF; sz3 += 7) {
            std::uint32_t flags = 0;
            const std::int64_t exact = (static_cast<std::int64_t>(h) << 16) / sz3;
            const std::int64_t q = divide(h, sz3, flags);
            ASSERT_LE(std::llabs(q - exact), 2) << "H " << h << " SZ3 " << sz3;
            ASSERT_EQ(flags, 0u);
        }
    }
}

}  // namespace
}  // namespace psx::gte
