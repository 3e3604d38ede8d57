#pragma once
// What a title tells the outline font atlas about its bitmap text: per font, the VRAM page its
// glyph cells lie in, the cells with the character each one shows, and the host fonts that draw
// them; and which of a frame's packets its text code wrote.

#include <cstdint>
#include <span>

namespace psx::game {

inline constexpr std::uint8_t kVariantPrimary = 0;
inline constexpr std::uint8_t kVariantSecondary = 1;
inline constexpr std::uint8_t kVariantButton = 2;  // drawn from the prompt font

struct OutlineFontGlyph {
    std::uint16_t x = 0, y = 0;  // top-left texel of the cell in its page
    std::uint16_t w = 0, h = 0;
    std::uint32_t codePoint = 0;  // 0 for button cells
    std::uint8_t variant = kVariantPrimary;
    std::uint8_t reserved = 0;
    std::uint16_t button = 0;  // a pad button bit, or 0
    std::uint8_t keepUnderPlaystation = 0;
};

struct OutlineFont {
    std::uint32_t texX = 0;  // VRAM halfword column of the page
    std::int32_t texY = 0;   // VRAM line of the page
    std::uint32_t reserved = 0;
    std::uint32_t depth = 0;  // 0 4-bit, 1 8-bit, 2 15-bit texels
    const OutlineFontGlyph* glyphs = nullptr;
    std::uint64_t glyphCount = 0;
    const char* primaryFont = "";
    double weight = 0;  // the "wght" axis for the primary font; 0 keeps the font's default
    const char* secondaryFont = "";
    std::uint8_t placement = 0;
    const std::int32_t* shadowValues = nullptr;  // texel values that draw the drop shadow
    std::uint64_t shadowCount = 0;
    std::int32_t shadowDx = 0, shadowDy = 0;

    std::span<const OutlineFontGlyph> cells() const { return {glyphs, static_cast<std::size_t>(glyphCount)}; }
    std::span<const std::int32_t> shadows() const { return {shadowValues, static_cast<std::size_t>(shadowCount)}; }
};

// Answers 0x100 | font for a packet that the title's text code wrote for that font this frame.
class OutlineGlyphs {
public:
    virtual ~OutlineGlyphs() = default;
    virtual std::uint16_t classify(std::uint32_t packetAddress) const = 0;
};

inline constexpr std::uint16_t kOutlineText = 0x100;

}  // namespace psx::game
