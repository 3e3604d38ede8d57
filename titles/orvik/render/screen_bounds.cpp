#include "titles/orvik/render/screen_bounds.hpp"

#include "titles/orvik/session.hpp"

namespace orvik {

ScreenRatio screenAspect(psx::Core& core) {
    const WidescreenGeometry& g = Session::of(core).screen.widescreen;
    if (g.active() && g.projectionWidth > 0 && g.projectionWidth < g.widenedProjectionWidth)
        return {4 * std::int64_t{g.projectionWidth}, 3 * std::int64_t{g.widenedProjectionWidth}};
    return {};
}

ScreenBounds screenBounds(psx::Core& core, const Viewport& viewport) {
    const WidescreenGeometry& g = Session::of(core).screen.widescreen;
    const std::int32_t e = g.active() && g.projectionExtension > 0 ? g.projectionExtension : 0;
    return {.left = -e, .right = viewport.right + e, .top = viewport.top, .bottom = viewport.bottom};
}

}  // namespace orvik
