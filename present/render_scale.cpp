#include "present/render_scale.hpp"

#include <algorithm>
#include <cmath>

namespace psx::present {

namespace {

// Automatic: as many multiples of 240 lines as the sink is tall, halves rounding up. Clamped
// in floating point so that no sink or setting can overflow the integer.
std::int32_t scaleOf(const RenderScaleInputs& inputs) {
    const double wanted = inputs.ires == 0 ? std::round(inputs.sinkHeight / static_cast<double>(kRenderScaleLines))
                                           : static_cast<double>(inputs.ires);
    if (wanted < 2.0) return 1;
    return static_cast<std::int32_t>(std::min(wanted, static_cast<double>(kMaxRenderScale)));
}

}  // namespace

RenderScale renderScale(const RenderScaleInputs& inputs) {
    RenderScale result;
    if (inputs.widescreenActive) {
        result.width = inputs.widescreenWidth;
    } else if (inputs.displayWidth != 0) {
        result.width = inputs.displayWidth;
    }
    result.scale = scaleOf(inputs);
    result.scaledWidth = result.width * result.scale;
    result.scaledHeight = result.scale * kRenderScaleLines;
    result.sinkWidth = inputs.sinkWidth;
    result.sinkHeight = inputs.sinkHeight;
    return result;
}

}  // namespace psx::present
