#include "titles/runtime/widescreen_projection.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gpu/record/frame_record.hpp"
#include "support/log.hpp"
#include "titles/runtime/crop_ui_layers.hpp"

namespace psx::game {

namespace {

SmallFraction cropRatio(const ProjectionInputs& in, std::uint8_t selector) {
    if (!in.crop) return {};
    switch (selector) {
        case 1:
            return {3, 4};
        case 2:
            return {4, 7};
        case 3:
            if (in.sinkWidth <= 0 || in.sinkHeight <= 0) return {};
            return nearestSmallFraction(4.0 * in.sinkHeight / (3.0 * in.sinkWidth));
        default:
            return {};
    }
}

std::int32_t widen(std::int32_t width, std::uint8_t selector, const ProjectionInputs& in) {
    if (width <= 0 || selector == 0) return width;
    std::int64_t u = 0, v = 1;
    switch (selector) {
        case 1:
            u = 4LL * width, v = 3;
            break;
        case 2:
            u = 7LL * width, v = 4;
            break;
        default:
            if (in.sinkWidth <= 0 || in.sinkHeight <= 0) return width;
            u = 3LL * width * in.sinkWidth, v = 4LL * in.sinkHeight;
            break;
    }
    if (u <= std::int64_t{width} * v) return width;
    std::int64_t widened = (u + v - 1) / v;
    widened += widened & 1;
    if (widened > kWidescreenWidthCap) widened = kWidescreenWidthCap & ~1;
    return static_cast<std::int32_t>(widened);
}

}  // namespace

SmallFraction nearestSmallFraction(double x) {
    if (!(x > 0.0 && x < 1.0)) return {};
    SmallFraction best;
    double bestDistance = 0;
    for (std::int32_t d = 2; d <= 8; ++d) {
        const auto n = static_cast<std::int32_t>(std::round(x * d));  // half away from zero
        if (n < 1 || n >= d) continue;
        const double distance = std::abs(x - static_cast<double>(n) / d);
        if (best.denominator == 0 || distance < bestDistance - 1e-12) {
            best = {n, d};
            bestDistance = distance;
        }
    }
    return best;
}

ProjectionLatch computeProjection(const ProjectionInputs& in) {
    const std::uint8_t selector = in.devicePath ? 0 : in.selector;
    const SmallFraction crop = cropRatio(in, selector);
    const bool croppedInstead = crop.numerator > 0 && crop.numerator < crop.denominator;
    const std::uint8_t widening = croppedInstead ? 0 : selector;

    ProjectionLatch latch;
    latch.selector = selector;
    latch.displayWidth = latch.projectionWidth = latch.drawWidth = latch.drawWidthCopy = in.width;
    latch.displayHeight = latch.widenedDisplayHeight = in.height;
    latch.projectionHeight = latch.widenedProjectionHeight = in.height;
    latch.widenedDisplayWidth = widen(in.width, widening, in);
    latch.widenedProjectionWidth = widen(in.width, widening, in);
    latch.displayInset = (latch.widenedDisplayWidth - latch.displayWidth) / 2;
    latch.projectionInset = (latch.widenedProjectionWidth - latch.projectionWidth) / 2;
    latch.projectionCentre = latch.projectionWidth / 2;
    latch.lastProjectionColumn = latch.widenedProjectionWidth - 1;
    latch.displayExtra = latch.widenedDisplayWidth - latch.drawWidth;
    latch.lastDrawColumn = latch.drawWidth - 1;
    latch.cropNumerator = crop.numerator;
    latch.cropDenominator = crop.denominator;
    return latch;
}

std::uint8_t checkedAspectSelector(std::int32_t setting) {
    if (setting < 0 || setting > 3) {
        vantor::log::logf(vantor::log::kError, "wide", "invalid aspect selector {}", setting);
        std::abort();
    }
    return static_cast<std::uint8_t>(setting);
}

std::array<std::int32_t, 4> widescreenInsets(const ProjectionLatch& latch, std::array<std::int32_t, 4> limits) {
    if (!latch.widened()) return {};
    const std::int32_t inset = std::max(latch.displayInset, 0);
    const std::int32_t total = 2 * inset;
    const std::int32_t limitLeft = std::clamp(limits[0], 0, total);
    const std::int32_t limitRight = std::clamp(limits[1], 0, total);
    const std::int32_t firstLeft = std::min(inset, limitLeft);
    const std::int32_t right = std::min(total - firstLeft, limitRight);
    const std::int32_t left = std::min(total - right, limitLeft);
    const std::int32_t rest = total - left - right;
    const auto drawable = [](std::int32_t side, std::int32_t limit) { return limit < 0 ? 0 : std::min(side, limit); };
    return {left + rest / 2, right + rest - rest / 2, drawable(left, limits[2]), drawable(right, limits[3])};
}

bool isCroppedUiPacket(const ProjectionLatch& latch, const CropUiLayers* layers, std::uint32_t packetAddress) {
    if (packetAddress == 0 || layers == nullptr || !latch.cropWindowValid()) return false;
    return layers->contains(packetAddress);
}

void markUiPackets(const ProjectionLatch& latch, const CropUiLayers* layers, std::span<gpu::RecordEntry> entries) {
    if (!latch.cropWindowValid()) return;
    for (gpu::RecordEntry& entry : entries)
        if (gpu::RecordPrimitive* primitive = entry.primitive())
            primitive->uiLayer = isCroppedUiPacket(latch, layers, primitive->nodeAddress);
}

}  // namespace psx::game
