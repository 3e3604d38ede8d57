#pragma once
// The first title's text, digit and cursor builders stay guest code; around each call the
// draw-pass state names the call by its return address and its ordinal among the frame's calls
// from there, so that the HUD records it fills keep one identity from frame to frame. A builder
// called from inside another keeps the outer call's identity.

#include <cstdint>

namespace psx {
class Core;
}

namespace orvik1 {

void textBuilderNative(psx::Core& core, std::uint32_t routine);

}  // namespace orvik1
