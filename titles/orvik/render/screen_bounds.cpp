/*
 * Derives the clip edges and aspect ratio from the session's projection latch, falling back to the
 * narrow screen.
 */
#include "titles/orvik/render/screen_bounds.hpp"

#include "titles/runtime/widescreen_projection.hpp"

namespace orvik {

ScreenRatio screenAspect(psx::Core& core) {
    const psx::game::ProjectionLatch& p = psx::game::projectionOf(core);
    if (psx::game::widescreenActive(core) && p.projectionWidth > 0 && p.projectionWidth < p.widenedProjectionWidth)
        return {4 * std::int64_t{p.projectionWidth}, 3 * std::int64_t{p.widenedProjectionWidth}};
    return {};
}

ScreenBounds screenBounds(psx::Core& core, const Viewport& viewport) {
    const psx::game::ProjectionLatch& p = psx::game::projectionOf(core);
    // An inset of 50 turns 0..320 into -50..370.
    const std::int32_t e = psx::game::widescreenActive(core) && p.projectionInset > 0 ? p.projectionInset : 0;
    return {.left = -e, .right = viewport.right + e, .top = viewport.top, .bottom = viewport.bottom};
}

}  // namespace orvik
