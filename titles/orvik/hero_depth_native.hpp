#pragma once
// The later titles' hero draw runs with the GTE's projected depth scaled to the hero's depth slot,
// so that the host depth of its primitives sorts it among the scene's bins.

#include "titles/orvik/draw_records.hpp"

namespace psx {
class Core;
}

namespace orvik {

void orvikDepthNative(psx::Core& core, const HeroDepthRecord& record);

}  // namespace orvik
