/*
 * Works out how far a picture is widened, or which crop fraction replaces the widening, and
 * answers later questions from the stored result. updateProjection gathers the render path,
 * selector, sizes and settings, has computeProjection turn them into a latch without touching the
 * machine, and stores that latch in the title machine. Width, inset and crop questions asked of a
 * Core then read it through projectionOf, so they describe the last updated picture and depend on
 * the update having run. The overloads taking a latch do the actual work and need no machine.
 */
#include "titles/runtime/widescreen_projection.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "config/render_path.hpp"
#include "config/video_settings.hpp"
#include "gpu/record/frame_record.hpp"
#include "host/window/window_holder.hpp"
#include "machine/core.hpp"
#include "support/log.hpp"
#include "titles/runtime/crop_ui_layers.hpp"
#include "titles/runtime/game_runtime.hpp"
#include "titles/runtime/guest_widescreen_projection.hpp"
#include "titles/runtime/title_machine.hpp"

namespace psx::game {

namespace {

// The share of the output width that a 4:3 picture fills: 3/4 inside 16:9, 4/7 inside 21:9. For
// selector 3 a 1920 by 1080 sink gives 4320 / 5760 = 0.75, again 3/4. A sink at 4:3 or narrower
// gives 1 or more, which becomes 0/0, no crop.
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

// The wanted width is kept as the fraction u / v in 64 bits, so the products do not overflow and
// nothing is rounded early. Width 320 with selector 1 gives 1280 / 3, rounded up to 427 and then
// to the even 428; selector 2 gives exactly 560.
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
    // Compares u / v with the width without dividing. A sink narrower than 4:3 would ask for less
    // than the native width; the picture is never shrunk for it.
    if (u <= std::int64_t{width} * v) return width;
    std::int64_t widened = (u + v - 1) / v;
    widened += widened & 1;
    if (widened > kWidescreenWidthCap) widened = kWidescreenWidthCap & ~1;
    return static_cast<std::int32_t>(widened);
}

bool devicePath(const Core& core) { return core.renderPath == static_cast<std::uint8_t>(config::RenderPath::Device); }

GuestWidescreenProjection* titleProjection(const Core& core) {
    return core.runtime != nullptr ? core.runtime->widescreenProjection() : nullptr;
}

const CropUiLayers* titleLayers(Core& core) { return core.runtime != nullptr ? core.runtime->cropUiLayers(core) : nullptr; }

}  // namespace

SmallFraction nearestSmallFraction(double x) {
    // Written as a negation so that NaN, which fails both comparisons, is turned away too.
    if (!(x > 0.0 && x < 1.0)) return {};
    SmallFraction best;
    double bestDistance = 0;
    for (std::int32_t d = 2; d <= 8; ++d) {
        const auto n = static_cast<std::int32_t>(std::round(x * d));  // half away from zero
        // Rounding can reach 0 or the whole: 0.9 in halves rounds to 2/2, which is no proper
        // fraction. For an x such as 0.99 every denominator is skipped and the result stays 0/0.
        if (n < 1 || n >= d) continue;
        const double distance = std::abs(x - static_cast<double>(n) / d);
        // The margin keeps the lowest terms when equal fractions differ by rounding noise: 0.5
        // stays 1/2 and is not replaced by 2/4 or 4/8.
        if (best.denominator == 0 || distance < bestDistance - 1e-12) {
            best = {n, d};
            bestDistance = distance;
        }
    }
    return best;
}

