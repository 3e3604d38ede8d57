/*
 * Reads each projected vertex's screen word and stores its edge code in the same 16-byte entry, at
 * byte 15, leaving the screen word itself unchanged.
 */
#include "titles/orvik1/render/clip_codes.hpp"

namespace orvik1::terrain {

std::uint8_t clipCode(std::uint32_t screenWord, const orvik::ScreenBounds& bounds) {
    return static_cast<std::uint8_t>(orvik::screenEdges(screenWord, bounds));
}

void markClipCodes(const orvik::GuestWriter& writer, const orvik::ScreenBounds& bounds, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t entry = kVertexEntries + kVertexEntrySize * i;
        writer.write8(entry + kClipByte, clipCode(writer.readWord(entry), bounds));
    }
}

}  // namespace orvik1::terrain
