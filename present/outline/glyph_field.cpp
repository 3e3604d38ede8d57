/*
 * Renders one code point of a host font into the RGBA field of one cell. renderGlyphField loads
 * the outline in font units, has placeOutline choose its scale and position, transforms it in
 * place and lets FreeType rasterise the distances. sampleAt then copies them out, a second time at
 * the shadow offset for shadowed glyphs. Coordinates run y up from the cell's bottom until the
 * final write, which flips rows. The work happens in the face's single glyph slot, so one face
 * must not serve two calls at once.
 */
#include "present/outline/glyph_field.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>

namespace psx::present {
namespace {

// The outline's bounds in font units and where, in field pixels (y up from the cell's bottom),
// they are stretched to.
struct Placement {
    // Field pixels per font unit.
    double scaleX = 0, scaleY = 0;
    double left = 0, bottom = 0;
    double width = 0;
};

// Height is always stretched to the ink box. Placement 0 stretches the width to it as well; the
// other values pick a width nearer the font's own proportions, and 1 also centres the result on
// the ink box.
Placement placeOutline(FT_Face face, const FT_BBox& bounds, const GlyphFieldRequest& request, std::int32_t sdx) {
    const GlyphFieldKey& key = request.key;
    const double w = kFieldScale * request.cellW, h = kFieldScale * request.cellH;
    const double left0 = kFieldScale * key.x0, right0 = kFieldScale * key.x1;
    // The key counts rows from the top, so y1 becomes the bottom. With cellH 16, y0 2 and y1 14
    // the ink spans 8 to 56 in field pixels.
    const double bottom0 = kFieldScale * (static_cast<std::int32_t>(request.cellH) - key.y1);
    const double top0 = kFieldScale * (static_cast<std::int32_t>(request.cellH) - key.y0);
    const double spanX = static_cast<double>(bounds.xMax - bounds.xMin);
    const double spanY = static_cast<double>(bounds.yMax - bounds.yMin);
    const double sx = (right0 - left0) / spanX, sy = (top0 - bottom0) / spanY;
    Placement place{.scaleX = sx, .scaleY = sy, .left = left0, .bottom = bottom0, .width = right0 - left0};
    if (request.placement == 0) return place;
    // The scale at which the face's full ascender-to-descender height would fill the cell; a face
    // without a usable height falls back to the ink box's scale.
    const double m = face->ascender > face->descender ? h / (face->ascender - face->descender) : sx;
    // Keeps room for a shadow falling to the right, but never cuts into the ink box: w 64 and sdx
    // 4 give 60, unless right0 is already larger.
    const double maxRight = std::max(right0, std::min(w - sdx, w));
    // The natural scale m is raised to at least sx, then capped by sy and by the right limit. With
    // spanX 1000, sx 0.03, sy 0.05 and maxRight 60, m 0.04 is kept and gives width 40, while m
    // 0.06 drops to 0.05.
    place.scaleX = std::min(maxRight / spanX, std::min(std::max(m, sx), sy));
    place.width = spanX * place.scaleX;
    if (request.placement == 1) {
        const double centred = (left0 + right0 - place.width) / 2;
        // An ink box from 8 to 38 with width 40 centres at 3. A negative result moves to the
        // cell's left edge, and the right limit can pull the outline back left.
        place.left = centred < 0 ? 0 : std::min(centred, maxRight - place.width);
    }
    return place;
}

// bitmap_top is the y just above the first bitmap row, so with bitmap_top 20, y 19 reads row 0.
// Outside the bitmap the answer is 0, the value for far outside the outline.
std::uint8_t sampleAt(const FT_GlyphSlot slot, std::int32_t x, std::int32_t y) {
    const FT_Bitmap& bitmap = slot->bitmap;
    const std::int64_t column = static_cast<std::int64_t>(x) - slot->bitmap_left;
    const std::int64_t row = static_cast<std::int64_t>(slot->bitmap_top) - 1 - y;
    if (column < 0 || row < 0 || column >= bitmap.width || row >= bitmap.rows) return 0;
    return bitmap.buffer[row * bitmap.pitch + column];
}

}  // namespace

std::optional<std::vector<std::uint8_t>> renderGlyphField(FT_Face face, const GlyphFieldRequest& request) {
    const FT_UInt index = FT_Get_Char_Index(face, request.key.codePoint);
    // Index 0 is the font's missing-glyph box, which must not stand in for a character. Unscaled
    // loading keeps the points in font units, as placeOutline expects.
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) return std::nullopt;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_contours <= 0) return std::nullopt;
    FT_BBox bounds{};
    // Both spans are divisors in placeOutline, so a flat outline has to stop here.
    if (FT_Outline_Get_BBox(&slot->outline, &bounds) != 0 || bounds.xMax <= bounds.xMin || bounds.yMax <= bounds.yMin)
        return std::nullopt;

    const GlyphFieldKey& key = request.key;
    const std::int32_t w = static_cast<std::int32_t>(kFieldScale * request.cellW);
    const std::int32_t h = static_cast<std::int32_t>(kFieldScale * request.cellH);
    const std::int32_t sdx = key.shadowed ? static_cast<std::int32_t>(kFieldScale) * request.shadowDx : 0;
    // The game's offset counts down the screen and field y counts up, hence the sign: shadowDy 1
    // becomes -4.
    const std::int32_t sdy = key.shadowed ? -static_cast<std::int32_t>(kFieldScale) * request.shadowDy : 0;
    const std::int32_t left0 = static_cast<std::int32_t>(kFieldScale) * key.x0;
    const std::int32_t right0 = static_cast<std::int32_t>(kFieldScale) * key.x1;
    const std::int32_t bottom0 = static_cast<std::int32_t>(kFieldScale) * (static_cast<std::int32_t>(request.cellH) - key.y1);
    const std::int32_t top0 = static_cast<std::int32_t>(kFieldScale) * (static_cast<std::int32_t>(request.cellH) - key.y0);
    const Placement place = placeOutline(face, bounds, request, sdx);

    // The outline's extent grown by the shadow offset and a margin past the field's range.
    constexpr std::int32_t kMargin = 5;
    // Both the placed outline and the ink box count, since either may reach further left. The
    // result is clipped to the cell, as are the other three edges.
    const std::int32_t xStart =
        std::max(std::min(sdx, 0) + static_cast<std::int32_t>(std::trunc(std::min(place.left, double(left0)))) - kMargin, 0);
    const std::int32_t xEnd = std::min(
        static_cast<std::int32_t>(std::trunc(std::max(place.left + place.width, double(right0)))) + std::max(sdx, 0) + kMargin, w);
    const std::int32_t yStart = std::max(std::min(sdy, 0) + bottom0 - kMargin, 0);
    const std::int32_t yEnd = std::min(top0 + std::max(sdy, 0) + kMargin, h);

    // Zero reads as far outside, so texels the loop skips are blank, and so is the alpha of an
    // unshadowed glyph.
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(w) * h * 4, 0);
    if (xEnd <= xStart || yEnd <= yStart) return texels;

    // Font units to field pixels in 26.6: the bounds' bottom-left lands on (left, bottom0).
    FT_Outline_Translate(&slot->outline, -bounds.xMin, -bounds.yMin);
    // The matrix is 16.16 and its output 26.6, hence both factors: at scale 0.04, 1000 units
    // become 2560, or 40 pixels. The bounds must be moved to the origin first, or their offset
    // would be scaled too.
    FT_Matrix stretch{static_cast<FT_Fixed>(place.scaleX * 64 * 65536), 0, 0, static_cast<FT_Fixed>(place.scaleY * 64 * 65536)};
    FT_Outline_Transform(&slot->outline, &stretch);
    FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(std::lround(place.left * 64)),
                         static_cast<FT_Pos>(place.bottom * 64));
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_SDF) != 0 || slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY ||
        slot->bitmap.pitch < 0)
        return std::nullopt;

    for (std::int32_t y = yStart; y < yEnd; ++y) {
        // Field y 0 is the last row of the output.
        std::uint8_t* row = texels.data() + static_cast<std::size_t>(h - 1 - y) * w * 4;
        for (std::int32_t x = xStart; x < xEnd; ++x) {
            std::uint8_t* texel = row + static_cast<std::size_t>(x) * 4;
            texel[0] = texel[1] = texel[2] = sampleAt(slot, x, y);
            // A shadow texel takes the distance found one offset back; sources beyond the window
            // leave alpha at 0.
            const std::int32_t fromX = x - sdx, fromY = y - sdy;
            if (key.shadowed && fromX >= xStart && fromX < xEnd && fromY >= yStart && fromY < yEnd)
                texel[3] = sampleAt(slot, fromX, fromY);
        }
    }
    return texels;
}

}  // namespace psx::present
