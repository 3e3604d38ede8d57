#pragma once
// What every draw pass of the first title shares: projected vertex words read and written with
// their float companions, and the clip code a primitive is dropped by.

#include <cstdint>

#include "titles/orvik/render/guest_writer.hpp"
#include "titles/orvik/render/screen_bounds.hpp"
#include "titles/orvik/render/vertex_companion.hpp"

namespace orvik1 {

struct ProjectedVertex {
    std::uint32_t word = 0;  // x in bits 0..15, y in bits 16..31
    orvik::VertexCompanion companion;
};

// The companion the word's shadow still holds; without one, x and y from the word's 11-bit
// fields and the rest 0.
ProjectedVertex readProjectedVertex(const orvik::GuestWriter& writer, std::uint32_t address);

// The word, and its companion tagged with the running pass's entry.
inline void writeVertex(const orvik::GuestWriter& writer, std::uint32_t address, const ProjectedVertex& vertex) {
    writer.writeShadowed(address, vertex.word, vertex.companion);
}

// The projected word shifted up by 5 with the bits for beyond top (0), bottom (1), left (2) and
// right (3) below it; the game's arithmetic, wrapping as its registers do.
constexpr std::uint32_t clipCode(std::uint32_t word, const orvik::ScreenBounds& bounds) {
    const auto minus = [word](std::int32_t edge) { return word - static_cast<std::uint32_t>(edge); };
    std::uint32_t code = word << 5;
    if (static_cast<std::int32_t>(minus(bounds.top)) <= 0) code |= 1;
    if (static_cast<std::int32_t>(minus(bounds.bottom)) >= 0) code |= 2;
    if (static_cast<std::int16_t>(minus(bounds.left) & 0xFFFF) <= 0) code |= 4;
    if ((minus(bounds.right) & 0x8000) == 0) code |= 8;
    return code;
}

// Whether the primitive of these code words lies wholly beyond one edge.
constexpr bool clippedAway(std::uint32_t andOfCodes) { return (andOfCodes & 0xF) != 0; }

}  // namespace orvik1