// For 320 by 240 with selector 1 and no crop, the widened widths are 428, the insets 54, the extra
// width 108 and the last projection column 427, while the centre stays at 160 in native
// coordinates. With crop the widths stay 320, the insets are 0 and the fraction is 3/4.
ProjectionLatch computeProjection(const ProjectionInputs& in) {
    const std::uint8_t selector = in.devicePath ? 0 : in.selector;
    const SmallFraction crop = cropRatio(in, selector);
    // Cropping and widening exclude each other. When a crop was asked for but came out as 0/0, the
    // selector still goes to widen.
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

// Shares the total widening between the sides, passing on what one side's limit refuses. With
// inset 54 the total is 108; limits of 20 left and 108 right give 20 and 88. The first two results
// add up to the total even when the limits do not allow it; the drawable pair stays within the
// limits.
std::array<std::int32_t, 4> widescreenInsets(const ProjectionLatch& latch, std::array<std::int32_t, 4> limits) {
    if (!latch.widened()) return {};
    const std::int32_t inset = std::max(latch.displayInset, 0);
    const std::int32_t total = 2 * inset;
    const std::int32_t limitLeft = std::clamp(limits[0], 0, total);
    const std::int32_t limitRight = std::clamp(limits[1], 0, total);
    const std::int32_t firstLeft = std::min(inset, limitLeft);
    const std::int32_t right = std::min(total - firstLeft, limitRight);
    // The left side is worked out again because a tight right limit frees width for it: inset 54
    // with limits 108 and 30 gives right 30 and then left 78, not 54.
    const std::int32_t left = std::min(total - right, limitLeft);
    const std::int32_t rest = total - left - right;
    const auto drawable = [](std::int32_t side, std::int32_t limit) { return limit < 0 ? 0 : std::min(side, limit); };
    // What neither side may take is split between both, an odd column going right. Limits 20 and
    // 30 of 108 leave 58, so the insets are 49 and 59, but the drawable ones are at most 20 and
    // 30.
    return {left + rest / 2, right + rest - rest / 2, drawable(left, limits[2]), drawable(right, limits[3])};
}

bool isCroppedUiPacket(const ProjectionLatch& latch, const CropUiLayers* layers, std::uint32_t packetAddress) {
    if (packetAddress == 0 || layers == nullptr || !latch.cropWindowValid()) return false;
    return layers->contains(packetAddress);
}

// With a valid crop window and null layers every primitive's mark is cleared; without a valid
// window the old marks stay.
void markUiPackets(const ProjectionLatch& latch, const CropUiLayers* layers, std::span<gpu::RecordEntry> entries) {
    if (!latch.cropWindowValid()) return;
    for (gpu::RecordEntry& entry : entries)
        if (gpu::RecordPrimitive* primitive = entry.primitive())
            primitive->uiLayer = isCroppedUiPacket(latch, layers, primitive->nodeAddress);
}

// The result refers to the machine's own latch, so copy it where the values must outlive the next
// update.
const ProjectionLatch& projectionOf(Core& core) {
    static const ProjectionLatch kNarrow{};
    TitleMachine* machine = TitleMachine::of(core);
    return machine != nullptr ? machine->projectionLatch() : kNarrow;
}

ProjectionLatch updateProjection(Core& core, std::uint64_t displayedSize, const host::WindowSize& sink) {
    TitleMachine* machine = TitleMachine::of(core);
    GuestWidescreenProjection* projection = titleProjection(core);
    ProjectionInputs in{.devicePath = devicePath(core),
                        .width = static_cast<std::int32_t>(displayedSize),
                        .height = static_cast<std::int32_t>(displayedSize >> 32),
                        .sinkWidth = sink.width,
                        .sinkHeight = sink.height};
    // Without a title projection the selector stays 0, and then neither widening nor crop takes
    // effect, whatever the settings say.
    if (projection != nullptr && !in.devicePath) in.selector = projection->aspectSelector(core);
    if (machine != nullptr) {
        const config::VideoSettings& video = machine->videoSettings();
        in.crop = video.widescreen == 1 && video.widescreenCrop;
    }
    const ProjectionLatch latch = computeProjection(in);
    // A Core without a machine still gets its computed latch back, but projectionOf goes on
    // answering with the zero one.
    if (machine != nullptr) machine->projectionLatch() = latch;
    return latch;
}

std::uint64_t guestDisplaySize(Core& core) {
    std::int32_t width = 0, height = 0;
    if (const GpuPort* gpu = core.gpu()) {
        const DisplayInfo display = gpu->displayInfo();
        width = static_cast<std::int32_t>(display.width);
        height = static_cast<std::int32_t>(display.height);
    }
    // Each dimension falls back on its own. The packing is the one updateProjection unpacks: 320
    // by 240 becomes 0x000000F000000140.
    const auto w = static_cast<std::uint32_t>(width > 0 ? width : 320);
    const auto h = static_cast<std::uint32_t>(height > 0 ? height : 240);
    return std::uint64_t{h} << 32 | w;
}

// The render path is asked afresh, since the latch may date from a picture made before the path
// changed.
bool widescreenActive(Core& core) { return !devicePath(core) && projectionOf(core).widened(); }

// A Core without a machine gets 0 here, not its native width.
std::int32_t widescreenWidth(Core& core) { return projectionOf(core).widenedDisplayWidth; }

std::array<std::int32_t, 4> widescreenInsets(Core& core) {
    GuestWidescreenProjection* projection = titleProjection(core);
    // The fallback limits exceed any total the width cap allows, so both sides get the same inset.
    const std::array<std::int32_t, 4> limits = projection != nullptr
                                                   ? projection->insetLimits(core)
                                                   : std::array{kNoInsetLimit, kNoInsetLimit, kNoInsetLimit, kNoInsetLimit};
    return widescreenInsets(projectionOf(core), limits);
}

bool isCroppedUiPacket(Core& core, std::uint32_t packetAddress) {
    return isCroppedUiPacket(projectionOf(core), titleLayers(core), packetAddress);
}

void markUiPackets(Core& core, std::span<gpu::RecordEntry> entries) {
    const ProjectionLatch& latch = projectionOf(core);
    // The window is checked first so that the title is not asked for its layers when nothing would
    // be marked.
    if (latch.cropWindowValid()) markUiPackets(latch, titleLayers(core), entries);
}

}  // namespace psx::game
