/*
 * Walks a VRAM rectangle in native pixels, looks up each pixel's texel in the scaled picture and
 * counts the pairs whose 16-bit values differ, keeping position and values of the first.
 */
#include "present/render/record_report.hpp"

#include <algorithm>

namespace psx::present {

PixelComparison compareScaled(std::span<const std::uint16_t> texels, const VramRect& rect, std::int32_t scale,
                              std::span<const std::uint16_t> vram) {
    PixelComparison out;
    const std::int32_t s = std::max(scale, 1);
    const auto rowTexels = static_cast<std::size_t>(rect.x1 - rect.x0) * static_cast<std::size_t>(s);
    for (std::int32_t y = rect.y0; y < rect.y1; ++y) {
        for (std::int32_t x = rect.x0; x < rect.x1; ++x) {
            // At scale 4 a 320-pixel row holds 1280 texels, so pixel (2, 1) of the rectangle reads
            // texel 4 * 1280 + 8 = 5128.
            const std::size_t at = static_cast<std::size_t>((y - rect.y0) * s) * rowTexels +
                                   static_cast<std::size_t>((x - rect.x0) * s);
            // Texels past the end count as 0, so an empty picture mismatches wherever VRAM is not
            // 0.
            const std::uint16_t drawn = at < texels.size() ? texels[at] : 0;
            const std::uint16_t device = vram[(static_cast<std::size_t>(y) << 10) | static_cast<std::size_t>(x)];
            if (drawn == device) continue;
            if (out.mismatched++ == 0) {
                out.firstX = x;
                out.firstY = y;
                out.record = drawn;
                out.device = device;
            }
        }
    }
    return out;
}

}  // namespace psx::present
