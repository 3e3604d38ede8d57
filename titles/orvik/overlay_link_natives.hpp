#pragma once
// The natives around the titles' overlay list: the routine that links one packet behind the
// list's tail, and the text routines whose packets go through it. Both tell the session's packet
// layers which packets are interface and which are glyphs.

#include <cstdint>

#include "titles/orvik/draw_records.hpp"

namespace psx {
class Core;
}

namespace orvik {

class GuestWriter;

// The packet becomes the tail of the list; the game's routine leaves v1 = the block, at = the
// old tail and, behind a tail, a0 = packet >> 16.
void overlayLinkNative(psx::Core& core, const OverlayLinkRecord& record);
// Runs the routine; the packets it linked go to the crop layer and to glyph layer 0.
void textRoutineNative(psx::Core& core, const OverlayLinkRecord& record, std::uint32_t routine);

}  // namespace orvik
