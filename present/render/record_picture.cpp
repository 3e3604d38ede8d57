/*
 * Converts the record path's 15-bit picture to 24-bit RGB on the CPU: recordPictureRgb sizes the
 * image from the presented rectangle times the scale, zero-fills it, then passes each channel of
 * the drawn columns through the fade helper.
 */
#include "present/render/record_picture.hpp"

#include <algorithm>

namespace psx::present {

namespace {

std::uint8_t faded(std::uint32_t five, std::int32_t mode, std::int32_t amount) {
    // Repeating the top three bits below the five spans the whole byte range: 31 gives 248 | 7 =
    // 255 and 16 gives 128 | 4 = 132.
    const std::int32_t c = static_cast<std::int32_t>((five << 3) | (five >> 2));
    if (mode == 2) return static_cast<std::uint8_t>(std::max(c - amount, 0));
    if (mode == 1) return static_cast<std::uint8_t>(std::min(c + amount, 255));
    return static_cast<std::uint8_t>(c);
}

}  // namespace

RgbPicture recordPictureRgb(std::span<const std::uint16_t> texels, const PresentSource& source,
                            const std::array<std::int32_t, 4>& fade) {
    const std::int32_t s = std::max(source.scale, 1);
    RgbPicture picture;
    picture.width = (source.presented.x1 - source.presented.x0) * s;
    picture.height = (source.presented.y1 - source.presented.y0) * s;
    if (picture.width <= 0 || picture.height <= 0) return {};
    picture.rgb.assign(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3, 0);
    // Columns count from the presented left edge: drawn 8 to 312 within presented 0 to 320 at
    // scale 2 fills columns 16 to 623.
    const std::int32_t first = std::max((source.drawn.x0 - source.presented.x0) * s, 0);
    const std::int32_t end = std::min((source.drawn.x1 - source.presented.x0) * s, picture.width);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        for (std::int32_t x = first; x < end; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                                   static_cast<std::size_t>(x);
            if (at >= texels.size()) continue;
            const std::uint16_t pixel = texels[at];
            std::uint8_t* out = picture.rgb.data() + at * 3;
            for (int component = 0; component < 3; ++component)
                out[component] = faded((pixel >> (5 * component)) & 0x1F, fade[0], fade[1 + component]);
        }
    }
    return picture;
}

}  // namespace psx::present
