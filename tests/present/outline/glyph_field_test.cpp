// Glyph distance fields from a host font, checked against FreeType's own coverage rendering of
// the same outline at the same place: inside where it is fully covered, outside where nothing
// near is covered.

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H

#include <algorithm>
#include <vector>

#include "present/outline/field_faces.hpp"
#include "present/outline/glyph_field.hpp"
#include "tests/present/outline/font_files.hpp"

namespace {

using namespace psx::present;

class GlyphFieldTest : public testing::Test {
protected:
    void SetUp() override {
        library_ = openFieldLibrary();
        ASSERT_NE(library_, nullptr);
        const std::optional<std::string> path = outline_test::fontPath("Fredoka.ttf");
        ASSERT_TRUE(path) << "Fredoka.ttf is not in the assets";
        face_ = openFieldFace(library_, *path);
        ASSERT_NE(face_, nullptr);
    }
    void TearDown() override {
        closeFieldFace(face_);
        closeFieldLibrary(library_);
    }

    // FreeType's coverage of the glyph whose bounds are stretched onto the field pixels
    // [x0, x1) × [y0, y1) (y up from the cell's bottom), as rows from the top of the field.
    std::vector<std::uint8_t> coverage(std::uint32_t codePoint, std::int32_t w, std::int32_t h, double x0, double x1, double y0,
                                       double y1) {
        EXPECT_EQ(FT_Load_Char(face_, codePoint, FT_LOAD_NO_SCALE), 0);
        FT_Outline& outline = face_->glyph->outline;
        FT_BBox box;
        FT_Outline_Get_BBox(&outline, &box);
        for (FT_Int i = 0; i < outline.n_points; ++i) {
            FT_Vector& p = outline.points[i];
            p.x = static_cast<FT_Pos>((x0 + (p.x - box.xMin) * (x1 - x0) / double(box.xMax - box.xMin)) * 64);
            p.y = static_cast<FT_Pos>((y0 + (p.y - box.yMin) * (y1 - y0) / double(box.yMax - box.yMin)) * 64);
        }
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h, 0);
        FT_Bitmap target{};
        target.rows = static_cast<unsigned>(h);
        target.width = static_cast<unsigned>(w);
        target.pitch = w;  // rows from the top
        target.buffer = pixels.data();
        target.num_grays = 256;
        target.pixel_mode = FT_PIXEL_MODE_GRAY;
        EXPECT_EQ(FT_Outline_Get_Bitmap(library_, &outline, &target), 0);
        return pixels;
    }

    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

GlyphFieldRequest requestFor(std::uint32_t codePoint, std::uint32_t w, std::uint32_t h, std::array<std::int32_t, 4> ink,
                             std::uint8_t placement = 0, bool shadowed = false) {
    GlyphFieldRequest request;
    request.key = {.codePoint = codePoint, .variant = 0, .x0 = ink[0], .y0 = ink[1], .x1 = ink[2], .y1 = ink[3],
                   .shadowed = static_cast<std::uint8_t>(shadowed)};
    request.placement = placement;
    request.shadowDx = request.shadowDy = 1;
    request.cellW = w;
    request.cellH = h;
    return request;
}

std::uint8_t channel(const std::vector<std::uint8_t>& field, std::int32_t w, std::int32_t x, std::int32_t row, int c) {
    return field[(static_cast<std::size_t>(row) * w + x) * 4 + c];
}

// Whether any covered pixel lies within a pixel of (x, row).
bool nearCoverage(const std::vector<std::uint8_t>& covered, std::int32_t w, std::int32_t h, std::int32_t x, std::int32_t row) {
    for (std::int32_t dy = -1; dy <= 1; ++dy)
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
            const std::int32_t cx = x + dx, cy = row + dy;
            if (cx >= 0 && cy >= 0 && cx < w && cy < h && covered[static_cast<std::size_t>(cy) * w + cx] != 0) return true;
        }
    return false;
}

// Placement 0, ink box (1, 0, 11, 8) in a 12 × 9 cell: the outline's bounds on field pixels
// x 4..44 and, y up, 4..36.
TEST_F(GlyphFieldTest, InsideAndOutsideAsFreeTypeCoversTheOutline) {
    for (const std::uint32_t codePoint : {U'a', U'O', U'g', U'&', U'7'}) {
        const std::optional<std::vector<std::uint8_t>> field = renderGlyphField(face_, requestFor(codePoint, 12, 9, {1, 0, 11, 8}));
        ASSERT_TRUE(field) << codePoint;
        ASSERT_EQ(field->size(), 6912u);
        const std::vector<std::uint8_t> covered = coverage(codePoint, 48, 36, 4, 44, 4, 36);
        int inside = 0, outside = 0;
        for (std::int32_t row = 0; row < 36; ++row) {
            for (std::int32_t x = 0; x < 48; ++x) {
                const std::uint8_t d = channel(*field, 48, x, row, 0);
                EXPECT_EQ(channel(*field, 48, x, row, 1), d);
                EXPECT_EQ(channel(*field, 48, x, row, 2), d);
                EXPECT_EQ(channel(*field, 48, x, row, 3), 0) << "an unshadowed glyph has no shadow field";
                if (covered[static_cast<std::size_t>(row) * 48 + x] == 255) {
                    EXPECT_GT(d, 128) << codePoint << " at " << x << ", " << row;
                    ++inside;
                } else if (!nearCoverage(covered, 48, 36, x, row)) {
                    EXPECT_LT(d, 128) << codePoint << " at " << x << ", " << row;
                    ++outside;
                }
            }
        }
        EXPECT_GT(inside, 100) << codePoint;
        EXPECT_GT(outside, 100) << codePoint;
    }
}

