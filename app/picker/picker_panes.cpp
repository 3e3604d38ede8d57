/*
 * Turns the selector's layout and per-panel views into one flat list of panes in paint order, so
 * later records cover earlier ones. A first pass over the views finds the largest logo sides, a
 * second appends each panel's picture and then its logo, and a last loop appends the seams. The
 * caller owns the vector; the returned span points into it and is valid only until the vector next
 * changes.
 */
#include "app/picker/picker_panes.hpp"

#include <algorithm>

#include "app/picker/panel_logo.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

using vantor::log::kDebug;
using vantor::log::logf;

constexpr std::array<float, 4> kFocusedTint{1.0F, 1.0F, 1.0F, 0.0F};
constexpr std::array<float, 4> kDimmedTint{0.78F, 0.78F, 0.78F, 1.0F};
constexpr std::array<float, 4> kSeamTint{0.76F, 0.64F, 0.18F, 0.0F};

// The order is top left, bottom left, top right, bottom right, the same in which seam_after fills
// its own seam.
std::array<float, 4> edges_of(const PanelGeometry& g) {
    return {static_cast<float>(g.topLeft), static_cast<float>(g.bottomLeft), static_cast<float>(g.topRight),
            static_cast<float>(g.bottomRight)};
}

// A zero texture or any side that is not positive keeps the picture out, so a panel adds zero, one
// or two panes to the list.
bool shows_picture(const PanelPicture& picture) {
    return picture.texture != 0 && picture.width > 0 && picture.height > 0 && picture.viewportWidth > 0 &&
           picture.viewportHeight > 0;
}

bool has_size(const PanelLogo* logo) { return logo != nullptr && logo->width() > 0 && logo->height() > 0; }

// The seam along the edge panel g shares with the next one, drawn `height` pixels high.
PaneRecord seam_after(const PanelGeometry& g, std::int32_t height) {
    // Half the seam's thickness: 0.5 % of the height cut to whole pixels, at least 1, then halved.
    // A height of 1080 gives 5 and a half of 2.5; a height of 150 gives 0, raised to 1, and a half
    // of 0.5.
    const float half = static_cast<float>(std::max(static_cast<std::int32_t>(0.005 * height), 1)) / 2.0F;
    const auto top = static_cast<float>(g.topRight);
    const auto bottom = static_cast<float>(g.bottomRight);
    // The edge slants, so the box has to span both of its ends: top 400, bottom 360 and half 2.5
    // give an x of 357.5 and a width of 45.
    const float x = std::min(top, bottom) - half;
    return {.texture = nullptr,
            .flat = true,
            .x = x,
            .y = 0.0F,
            .width = std::max(top, bottom) + half - x,
            .height = static_cast<float>(height),
            .seam = {top - half, bottom - half, top + half, bottom + half},
            .tint = kSeamTint};
}

}  // namespace

std::span<const PaneRecord> build_picker_panes(std::vector<PaneRecord>& out, const PickerLayout& layout,
                                               std::span<const PanelView> views, std::int32_t focused,
                                               DeviceRenderer* renderer) {
    out.clear();
    // Every logo takes the scale at which the largest one fits.
    std::int32_t largestWidth = 0;
    std::int32_t largestHeight = 0;
    for (const PanelView& view : views) {
        if (!has_size(view.logo)) continue;
        largestWidth = std::max(largestWidth, view.logo->width());
        largestHeight = std::max(largestHeight, view.logo->height());
    }
    const auto count = static_cast<std::int32_t>(views.size());
    for (std::int32_t i = 0; i < count; ++i) {
        const PanelView& view = views[static_cast<std::size_t>(i)];
        const PanelGeometry g = layout.geometry(i);
        // A focused index that matches no panel, such as -1, leaves all of them dimmed.
        const std::array<float, 4> tint = i == focused ? kFocusedTint : kDimmedTint;
        const PanelPicture& picture = view.picture;
        if (shows_picture(picture)) {
            // A picture larger than the bounds overhangs evenly: bounds at 100 and 300 wide with a
            // picture 400 wide give an x of 50.
            out.push_back({.texture = reinterpret_cast<SDL_GPUTexture*>(picture.texture),
                           .x = static_cast<float>(g.boundsX + (g.boundsW - picture.width) / 2),
                           .y = static_cast<float>(g.boundsY + (g.boundsH - picture.height) / 2),
                           .width = static_cast<float>(picture.width),
                           .height = static_cast<float>(picture.height),
                           .seam = edges_of(g),
                           .tint = tint});
        }
        bool logoShown = false;
        if (has_size(view.logo) && renderer != nullptr) {
            const PaneBox box =
                place_panel_logo(g, view.logo->width(), view.logo->height(), largestWidth, largestHeight);
            // The texture is requested only for a box with a size; a null one just leaves the logo
            // out.
            SDL_GPUTexture* texture = box.w > 0 && box.h > 0 ? view.logo->texture(*renderer) : nullptr;
            if (texture != nullptr) {
                out.push_back({.texture = texture,
                               .x = static_cast<float>(box.x),
                               .y = static_cast<float>(box.y),
                               .width = static_cast<float>(box.w),
                               .height = static_cast<float>(box.h),
                               .seam = edges_of(g),
                               .tint = tint});
                logoShown = true;
            }
        }
        logf(kDebug, "picker", "panel {} picture {}x{} logo {} cover {}x{} at {},{}", i, picture.width, picture.height,
             logoShown ? "yes" : "no", g.boundsW, g.boundsH, g.boundsX, g.boundsY);
    }
    // The seams go last so that they are drawn over the pictures and logos.
    const std::int32_t height = layout.geometry(0).h;
    // Three panels get two seams, one panel or none gets no seam, and panel 0's height serves for
    // each.
    for (std::int32_t i = 0; i + 1 < count; ++i) out.push_back(seam_after(layout.geometry(i), height));
    return out;
}

}  // namespace psx::host
