// The camera maths the first title's rotation is rebuilt with: saturating fixed-point products,
// the interpolated guest sine table and the build through the first title's builder.

#include "titles/orvik/render/guest_camera.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/titles/render/render_machine.hpp"
#include "titles/orvik1/render/camera_builder.hpp"

namespace {

using orvik::guest_camera::Matrix;
using render_test::RenderMachine;

constexpr std::uint32_t kTable = 0x80110000;

TEST(GuestCamera, ProductsSaturateToASignedHalfword) {
    const Matrix big{32767, 32767, 32767, -32768, -32768, -32768, 4096, 0, 0};
    const Matrix all{4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096};
    Matrix out{};
    orvik::guest_camera::multiply(out, big, all);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[3], -32768);
    EXPECT_EQ(out[6], 4096);
    // -4096 * 32768 - 1 in one element: one below the lowest halfword after the shift.
    const Matrix a{-4096, -1, 0, 0, 0, 0, 0, 0, 0};
    const Matrix b{32768, 0, 0, 1, 0, 0, 0, 0, 0};
    orvik::guest_camera::multiply(out, a, b);
    EXPECT_EQ(out[0], -32768);
    // The shift is arithmetic: -1 stays -1 rather than rounding towards zero.
    const Matrix minusOne{-1, 0, 0, 0, 0, 0, 0, 0, 0};
    const Matrix unit{4096, 0, 0, 0, 0, 0, 0, 0, 0};
    orvik::guest_camera::multiply(out, minusOne, unit);
    EXPECT_EQ(out[0], -1);
}

TEST(GuestCamera, AngleTableInterpolatesBetweenNeighbours) {
    RenderMachine m;
    for (std::uint32_t i = 0; i <= 256; ++i) m.poke16(kTable + 2 * i, static_cast<std::uint16_t>(i * 10));
    m.poke16(kTable + 2 * 255, static_cast<std::uint16_t>(-100));
    m.poke16(kTable + 2 * 256, 300);
    const orvik::GuestAngleTable table(m.core, kTable);
    EXPECT_EQ(table.interpolate(0x0300), 30);
    EXPECT_EQ(table.interpolate(0x0380), 35);
    // 0xFFFF: entries 255 and 256, fraction 255.
    EXPECT_EQ(table.interpolate(0xFFFF), -100 + ((400 * 255) >> 8));
    EXPECT_EQ(table.interpolate(0x10000 + 0x0380), table.interpolate(0x0380));
    // A falling difference shifts towards minus infinity: 10 - 20 over a quarter is -2.5 -> -3.
    m.poke16(kTable + 2 * 10, 20);
    m.poke16(kTable + 2 * 11, 10);
    EXPECT_EQ(table.interpolate(0x0A40), 17);
}

TEST(GuestCamera, ZeroAnglesBuildTheIdentityWithTheVerticalScale) {
    RenderMachine m;
    // A sine table that is 0 at angle 0 and 4096 a quarter turn on.
    for (std::uint32_t i = 0; i < 320; ++i)
        m.poke16(orvik1::terrain::kSineTable + 2 * i,
                 static_cast<std::uint16_t>(std::lround(4096 * std::sin(i * 2 * M_PI / 256))));
    const orvik1::terrain::CameraBuilder builder(m.core);
    orvik::guest_camera::CameraMatrices out{};
    builder.build(out, {0, 0, 0});
    EXPECT_EQ(out, (orvik::guest_camera::CameraMatrices{4096, 0, 2560, 0, 4096, 4096, 0, 4096, 0, 4096}));
}

TEST(GuestCamera, BuildComposesXThenYThenZAndScalesTheSecondRow) {
    RenderMachine m;
    for (std::uint32_t i = 0; i < 320; ++i)
        m.poke16(orvik1::terrain::kSineTable + 2 * i,
                 static_cast<std::uint16_t>(std::lround(4096 * std::sin(i * 2 * M_PI / 256))));
    const orvik1::terrain::CameraBuilder builder(m.core);
    orvik::guest_camera::CameraMatrices out{};
    // A quarter turn about Z alone: rows (0, 1, 0), (-1, 0, 0), (0, 0, 1).
    builder.build(out, {0x4000, 0, 0});
    EXPECT_EQ(out[5], 0x10000000u);
    EXPECT_EQ(out[6], 0xF0000000u);
    EXPECT_EQ(out[1], 0xF6000000u) << "m21 -4096 scaled to -2560";
    // A quarter turn about X, then Y: X x Y puts Y's -s into the third row first.
    builder.build(out, {0, 0x4000, 0x4000});
    const Matrix x{4096, 0, 0, 0, 0, -4096, 0, 4096, 0};
    const Matrix y{0, 0, 4096, 0, 4096, 0, -4096, 0, 0};
    Matrix xy{};
    orvik::guest_camera::multiply(xy, x, y);
    EXPECT_EQ(out[5], (static_cast<std::uint32_t>(xy[0]) & 0xFFFF) | static_cast<std::uint32_t>(xy[1]) << 16);
    EXPECT_EQ(out[6], (static_cast<std::uint32_t>(xy[2]) & 0xFFFF) | static_cast<std::uint32_t>(xy[3]) << 16);
    EXPECT_EQ(out[9], static_cast<std::uint32_t>(xy[8]));
}

TEST(GuestCamera, VerticalScaleTruncatesTowardZero) {
    RenderMachine m;
    const orvik1::terrain::CameraBuilder builder(m.core);
    EXPECT_EQ(builder.scaleVertical(-1), 0);
    EXPECT_EQ(builder.scaleVertical(-1000), -625);
    EXPECT_EQ(builder.scaleVertical(1000), 625);
    EXPECT_EQ(builder.scaleVertical(4095), 2559);
}

}  // namespace
