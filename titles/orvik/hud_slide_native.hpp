#pragma once
// The titles' letterbox routine stays guest code; in an in-between frame its bars move by the
// fraction of the way the slide word went, in the float companions of the bar packets' y words
// only, so the integer packets keep the game's letterbox.

#include <cstdint>
#include <optional>

#include "titles/orvik/draw_registration.hpp"

namespace psx {
class Core;
}

namespace orvik {

struct HudSlideRecord {
    NativeEntry native;
    std::uint32_t slideCell = 0;
    std::uint32_t cursorCell = 0;  // the packet cursor: the bars are written from its word on
    std::uint32_t top = 0;
    std::uint32_t bottom = 0;
    bool enabled = false;
};

// The in-between fraction of the frame being drawn: the t of the title's replay now running, none
// in a real frame.
std::optional<float> inBetweenFraction(psx::Core& core);

// False when the routine did not return.
bool hudSlideNative(psx::Core& core, const HudSlideRecord& record, std::optional<float> fraction);

}  // namespace orvik
