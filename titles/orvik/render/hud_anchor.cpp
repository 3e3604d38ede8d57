/*
 * Works out how far a HUD element shifts when the picture is widened, logs each decision, and can
 * add the shift straight to a guest register.
 */
#include "titles/orvik/render/hud_anchor.hpp"

#include <array>
#include <string_view>

#include "machine/core.hpp"
#include "support/log.hpp"
#include "titles/runtime/widescreen_projection.hpp"

namespace orvik {

namespace {

std::string_view anchorName(std::uint8_t anchor) {
    constexpr std::array<std::string_view, 3> kNames{"left-edge", "centred", "right-edge"};
    return anchor < kNames.size() ? kNames[anchor] : "unknown";
}

}  // namespace

// With a displayInset of 40 the left edge gives -40 and the right edge 40. An anchor value outside
// the enum gives 0, like the centred one.
std::int32_t hudAnchorCorrection(psx::Core& core, const HudElementTag& element, std::uint8_t anchor) {
    const std::int32_t e = psx::game::widescreenActive(core) ? psx::game::projectionOf(core).displayInset : 0;
    const std::int32_t correction = anchor == kLeftEdge ? -e : anchor == kRightEdge ? e : 0;
    vantor::log::logf(vantor::log::kDebug, "uihud", "element={} index={} anchor={} correction={}",
                      std::string_view(element.name != nullptr ? element.name : ""), element.index, anchorName(anchor),
                      correction);
    return correction;
}

void applyHudAnchorCorrection(psx::Core& core, std::uint32_t r, const HudElementTag& element, std::uint8_t anchor) {
    const std::int32_t correction = hudAnchorCorrection(core, element, anchor);
    // The unsigned sum wraps, so -40 is added as 0xFFFFFFD8 and moves the element left. A register
    // number of 32 or more changes nothing, though the correction is still logged.
    if (r < 32) core.regs[r] += static_cast<std::uint32_t>(correction);
}

}  // namespace orvik
