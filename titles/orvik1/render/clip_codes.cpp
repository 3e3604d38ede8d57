#include "titles/orvik1/render/clip_codes.hpp"

namespace orvik1::terrain {

namespace {

std::int32_t wordDifference(std::uint32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(a - static_cast<std::uint32_t>(b));
}

std::int16_t halfDifference(std::uint32_t a, std::int32_t b) {
    return static_cast<std::int16_t>(a - static_cast<std::uint32_t>(b));
}

}  // namespace

std::uint8_t clipCode(std::uint32_t screenWord, const orvik::ScreenBounds& bounds) {
    std::uint8_t code = 0;
    if (wordDifference(screenWord, bounds.top) <= 0) code |= kClipTop;
    if (wordDifference(screenWord, bounds.bottom) >= 0) code |= kClipBottom;
    if (halfDifference(screenWord, bounds.left) <= 0) code |= kClipLeft;
    if (halfDifference(screenWord, bounds.right) >= 0) code |= kClipRight;
    return code;
}

void markClipCodes(const orvik::GuestWriter& writer, const orvik::ScreenBounds& bounds, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t entry = kVertexEntries + kVertexEntrySize * i;
        writer.write8(entry + kClipByte, clipCode(writer.readWord(entry), bounds));
    }
}

}  // namespace orvik1::terrain
