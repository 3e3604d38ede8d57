// A panel's logo on the host GPU (lavapipe under Xvfb): its texture is made once per renderer
// with the logo's pixels, and the selector's panes draw it at its placement under the seams.

#include <gtest/gtest.h>

#include <vector>

#include "app/picker/panel_logo.hpp"
#include "app/picker/picker_panes.hpp"
#include "tests/gpu_device_fixture.hpp"

namespace {

using psx::host::LogoImage;
using psx::host::PanelLogo;
using psx::host::PanelView;
using psx::host::PaneRecord;

LogoImage logo_of(std::int32_t w, std::int32_t h) {
    LogoImage image{.width = w, .height = h, .pixels = {}};
    for (std::int32_t i = 0; i < w * h * 4; ++i) image.pixels.push_back(static_cast<std::uint8_t>(i * 13 + 5));
    return image;
}

class PanelLogoGpu : public window_test::GpuRendererTest {};

TEST_F(PanelLogoGpu, TheTextureIsMadeOnceAndHoldsTheLogo) {
    PanelLogo logo(logo_of(5, 3));
    SDL_GPUTexture* first = logo.texture(*renderer);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(logo.texture(*renderer), first);
    EXPECT_EQ(window_test::texture_bytes(*renderer, first, {.width = 5, .height = 3}), logo_of(5, 3).pixels);

    // A moved logo takes its texture along; the one left behind has nothing to make one of.
    PanelLogo moved(std::move(logo));
    EXPECT_EQ(moved.texture(*renderer), first);
    EXPECT_EQ(logo.texture(*renderer), nullptr);  // NOLINT(bugprone-use-after-move): the moved-from state is the test

    PanelLogo empty(LogoImage{});
    EXPECT_EQ(empty.texture(*renderer), nullptr);
}

TEST_F(PanelLogoGpu, LogoPanesShareOneScaleAndLieUnderTheSeams) {
    psx::host::PickerLayout layout(3, {.share = 1.0F / 3, .slant = 0.1F, .response = 0.25F});
    layout.setViewport(960, 720);
    PanelLogo small(logo_of(100, 40));
    PanelLogo large(logo_of(200, 50));
    const PanelView views[3] = {{.picture = {}, .logo = nullptr}, {.picture = {}, .logo = &small},
                                {.picture = {}, .logo = &large}};
    std::vector<PaneRecord> out;
    psx::host::build_picker_panes(out, layout, views, 1, renderer.get());
    ASSERT_EQ(out.size(), 4U);
    // The middle panel's logo at the scale the 200 x 50 one allows (1), plain since focused.
    EXPECT_EQ(out[0].texture, small.texture(*renderer));
    EXPECT_EQ((std::array<float, 4>{out[0].x, out[0].y, out[0].width, out[0].height}),
              (std::array<float, 4>{402, 124, 100, 40}));
    EXPECT_EQ(out[0].seam, (std::array<float, 4>{272, 368, 592, 688}));
    EXPECT_EQ(out[0].tint, (std::array<float, 4>{1, 1, 1, 0}));
    EXPECT_EQ(out[1].texture, large.texture(*renderer));
    EXPECT_EQ(out[1].width, 200);
    EXPECT_EQ(out[1].tint[3], 1.0F);  // dimmed
    EXPECT_TRUE(out[2].flat);
    EXPECT_TRUE(out[3].flat);
}

}  // namespace
