#pragma once
// The render scale of a running machine, read from its Game: the present sink's size, the
// title's widened width, the guest display width and the live internal-resolution setting.

#include "present/render_scale.hpp"

namespace psx {
class Core;
}  // namespace psx

namespace psx::present {

// What the machine's Game answers; a Core without a Game answers the defaults (the default
// sink, the native scale, the display its GPU reports).
RenderScaleInputs renderScaleInputs(Core& core);
RenderScale renderScale(Core& core);

}  // namespace psx::present
