#pragma once
// What every draw pass of the first title shares: projected vertex words read and written with
// their float companions, and the clip code a primitive is dropped by.

#include <cstdint>

#include "titles/orvik/render/guest_writer.hpp"
#include "titles/orvik/render/projected_vertex.hpp"
#include "titles/orvik/render/screen_bounds.hpp"

namespace orvik1 {

// Every title's passes copy projected vertices the same way.
using orvik::ProjectedVertex;
using orvik::readProjectedVertex;
using orvik::writeVertex;

// The projected word shifted up by 5 with the bits for beyond top (0), bottom (1), left (2) and
// right (3) below it; the game's arithmetic, wrapping as its registers do.
constexpr std::uint32_t clipCode(std::uint32_t word, const orvik::ScreenBounds& bounds) {
    return word << 5 | orvik::screenEdges(word, bounds);
}

// Whether the primitive of these code words lies wholly beyond one edge.
constexpr bool clippedAway(std::uint32_t andOfCodes) { return (andOfCodes & 0xF) != 0; }

}  // namespace orvik1