TEST_F(GlyphFieldTest, DistanceEncodedOverTwoTexelsEitherSide) {
    const std::optional<std::vector<std::uint8_t>> field = renderGlyphField(face_, requestFor(U'I', 12, 9, {1, 0, 11, 8}));
    ASSERT_TRUE(field);
    // 'I' is one stroke: its bounds fill x 4..44, rows from the top 0..32, so the middle lies
    // deep inside, the corners far outside, and the stroke's left edge at field x 4.
    std::int32_t left = 48, right = 0, top = 36, bottom = 0;
    for (std::int32_t row = 0; row < 36; ++row)
        for (std::int32_t x = 0; x < 48; ++x)
            if (channel(*field, 48, x, row, 0) >= 128) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
                top = std::min(top, row);
                bottom = std::max(bottom, row + 1);
            }
    EXPECT_EQ((std::array{left, top, right, bottom}), (std::array{4, 0, 44, 32}));
    EXPECT_EQ(channel(*field, 48, 24, 16, 0), 255);
    EXPECT_EQ(channel(*field, 48, 46, 35, 0), 0);
    EXPECT_EQ(channel(*field, 48, 0, 16, 0), 0);
    const std::uint8_t justOutside = channel(*field, 48, 3, 16, 0), justInside = channel(*field, 48, 4, 16, 0);
    EXPECT_NEAR(justOutside, 96, 8);  // half a texel outside
    EXPECT_NEAR(justInside, 160, 8);  // half a texel inside
}

TEST_F(GlyphFieldTest, ShadowFieldMovedByTheShadowOffset) {
    const std::optional<std::vector<std::uint8_t>> plain = renderGlyphField(face_, requestFor(U'H', 12, 9, {1, 0, 11, 8}));
    const std::optional<std::vector<std::uint8_t>> shadowed =
        renderGlyphField(face_, requestFor(U'H', 12, 9, {1, 0, 11, 8}, 0, true));
    ASSERT_TRUE(plain && shadowed);
    // The shadow's region reaches the field's right edge (44 + 4 + 5, clipped at 48).
    int shadowTexels = 0;
    for (std::int32_t row = 0; row < 36; ++row) {
        for (std::int32_t x = 0; x < 48; ++x) {
            EXPECT_EQ(channel(*shadowed, 48, x, row, 0), channel(*plain, 48, x, row, 0));
            const std::uint8_t a = channel(*shadowed, 48, x, row, 3);
            if (x >= 4 && row >= 4) {
                EXPECT_EQ(a, channel(*plain, 48, x - 4, row - 4, 0)) << x << ", " << row;
            }
            shadowTexels += a >= 128;
        }
    }
    EXPECT_GT(shadowTexels, 100);
    // Right of the glyph's own right edge, inside its moved copy.
    EXPECT_GE(channel(*shadowed, 48, 46, 20, 3), 128);
    EXPECT_LT(channel(*shadowed, 48, 46, 20, 0), 128);
}

TEST_F(GlyphFieldTest, CentredPlacementKeepsAWideOutlineInsideTheCell) {
    // A narrow ink box for a wide glyph: the outline is scaled up to the font's own proportions,
    // never past the cell's right edge, and centred on the box.
    const std::optional<std::vector<std::uint8_t>> field = renderGlyphField(face_, requestFor(U'W', 12, 9, {5, 0, 7, 8}, 1));
    ASSERT_TRUE(field);
    std::int32_t left = 48, right = 0;
    for (std::int32_t row = 0; row < 36; ++row)
        for (std::int32_t x = 0; x < 48; ++x)
            if (channel(*field, 48, x, row, 0) >= 128) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
            }
    EXPECT_LT(right - left, 48);
    EXPECT_GT(right - left, 8) << "wider than the ink box";
    EXPECT_GE(left, 0);
    EXPECT_LE(right, 48);
    EXPECT_NEAR((left + right) / 2.0, 24, 2);
}

TEST_F(GlyphFieldTest, NoFieldWithoutAnOutline) {
    for (const std::uint32_t codePoint : {0x20u, 0xE000u, 0x4E00u}) {
        EXPECT_FALSE(renderGlyphField(face_, requestFor(codePoint, 12, 9, {1, 0, 11, 8}))) << codePoint;
    }
}

TEST_F(GlyphFieldTest, WeightAxisThickensTheStrokes) {
    auto insideTexels = [&] {
        const std::optional<std::vector<std::uint8_t>> field = renderGlyphField(face_, requestFor(U'o', 12, 9, {1, 0, 11, 8}));
        EXPECT_TRUE(field);
        int count = 0;
        for (std::size_t i = 0; field && i < field->size(); i += 4) count += (*field)[i] >= 128;
        return count;
    };
    ASSERT_TRUE(setFaceWeight(library_, face_, 300));
    const int light = insideTexels();
    ASSERT_TRUE(setFaceWeight(library_, face_, 700));
    EXPECT_GT(insideTexels(), light + 50);

    const std::optional<std::string> fira = outline_test::fontPath("FiraSans-Regular.ttf");
    ASSERT_TRUE(fira);
    const FT_Face fixed = openFieldFace(library_, *fira);
    ASSERT_NE(fixed, nullptr);
    EXPECT_FALSE(setFaceWeight(library_, fixed, 700)) << "a font without a weight axis";
    closeFieldFace(fixed);
}

}  // namespace
