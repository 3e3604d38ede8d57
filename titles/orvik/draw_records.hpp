#pragma once
// The static records that name, per title, the guest addresses the small draw natives work on:
// the overlay list link and the text routines around it, and the hero's depth.

#include <cstdint>
#include <span>

#include "titles/orvik/draw_registration.hpp"

namespace orvik {

struct OverlayLinkRecord {
    NativeEntry native;
    std::uint32_t listCell = 0;                  // word: the address of the list's {tail, head} block
    std::span<const std::uint32_t> knownCallers;  // return addresses whose packets are no crop packets
    std::uint32_t cursorCell = 0;                // word: the packet cursor; 0 where no text routine uses it
};

struct HeroDepthRecord {
    NativeEntry native;
    std::uint32_t heroRecord = 0;
    std::span<const std::uint32_t> flatCallers;  // calls from here draw the hero without depth scaling
};

}  // namespace orvik
