// The panes of one selector picture without a GPU: each panel's picture centred in its bounds and
// clipped to its slanted column, the focused one plain and the others dimmed, and the seams
// between neighbours after every picture so that they are drawn on top.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "app/picker/panel_logo.hpp"
#include "app/picker/picker_panes.hpp"
#include "tests/machine/log_capture.hpp"

namespace {

using psx::host::PanelPicture;
using psx::host::PanelView;
using psx::host::PaneRecord;
using psx::host::PickerLayout;

constexpr std::array<float, 4> kPlain{1.0F, 1.0F, 1.0F, 0.0F};
constexpr std::array<float, 4> kDimmed{0.78F, 0.78F, 0.78F, 1.0F};
constexpr std::array<float, 4> kSeam{0.76F, 0.64F, 0.18F, 0.0F};

// Never drawn here: a texture handle only to tell the pictures apart.
SDL_GPUTexture* handle(std::uint64_t n) { return reinterpret_cast<SDL_GPUTexture*>(n); }

PanelPicture picture(std::uint64_t texture, std::int32_t w, std::int32_t h) {
    return {.texture = texture, .width = w, .height = h, .viewportWidth = w, .viewportHeight = h};
}

PickerLayout three_equal_panels(std::int32_t height) {
    PickerLayout layout(3, {.share = 1.0F / 3, .slant = 0.1F, .response = 0.25F});
    layout.setViewport(960, height);
    return layout;
}

void expect_pane(const PaneRecord& pane, SDL_GPUTexture* texture, bool flat, std::array<float, 4> box,
                 std::array<float, 4> seam, std::array<float, 4> tint) {
    EXPECT_EQ(pane.texture, texture);
    EXPECT_EQ(pane.flat, flat);
    EXPECT_EQ((std::array<float, 4>{pane.x, pane.y, pane.width, pane.height}), box);
    EXPECT_EQ(pane.seam, seam);
    EXPECT_EQ(pane.tint, tint);
}

TEST(PickerPanes, PicturesAreCentredAndTintedAndTheSeamsComeLast) {
    const PickerLayout layout = three_equal_panels(720);
    PanelView views[3] = {
        {.picture = picture(1, 320, 240), .logo = nullptr},
        {.picture = picture(2, 417, 241), .logo = nullptr},  // wider than its bounds: offset truncated to 0
        {.picture = picture(3, 300, 200), .logo = nullptr},
    };
    views[2].picture.viewportHeight = 0;  // no picture rectangle: not drawn
    std::vector<PaneRecord> out{PaneRecord{}};  // refilled, not appended to
    std::string log;
    log = machine_test::captureLog("picker", [&] { psx::host::build_picker_panes(out, layout, views, 1, nullptr); });

    ASSERT_EQ(out.size(), 4U);
    // Panel 0: bounds 0..368, so (368 - 320) / 2 = 24; dimmed, its left edge vertical.
    expect_pane(out[0], handle(1), false, {24, 240, 320, 240}, {0, 0, 272, 368}, kDimmed);
    // Panel 1, focused: bounds 272 wide 416; (416 - 417) / 2 and (720 - 241) / 2 truncate toward 0.
    expect_pane(out[1], handle(2), false, {272, 239, 417, 241}, {272, 368, 592, 688}, kPlain);
    // The seams: half thickness int(0.005 x 720) / 2 = 1.5 around each shared edge.
    expect_pane(out[2], nullptr, true, {270.5F, 0, 99, 720}, {270.5F, 366.5F, 273.5F, 369.5F}, kSeam);
    expect_pane(out[3], nullptr, true, {590.5F, 0, 99, 720}, {590.5F, 686.5F, 593.5F, 689.5F}, kSeam);

    EXPECT_NE(log.find("panel 0 picture 320x240 logo no cover 368x720 at 0,0"), std::string::npos) << log;
    EXPECT_NE(log.find("panel 2 picture 300x200 logo no cover 368x720 at 592,0"), std::string::npos) << log;
}

TEST(PickerPanes, ThinSeamsKeepHalfAPixelEachSide) {
    const PickerLayout layout = three_equal_panels(100);  // 0.005 x 100 is below 1
    const PanelView views[3] = {};
    std::vector<PaneRecord> out;
    psx::host::build_picker_panes(out, layout, views, 0, nullptr);
    ASSERT_EQ(out.size(), 2U);  // no pictures yet, only the seams
    expect_pane(out[0], nullptr, true, {271.5F, 0, 97, 100}, {271.5F, 367.5F, 272.5F, 368.5F}, kSeam);
}

TEST(PickerPanes, ALogoNeedsARendererToBeDrawn) {
    const PickerLayout layout = three_equal_panels(720);
    psx::host::PanelLogo logo(psx::host::LogoImage{.width = 2, .height = 1, .pixels = {1, 2, 3, 4, 5, 6, 7, 8}});
    const PanelView views[3] = {{.picture = {}, .logo = &logo}, {}, {}};
    std::vector<PaneRecord> out;
    const std::string log =
        machine_test::captureLog("picker", [&] { psx::host::build_picker_panes(out, layout, views, 0, nullptr); });
    EXPECT_EQ(out.size(), 2U);
    EXPECT_NE(log.find("panel 0 picture 0x0 logo no"), std::string::npos) << log;
}

}  // namespace
