#pragma once
// The part of the overlay's button prompt style that the outline atlas reads: which prompt-font
// character and which face colour stand for a pad button on the device the player last used.

#include <cstdint>

namespace psx::present {

inline constexpr std::uint8_t kPromptKindPlaystation = 2;

class PromptGlyphStyle {
public:
    virtual ~PromptGlyphStyle() = default;
    virtual std::uint8_t kind() const = 0;
    // A code point of the prompt font, 0 for none.
    virtual std::uint32_t glyphOf(std::uint16_t padBit) const = 0;
    // 0x01000000 | R | G << 8 | B << 16 for a coloured face button, else 0.
    virtual std::uint32_t colourOf(std::uint16_t padBit) const = 0;
};

// Without the overlay's prompts a button cell has no glyph to draw and keeps its bitmap.
class NoPromptGlyphs final : public PromptGlyphStyle {
public:
    std::uint8_t kind() const override { return 0; }
    std::uint32_t glyphOf(std::uint16_t) const override { return 0; }
    std::uint32_t colourOf(std::uint16_t) const override { return 0; }
};

}  // namespace psx::present
