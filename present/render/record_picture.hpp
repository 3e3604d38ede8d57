#pragma once
// The record path's presented picture as an RGB image: the drawn columns converted from the
// 15-bit console pixels with the present's fade, the columns beside them black.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "present/render/present_source.hpp"

namespace psx::present {

struct RgbPicture {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // row-major, three bytes a pixel
};

// texels: the source's presented rectangle at its scale, row by row. fade: mode (1 brighten,
// 2 darken, other none), then the red, green and blue amounts.
RgbPicture recordPictureRgb(std::span<const std::uint16_t> texels, const PresentSource& source,
                            const std::array<std::int32_t, 4>& fade);

}  // namespace psx::present
