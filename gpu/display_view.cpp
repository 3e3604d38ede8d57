/*
 * Decodes the display registers into a DisplayInfo and turns VRAM rectangles into 8-bit RGB.
 * captureRgb settles the picture size and picks each wrapped row, then hands it to one of two row
 * readers, which wrap the columns themselves.
 */
#include "gpu/display_view.hpp"

#include <algorithm>

namespace psx::gpu {

namespace {

constexpr std::uint32_t kDisplayWidths[4] = {256, 320, 512, 640};
constexpr std::uint32_t kWideDisplayWidth = 368;

// Repeats the top three of the five bits at the bottom, so the full range is reached: 31 gives 248
// | 7 = 255, and 0 stays 0.
std::uint8_t expandChannel(std::uint32_t c) { return static_cast<std::uint8_t>((c << 3) | (c >> 2)); }

void capture15BitRow(const std::uint16_t* row, std::uint32_t x, std::int32_t w, std::uint8_t* out) {
    for (std::int32_t j = 0; j < w; ++j) {
        const std::uint16_t pixel = row[(x + static_cast<std::uint32_t>(j)) & 0x3FF];
        *out++ = expandChannel(pixel & 0x1F);
        *out++ = expandChannel((pixel >> 5) & 0x1F);
        *out++ = expandChannel((pixel >> 10) & 0x1F);
    }
}

void capture24BitRow(const std::uint16_t* row, std::uint32_t x, std::int32_t w, std::uint8_t* out) {
    const std::uint32_t byteCount = 3 * static_cast<std::uint32_t>(w);
    // Each halfword gives two bytes, low byte first. A row of 2 pixels takes 6 bytes from 3
    // halfwords, so a pixel may begin in the middle of a halfword.
    for (std::uint32_t b = 0; b < byteCount; ++b) {
        const std::uint16_t halfword = row[(x + b / 2) & 0x3FF];
        *out++ = static_cast<std::uint8_t>((b & 1) != 0 ? halfword >> 8 : halfword);
    }
}

}  // namespace

DisplayInfo displayInfoOf(const GpuState& s) {
    const bool pal = (s.DisplayMode & 0x08) != 0;
    const bool doubled = (s.DisplayMode & 0x24) == 0x24;
    const std::uint32_t scale = doubled ? 2 : 1;
    DisplayInfo info;
    info.x = s.DisplayFB_XStart;
    info.y = s.DisplayFB_YStart;
    // Bit 0x40 overrides the two low width bits.
    info.width = (s.DisplayMode & 0x40) != 0 ? kWideDisplayWidth : kDisplayWidths[s.DisplayMode & 3];
    // An end at or above the start gives height 0; the unsigned subtraction would otherwise wrap.
    info.height = (s.VertEnd > s.VertStart ? s.VertEnd - s.VertStart : 0) * scale;
    info.fullHeight = (pal ? 288 : 240) * scale;
    // Signed, as the picture may start above the standard's first line: a start of 16 gives 0, but
    // -4 with PAL.
    info.verticalOffset = (static_cast<std::int32_t>(s.VertStart) - (pal ? 20 : 16)) * (doubled ? 2 : 1);
    info.colour24 = (s.DisplayMode & 0x10) != 0;
    info.pal = pal;
    info.enabled = s.DisplayOff == 0;
    return info;
}

RgbImage captureRgb(const GpuState& s, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                    bool rgb24) {
    RgbImage image;
    if (w <= 0 || h <= 0) return image;
    image.width = std::min(w, kVramWidth);
    image.height = std::min(h, kVramHeight);
    image.bytes.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3);
    // The unsigned cast lets negative positions wrap: x = -1 becomes column 1023.
    const std::uint32_t column = static_cast<std::uint32_t>(x) & 0x3FF;
    for (std::int32_t i = 0; i < image.height; ++i) {
        const std::uint32_t rowIndex = (static_cast<std::uint32_t>(y) + static_cast<std::uint32_t>(i)) & 0x1FF;
        const std::uint16_t* row = s.GPURAM[rowIndex];
        std::uint8_t* out = image.bytes.data() + static_cast<std::size_t>(i) * image.width * 3;
        if (rgb24) {
            capture24BitRow(row, column, image.width, out);
        } else {
            capture15BitRow(row, column, image.width, out);
        }
    }
    return image;
}

}  // namespace psx::gpu
