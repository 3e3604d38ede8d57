/*
 * Keeps panel widths as fractions of the viewport: select() sets the targets, animate() moves the
 * widths towards them, and geometry() turns the running sum of widths into pixel edges. solve()
 * resets the viewport to 0 x 0, so setViewport() must follow it before geometry() returns anything
 * but zeros. place_panel_logo() takes such a geometry and fits a logo between its slanted edges.
 */
#include "app/picker/picker_layout.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "config/video_settings.hpp"

namespace psx::host {

namespace {

// How near a width must come to its target before it snaps there.
constexpr float kSnap = 0.0005F;
// The logo row, as a fraction of the panel's height from the top.
constexpr double kLogoRow = 0.2;
// Each round halves the interval 0 to 1, so 24 rounds leave an error below one ten-millionth.
constexpr int kBisectionRounds = 24;

// The parallelogram's edges at a row of a panel Hb pixels high.
struct PanelEdges {
    const PanelGeometry& panel;
    double leftAt(double row) const { return lerp(panel.topLeft, panel.bottomLeft, row); }
    double rightAt(double row) const { return lerp(panel.topRight, panel.bottomRight, row); }
    // The narrower of the rows' spans and where it starts.
    std::pair<double, double> span(double top, double bottom) const {
        // The edges are straight, so the tightest place of a box is at its top or bottom row and
        // the rows between need no check.
        const double left = std::max(leftAt(top), leftAt(bottom));
        return {left, std::min(rightAt(top), rightAt(bottom)) - left};
    }

private:
    double lerp(std::int32_t top, std::int32_t bottom, double row) const {
        return top + (bottom - top) * row / panel.boundsH;
    }
};

}  // namespace

PickerSettings picker_settings(const config::VideoSettings& video) {
    return {.share = video.picker_selected_share,
            .slant = video.picker_slant,
            .response = video.picker_width_response};
}

void PickerLayout::solve(std::int32_t count, const PickerSettings& settings) {
    count_ = std::clamp(count, 0, kMaxPickerPanels);
    share_ = std::clamp(settings.share, 0.0F, 1.0F);
    slant_ = settings.slant;
    // The lower bound keeps animate() progressing; with a response of 0 a gap would never close
    // and it would report movement forever.
    response_ = std::clamp(settings.response, 0.01F, 1.0F);
    width_ = 0;
    height_ = 0;
    target(0);
    widths_ = targets_;
}

void PickerLayout::target(std::int32_t focused) {
    targets_.assign(static_cast<std::size_t>(count_), 0.0F);
    // A lone panel takes the whole width whatever the share, and returning before the division
    // below avoids dividing by zero. With three panels and a share of 0.6, the other two get 0.2
    // each.
    if (count_ == 1) targets_[0] = 1.0F;
    if (count_ < 2) return;
    std::ranges::fill(targets_, (1.0F - share_) / static_cast<float>(count_ - 1));
    targets_[static_cast<std::size_t>(focused)] = share_;
}

void PickerLayout::select(std::int32_t index) {
    if (count_ == 0) return;
    target(std::clamp(index, 0, count_ - 1));
}

void PickerLayout::setViewport(std::int32_t width, std::int32_t height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
}

bool PickerLayout::animate() {
    bool moving = false;
    for (std::size_t i = 0; i < widths_.size(); ++i) {
        const float gap = targets_[i] - widths_[i];
        // Each step covers a fraction of the remaining gap, so without the snap the width would
        // only creep closer. From 0.2 to 0.6 at a response of 0.25 it goes 0.3, 0.375 and so on.
        if (std::fabs(gap) <= kSnap) {
            widths_[i] = targets_[i];
        } else {
            widths_[i] += gap * response_;
            moving = true;
        }
    }
    return moving;
}

PanelGeometry PickerLayout::geometry(std::int32_t index) const {
    if (index < 0 || index >= count_ || width_ <= 0 || height_ <= 0) return {};
    const auto i = static_cast<std::size_t>(index);
    const bool last = index == count_ - 1;
    const auto w = static_cast<float>(width_);
    const float before = std::accumulate(widths_.begin(), widths_.begin() + index, 0.0F);
    const auto left = static_cast<std::int32_t>(std::lroundf(w * before));
    // A panel's right edge comes from the same sum as its neighbour's left edge, so rounding opens
    // no gap between them. The last panel ends at the viewport's width, which absorbs any error in
    // the sum.
    const std::int32_t right = last ? width_ : static_cast<std::int32_t>(std::lroundf(w * (before + widths_[i])));

    PanelGeometry g;
    g.x = left;
    g.w = std::max(right - left, 0);
    g.h = height_;
    g.slantPixels = static_cast<std::int32_t>(std::lroundf(w * slant_));
    // The slant is split around the column's edge, with the odd pixel going to the top: 5 slant
    // pixels give half = 3, so the edge runs from 3 left of the column to 2 right of it.
    const std::int32_t half = (g.slantPixels + 1) / 2;
    if (index != 0) {
        g.topLeft = left - half;
        g.bottomLeft = left + g.slantPixels - half;
    }
    g.topRight = last ? width_ : right - half;
    g.bottomRight = last ? width_ : right + g.slantPixels - half;
    g.boundsX = std::min(g.topLeft, g.bottomLeft);
    const std::int32_t boundsRight = last ? g.topRight : std::max(g.topRight, g.bottomRight);
    g.boundsW = std::max(boundsRight - g.boundsX, 0);
    g.boundsH = height_;
    return g;
}

std::pair<std::int32_t, std::int32_t> PickerLayout::boundsSize(std::int32_t index) const {
    const PanelGeometry g = geometry(index);
    return {g.boundsW, g.boundsH};
}

PaneBox place_panel_logo(const PanelGeometry& panel, std::int32_t lw, std::int32_t lh, std::int32_t mw,
                         std::int32_t mh) {
    const PaneBox none{.x = panel.boundsX, .y = panel.boundsY, .w = 0, .h = 0};
    if (lw <= 0 || lh <= 0 || mw <= 0 || mh <= 0 || panel.boundsH <= 0) return none;
    const PanelEdges edges{panel};
    const double row = kLogoRow * panel.boundsH;
    // A box of the given size centred on the logo row, or nothing when it does not fit.
    const auto fit = [&](double width, double height) -> std::optional<PaneBox> {
        const double top = row - height / 2;
        if (top < 0) return std::nullopt;
        const auto [left, span] = edges.span(top, top + height);
        if (width > span) return std::nullopt;
        // Rounding x up keeps the box from starting left of the slanted edge.
        return PaneBox{.x = static_cast<std::int32_t>(std::ceil(left + (span - width) / 2)),
                       .y = static_cast<std::int32_t>(std::lround(top)),
                       .w = static_cast<std::int32_t>(std::lround(width)),
                       .h = static_cast<std::int32_t>(std::lround(height))};
    };
    const auto fitsAt = [&](double scale) { return fit(mw * scale, mh * scale).has_value(); };

    double scale = 0;
    // Whole scales are tried first, from the largest the bounds' width allows: bounds of 640 and a
    // largest logo 200 wide try 3, 2, then 1.
    for (std::int32_t s = panel.boundsW / mw; s >= 1 && scale == 0; --s) {
        if (fitsAt(s) && std::lround(static_cast<double>(mw) * s) > 0) scale = s;
    }
    // No whole scale fits, so the largest fraction is searched for. low only moves to a scale that
    // fitted, and stays 0 when none did.
    if (scale == 0) {
        double low = 0;
        double high = 1;
        for (int round = 0; round < kBisectionRounds; ++round) {
            const double middle = (low + high) / 2;
            (fitsAt(middle) ? low : high) = middle;
        }
        scale = low;
    }
    if (scale == 0) return none;
    return fit(lw * scale, lh * scale).value_or(none);
}

}  // namespace psx::host
