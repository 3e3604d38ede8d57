#pragma once
// What the record shaders read of the overlay's glyph-outline atlas: its two images and where
// each font's texture lies in VRAM texture space.

#include <array>
#include <cstdint>
#include <span>

namespace psx::present {

struct OutlineFontPlace {
    std::int32_t x = 0, y = 0;           // texels of the font's area in VRAM texture space
    std::int32_t width = 0, height = 0;  // its size in texels
    std::int32_t rowOffset = 0;          // its first row in the index image
};

struct OutlineAtlasView {
    std::uint64_t generation = 0;  // changes whenever the images change
    // RGBA8 images, row-major. The index image holds two texels per glyph texel, so its texture
    // is twice indexWidth wide.
    std::span<const std::uint8_t> fields;
    std::uint32_t fieldsWidth = 0, fieldsHeight = 0;
    std::span<const std::uint8_t> indices;
    std::uint32_t indexWidth = 0, indexHeight = 0;
    std::int32_t fieldScale = 0;  // 0 turns the outlines off
    std::array<OutlineFontPlace, 4> fonts{};
    // The pad buttons the fonts' button cells show, in the order the index image's button
    // places 1 to 4 name them; 0 for an unused place.
    std::array<std::uint16_t, 4> buttons{};
};

}  // namespace psx::present
