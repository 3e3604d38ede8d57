// The selector's slanted columns by the worked numbers: the shares and their animation, the
// corners of a middle panel, and where the logos go at their one shared scale.

#include <gtest/gtest.h>

#include <vector>

#include "app/picker/picker_layout.hpp"

namespace {

using psx::host::PaneBox;
using psx::host::PanelGeometry;
using psx::host::PickerLayout;
using psx::host::PickerSettings;
using psx::host::place_panel_logo;

// Checks the column arithmetic against numbers worked out by hand, without a window. A layout is
// built from a panel count and settings, then told a selection and a viewport, and asked for
// widths and corners. Selecting a panel changes the target shares at once, while the widths follow
// only through repeated animate calls. Corners depend on both the widths and the viewport, so the
// geometry cases set a viewport first. Logo placement is a free function that is handed one such
// panel geometry.
constexpr PickerSettings kShare60{.share = 0.6F, .slant = 0.1F, .response = 0.25F};

// The size check has to stop the helper, since the loop indexes both vectors; it does not stop the
// calling test. The tolerance takes up float rounding, as when 0.4 is split in two and compared
// with 0.2.
void expect_widths(const std::vector<float>& got, const std::vector<float>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << "panel " << i;
}

TEST(PickerLayout, ThreePanelsShareTheFocusedWidthAndMoveAQuarterOfTheWayPerStep) {
    PickerLayout layout(3, kShare60);
    // The first panel is focused from the start and takes 0.6; the other two split the remaining
    // 0.4. The widths begin at their targets, so a new layout has nothing to animate.
    expect_widths(layout.targets(), {0.6F, 0.2F, 0.2F});
    expect_widths(layout.widths(), {0.6F, 0.2F, 0.2F});

    layout.select(2);
    expect_widths(layout.targets(), {0.2F, 0.2F, 0.6F});
    expect_widths(layout.widths(), {0.6F, 0.2F, 0.2F});  // select leaves the widths to animate

    // A copy, because animate moves the layout's own widths and each check needs the value from
    // before the step.
    std::vector<float> before = layout.widths();
    int steps = 0;
    while (layout.animate()) {
        ++steps;
        for (std::size_t i = 0; i < 3; ++i) {
            const float gap = layout.targets()[i] - before[i];
            const float now = layout.widths()[i];
            // The first step takes panel 0 from 0.6 to 0.5, a quarter of its gap of 0.4. Quarter
            // steps alone would leave a remainder each time, so a gap of at most 0.0005 is closed
            // exactly, which takes about 25 steps from here.
            if (std::abs(gap) <= 0.0005F) EXPECT_EQ(now, layout.targets()[i]);
            else EXPECT_NEAR(now, before[i] + gap * 0.25F, 1e-6) << "panel " << i << " step " << steps;
        }
        before = layout.widths();
        // Ends the test if the widths never settle, as the loop would otherwise run forever.
        ASSERT_LT(steps, 100);
    }
    EXPECT_GT(steps, 10);
    EXPECT_EQ(layout.widths(), layout.targets());  // the last step snapped every width
    EXPECT_FALSE(layout.animate());
}

TEST(PickerLayout, CountsAndFactorsAreBroughtIntoRange) {
    struct Case {
        std::int32_t count;
        PickerSettings settings;
        std::int32_t wantCount;
        float wantShare, wantResponse;
        std::vector<float> wantTargets;
    };
    // Counts are held to 0..8, the share to 0..1 and the response to 0.01..1. A response of 0
    // would leave the widths standing still. A single panel has the whole width whatever its
    // share, and with 9 asked for, the seven unfocused of the 8 panels split 0.4.
    const std::vector<Case> cases = {
        {1, {.share = 0.3F, .slant = 0.1F, .response = 0.25F}, 1, 0.3F, 0.25F, {1.0F}},
        {9, kShare60, 8, 0.6F, 0.25F, {0.6F, 0.4F / 7, 0.4F / 7, 0.4F / 7, 0.4F / 7, 0.4F / 7, 0.4F / 7, 0.4F / 7}},
        {0, kShare60, 0, 0.6F, 0.25F, {}},
        {-2, kShare60, 0, 0.6F, 0.25F, {}},
        {2, {.share = 1.5F, .slant = -0.3F, .response = 0.0F}, 2, 1.0F, 0.01F, {1.0F, 0.0F}},
        {2, {.share = -1.0F, .slant = 0.1F, .response = 3.0F}, 2, 0.0F, 1.0F, {0.0F, 1.0F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const PickerLayout layout(c.count, c.settings);
        EXPECT_EQ(layout.count(), c.wantCount);
        EXPECT_EQ(layout.share(), c.wantShare);
        EXPECT_EQ(layout.response(), c.wantResponse);
        EXPECT_EQ(layout.slant(), c.settings.slant);  // the slant is taken as it is
        expect_widths(layout.targets(), c.wantTargets);
        expect_widths(layout.widths(), c.wantTargets);
        // The viewport is not part of the construction; both sizes are 0 until setViewport is
        // called.
        EXPECT_EQ(layout.width(), 0);
        EXPECT_EQ(layout.height(), 0);
    }
    PickerLayout layout(3, kShare60);
    layout.select(7);  // past the last panel: the last one is focused
    expect_widths(layout.targets(), {0.2F, 0.2F, 0.6F});
    layout.select(-4);
    expect_widths(layout.targets(), {0.6F, 0.2F, 0.2F});
}

TEST(PickerLayout, ThreeEqualPanelsShareTheirSlantedEdges) {
    PickerLayout layout(3, {.share = 1.0F / 3, .slant = 0.1F, .response = 0.25F});
    layout.setViewport(960, 720);
    const PanelGeometry first = layout.geometry(0);
    const PanelGeometry middle = layout.geometry(1);
    const PanelGeometry last = layout.geometry(2);

    // The slant is a fraction of the viewport width: 0.1 x 960 = 96 pixels, half to each side of
    // the upright edge. The left edge at 320 so runs from 272 at the top to 368 at the bottom, the
    // right one at 640 from 592 to 688, and the bounds span 272 to 688, which is 416.
    EXPECT_EQ(middle, (PanelGeometry{.x = 320, .y = 0, .w = 320, .h = 720,
                                     .topLeft = 272, .topRight = 592, .bottomLeft = 368, .bottomRight = 688,
                                     .boundsX = 272, .boundsY = 0, .boundsW = 416, .boundsH = 720,
                                     .slantPixels = 96}));
    // The outer edges are vertical, the inner ones are the neighbour's.
    EXPECT_EQ(first.topLeft, 0);
    EXPECT_EQ(first.bottomLeft, 0);
    EXPECT_EQ(first.topRight, middle.topLeft);
    EXPECT_EQ(first.bottomRight, middle.bottomLeft);
    EXPECT_EQ(first.boundsX, 0);
    // The bounds reach to the far end of the slanted side: 0 to 368 here, and 592 to 960 for the
    // last panel.
    EXPECT_EQ(first.boundsW, 368);
    EXPECT_EQ(last.topLeft, middle.topRight);
    EXPECT_EQ(last.bottomLeft, middle.bottomRight);
    EXPECT_EQ(last.topRight, 960);
    EXPECT_EQ(last.bottomRight, 960);
    EXPECT_EQ(last.x + last.w, 960);
    EXPECT_EQ(last.boundsX, 592);
    EXPECT_EQ(last.boundsW, 368);
    EXPECT_EQ(layout.boundsSize(1), std::make_pair(416, 720));

    EXPECT_EQ(layout.geometry(3), PanelGeometry{});
    EXPECT_EQ(layout.geometry(-1), PanelGeometry{});
    // A negative size is raised to 0, and without a width even a valid index gets the empty
    // geometry.
    layout.setViewport(-5, 720);
    EXPECT_EQ(layout.width(), 0);
    EXPECT_EQ(layout.geometry(1), PanelGeometry{});
    EXPECT_EQ(layout.boundsSize(1), std::make_pair(0, 0));
}

TEST(PickerLayout, OnePanelFillsTheViewportWithoutASlant) {
    PickerLayout layout(1, kShare60);
    layout.setViewport(800, 600);
    const PanelGeometry g = layout.geometry(0);
    EXPECT_EQ(g.w, 800);
    EXPECT_EQ(g.topLeft, 0);
    EXPECT_EQ(g.bottomLeft, 0);
    EXPECT_EQ(g.topRight, 800);
    EXPECT_EQ(g.bottomRight, 800);
    EXPECT_EQ(g.boundsW, 800);
}

PanelGeometry middle_of_three() {
    PickerLayout layout(3, {.share = 1.0F / 3, .slant = 0.1F, .response = 0.25F});
    layout.setViewport(960, 720);
    return layout.geometry(1);
}

TEST(PickerLayout, EveryLogoTakesTheScaleAtWhichTheLargestFits) {
    const PanelGeometry panel = middle_of_three();
    struct Case {
        const char* what;
        std::int32_t lw, lh, mw, mh;
        PaneBox want;
    };
    // Each drawn box is centred on x 452 and y 144. The row is 720 / 5, and the column's middle
    // there lies left of 480 because of the slant. The last logo is scaled by 0.32, from 1000 x 10
    // to 320 x 3. A zero size of either logo gives an empty box at the corner of the bounds.
    const std::vector<Case> cases = {
        // 200 x 50 fits at scale 1 only (twice would need 400 of the ~307 pixels free).
        {"a smaller logo beside a 200x50 one", 100, 40, 200, 50, {.x = 402, .y = 124, .w = 100, .h = 40}},
        // Alone, the same logo grows to scale 3, centred on the row at a fifth of the height.
        {"the same logo as the largest", 100, 40, 100, 40, {.x = 302, .y = 84, .w = 300, .h = 120}},
        // Wider than the panel: the bisection finds the fraction that fits.
        {"a logo wider than the panel", 1000, 10, 1000, 10, {.x = 292, .y = 142, .w = 320, .h = 3}},
        {"no logo", 0, 40, 200, 50, {.x = 272, .y = 0, .w = 0, .h = 0}},
        {"no largest logo", 100, 40, 0, 0, {.x = 272, .y = 0, .w = 0, .h = 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(place_panel_logo(panel, c.lw, c.lh, c.mw, c.mh), c.want);
    }
    EXPECT_EQ(place_panel_logo(PanelGeometry{}, 100, 40, 100, 40).w, 0);  // a panel of no height
}

}  // namespace
