#pragma once
// The first title's terrain marks each projected vertex of a polygon with the screen edges it
// lies on or beyond, so that polygon linking can drop the ones wholly off screen.

#include <cstdint>

#include "titles/orvik/render/guest_writer.hpp"
#include "titles/orvik/render/screen_bounds.hpp"

namespace orvik1::terrain {

// The scratchpad entries of the projected vertices: 16 bytes each, the screen word first and
// the clip byte last.
inline constexpr std::uint32_t kVertexEntries = 0x1F800000;
inline constexpr std::uint32_t kVertexEntrySize = 16;
inline constexpr std::uint32_t kClipByte = 15;

enum ClipCode : std::uint8_t { kClipTop = 1, kClipBottom = 2, kClipLeft = 4, kClipRight = 8 };

// The code of one screen word (y in the upper, x in the lower halfword). Top and bottom are
// compared with the whole word and left and right with the 16-bit x difference, as the game does.
std::uint8_t clipCode(std::uint32_t screenWord, const orvik::ScreenBounds& bounds);

// Writes the clip byte of the first `count` vertex entries from the screen word of each.
void markClipCodes(const orvik::GuestWriter& writer, const orvik::ScreenBounds& bounds, std::uint32_t count);

}  // namespace orvik1::terrain
