#pragma once
// The selector's slanted columns: the focused panel holds a share of the width, the others split
// the rest, and the widths move towards their targets a fraction per frame. Neighbouring panels
// share a slanted edge; the outer edges of the first and last panels are vertical.

#include <cstdint>
#include <utility>
#include <vector>

namespace psx::config {
struct VideoSettings;
}

namespace psx::host {

inline constexpr std::int32_t kMaxPickerPanels = 8;

// The three picker settings as the layout takes them, not yet clamped.
struct PickerSettings {
    float share = 0.6F;
    float slant = 0.1F;
    float response = 0.25F;
};
PickerSettings picker_settings(const config::VideoSettings& video);

// One panel's place in pixels, y growing downward. The corners are the x of the parallelogram's
// edges on the top row (y = 0) and on the bottom row (y = height).
struct PanelGeometry {
    std::int32_t x = 0, y = 0, w = 0, h = 0;  // the column without the slant
    std::int32_t topLeft = 0, topRight = 0, bottomLeft = 0, bottomRight = 0;
    std::int32_t boundsX = 0, boundsY = 0, boundsW = 0, boundsH = 0;  // holds the parallelogram
    std::int32_t slantPixels = 0;
    bool operator==(const PanelGeometry&) const = default;
};

// A rectangle in pixels; size 0 when nothing is placed.
struct PaneBox {
    std::int32_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PaneBox&) const = default;
};

class PickerLayout {
public:
    PickerLayout() = default;
    PickerLayout(std::int32_t count, const PickerSettings& settings) { solve(count, settings); }

    // At most kMaxPickerPanels panels, panel 0 focused, widths at their targets, viewport 0 x 0.
    void solve(std::int32_t count, const PickerSettings& settings);
    // New targets with the share on the (clamped) index; the widths move there by animate.
    void select(std::int32_t index);
    // Negative sides are taken as 0.
    void setViewport(std::int32_t width, std::int32_t height);
    // One step of every width towards its target; true while some width is still moving.
    bool animate();
    // All zero for a panel that does not exist or an empty viewport.
    PanelGeometry geometry(std::int32_t index) const;
    // The bounds' width and height: the panel session's present size.
    std::pair<std::int32_t, std::int32_t> boundsSize(std::int32_t index) const;

    std::int32_t count() const { return count_; }
    float share() const { return share_; }
    float slant() const { return slant_; }
    float response() const { return response_; }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    const std::vector<float>& widths() const { return widths_; }
    const std::vector<float>& targets() const { return targets_; }

private:
    void target(std::int32_t focused);

    std::int32_t count_ = 0;
    float share_ = 0.0F;
    float slant_ = 0.0F;
    float response_ = 0.01F;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::vector<float> widths_;
    std::vector<float> targets_;
};

// Where a logo of lw x lh goes in the panel when the largest logo over all panels is mw x mh:
// every logo shares the one scale at which the largest fits below the top of the panel.
PaneBox place_panel_logo(const PanelGeometry& panel, std::int32_t lw, std::int32_t lh, std::int32_t mw,
                         std::int32_t mh);

}  // namespace psx::host
