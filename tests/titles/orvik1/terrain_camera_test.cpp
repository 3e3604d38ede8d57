// The first title's terrain camera: its aspect scale and the angles it builds from.

#include <gtest/gtest.h>

#include <memory>

#include "tests/titles/render/render_machine.hpp"
#include "titles/orvik1/draw/draw_facts.hpp"
#include "titles/orvik1/render/camera_builder.hpp"
#include "titles/orvik1/render/terrain_camera.hpp"
#include "titles/orvik1/runtime.hpp"

namespace {

// The factor is 5/8, so 512 gives 320. -513 gives -320.625 and must become -320; an arithmetic
// right shift would round down to -321, and would leave -1 at -1 instead of 0.
TEST(Title1TerrainCamera, TheAspectScaleTruncatesTowardZero) {
    render_test::RenderMachine m;
    const orvik1::terrain::CameraBuilder builder(m.core);
    const std::pair<std::int32_t, std::int32_t> cases[] = {{512, 320}, {-1, 0}, {-513, -320}, {1, 0}, {2, 1}};
    for (const auto& [element, scaled] : cases) EXPECT_EQ(builder.scaleVertical(element), scaled) << element;
}

TEST(Title1TerrainCamera, AnglesComeFromTheGuestHalfwordsUnlessKeptOnesAreValid) {
    render_test::RenderMachine m;
    // state is bound before the move and stays valid after it, because moving the unique_ptr does
    // not move the object it owns.
    auto owned = std::make_unique<orvik1::NativeState>();
    orvik1::NativeState& state = *owned;
    m.session.titleState = std::move(owned);
    // Each halfword is sign-extended and multiplied by 16: 0xFFFF is -1 and gives -16, 0x8000 is
    // -32768 and gives -524288.
    m.poke16(orvik1::facts::kCameraAngles, 0xFFFF);
    m.poke16(orvik1::facts::kCameraAngles + 2, 0x0001);
    m.poke16(orvik1::facts::kCameraAngles + 4, 0x8000);
    EXPECT_EQ(orvik1::terrain::cameraAngles(m.core), (orvik1::terrain::CameraAngles{-16, 16, -524288}));

    state.keptCameraAngles = {7, 8, 9};
    EXPECT_EQ(orvik1::terrain::cameraAngles(m.core), (orvik1::terrain::CameraAngles{-16, 16, -524288}))
        << "kept angles count only while valid";
    state.keptCameraAnglesValid = true;
    // Kept angles come back as stored, without the factor of 16, although the guest halfwords are
    // still in RAM.
    EXPECT_EQ(orvik1::terrain::cameraAngles(m.core), (orvik1::terrain::CameraAngles{7, 8, 9}));
}

}  // namespace
