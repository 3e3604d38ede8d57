#pragma once
// One glyph of a title's bitmap font rendered as a distance field from a host font, four field
// texels per cell texel, its outline stretched over the part of the cell the game's bitmap
// inks. The distance goes into R, G and B alike (a median of the three gives it back); a glyph
// the game shadows carries the field of its outline moved by the shadow's offset in A.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using FT_Face = struct FT_FaceRec_*;

namespace psx::present {

inline constexpr std::uint32_t kFieldScale = 4;

// What decides whether a rendered field is still the right one for a cell.
struct GlyphFieldKey {
    std::uint32_t codePoint = 0;
    std::uint8_t variant = 0;
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // ink box, half-open, cell texels
    std::uint8_t shadowed = 0;
    bool operator==(const GlyphFieldKey&) const = default;
};

struct GlyphFieldRequest {
    std::uint64_t generation = 0;
    std::uint64_t slot = 0;
    std::uint64_t glyph = 0;
    GlyphFieldKey key;
    std::string fontFile;
    double weight = 0;
    std::uint8_t placement = 0;
    std::int32_t shadowDx = 0, shadowDy = 0;
    std::uint32_t cellX = 0, cellY = 0, cellW = 0, cellH = 0;
};

// (4·cellW) × (4·cellH) RGBA texels, rows from the top; nothing when the font has no outline
// for the code point. The face must come from a library made by openFieldLibrary.
std::optional<std::vector<std::uint8_t>> renderGlyphField(FT_Face face, const GlyphFieldRequest& request);

}  // namespace psx::present
