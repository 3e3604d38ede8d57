#pragma once
// The first title's terrain drawer: its terrain image drawn in the frame every title's drawer
// shares.

namespace psx {
class Core;
}

namespace orvik1 {

void terrainDrawerNative(psx::Core& core);

}  // namespace orvik1
