#pragma once
// The GTE colour operations of the native renderers: the far colour, depth-cueing one colour,
// and fading a list of colours towards the far colour.

#include <cstdint>

#include "titles/orvik/render/guest_writer.hpp"

namespace orvik {

// RFC, GFC, BFC from the three words at the address, already in GTE units.
void loadFarColourWords(const GuestWriter& writer, psx::Core& core, std::uint32_t address);

struct DepthCue {
    std::uint32_t farColour = 0;  // packed; its top byte reaches BFC unmasked
    std::uint32_t colour = 0;
    std::int32_t weight = 0;
};
// The colour depth-cued towards the far colour (DPCS); returns RGB2.
std::uint32_t depthCueColour(psx::Core& core, const DepthCue& cue);

// Fades the colours at list .. listEnd - 8 into successive words from out; the word at
// listEnd - 4 is read but not faded. A span shorter than two words fades nothing. Returns the
// word after the last one written.
std::uint32_t fadeColourList(const GuestWriter& writer, psx::Core& core, std::uint32_t list, std::uint32_t listEnd,
                             std::int32_t weight, std::uint32_t out);

struct FadeTarget {
    std::uint32_t farColour = 0;  // address of the three far-colour words
    std::uint32_t output = 0;     // where the faded colours go
};
std::uint32_t fadeColourListWith(const GuestWriter& writer, psx::Core& core, const FadeTarget& target,
                                 std::uint32_t list, std::uint32_t listEnd, std::int32_t weight);

}  // namespace orvik
