// The record picture as an RGB image (conversion, fade, drawn columns), its file, and the
// sections a request asks for.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "present/render/record_picture.hpp"
#include "present/render/record_report.hpp"
#include "present/render/record_sections.hpp"

namespace psx::present {
namespace {

// Checks on CPU-side helpers, fed with hand-made texel vectors and null textures, so no GPU device
// is needed. Texels are 15-bit colours, red in the low five bits, with the mask at bit 15. The
// tests convert them to 8-bit RGB, compare a scaled picture with native VRAM, and turn a display
// request into an optional section. Rectangles hold left, top, right and bottom, with right and
// bottom exclusive.
constexpr std::uint16_t pixel(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return static_cast<std::uint16_t>(r | g << 5 | b << 10);
}

TEST(RecordPicture, ComponentsWidenAndTheFadeClamps) {
    struct Row {
        std::uint16_t texel;
        // The first entry picks the mode: 1 adds, 2 subtracts, 0 and 3 leave the colour alone. The
        // rest are red, green and blue amounts applied after widening, so 8, 132, 255 minus 10,
        // 100, 5 gives 0, 32, 250.
        std::array<std::int32_t, 4> fade;
        // Widening repeats the top bits at the bottom: 16 becomes 128 + 4 = 132, and 31 reaches a
        // full 255.
        std::array<std::uint8_t, 3> rgb;
    };
    const Row rows[] = {
        {pixel(1, 16, 31), {0, 0, 0, 0}, {8, 132, 255}},
        {pixel(1, 16, 31) | 0x8000, {0, 99, 99, 99}, {8, 132, 255}},  // no fade mode; the mask bit is not colour
        {pixel(31, 31, 31), {2, 255, 255, 255}, {0, 0, 0}},
        {pixel(1, 16, 31), {2, 10, 100, 5}, {0, 32, 250}},
        {pixel(1, 16, 31), {1, 10, 100, 5}, {18, 232, 255}},
        {pixel(31, 0, 0), {3, 200, 200, 200}, {255, 0, 0}},
    };
    for (const Row& row : rows) {
        const std::vector<std::uint16_t> texels(4, row.texel);
        const PresentSource source{nullptr, {0, 0, 2, 2}, {0, 0, 2, 2}, 1};
        const RgbPicture picture = recordPictureRgb(texels, source, row.fade);
        ASSERT_EQ(picture.width, 2);
        ASSERT_EQ(picture.height, 2);
        for (std::size_t i = 0; i < 4; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                EXPECT_EQ(picture.rgb[i * 3 + c], row.rgb[c]) << std::hex << row.texel << " fade " << row.fade[0];
    }
}

TEST(RecordPicture, ColumnsOutsideTheDrawnRectangleStayBlack) {
    // A widened present of 8 native columns whose drawn part is columns 2..6, at scale 2.
    const PresentSource source{nullptr, {10, 0, 18, 3}, {12, 0, 16, 3}, 2};
    // White texels fill the margins too, so black there can come only from the conversion. The
    // drawn part starts at (12 - 10) * 2 = 4 and ends before (16 - 10) * 2 = 12.
    const std::vector<std::uint16_t> texels(16 * 6, pixel(31, 31, 31));
    const RgbPicture picture = recordPictureRgb(texels, source, {});
    ASSERT_EQ(picture.width, 16);
    ASSERT_EQ(picture.height, 6);
    for (std::int32_t y = 0; y < 6; ++y)
        for (std::int32_t x = 0; x < 16; ++x)
            EXPECT_EQ(picture.rgb[static_cast<std::size_t>(y * 16 + x) * 3], x >= 4 && x < 12 ? 255 : 0)
                << x << "," << y;
}

TEST(RecordReport, CountsBlocksByTheirTopLeftTexel) {
    std::vector<std::uint16_t> vram(1024 * 512, 7);
    const VramRect rect{4, 2, 6, 4};
    // Scale 2: 4 x 4 texels; only top-left texels of each block count.
    std::vector<std::uint16_t> texels(16, 7);
    texels[1] = 9;             // not a top-left texel
    // Row 2, column 2 of the 4-wide picture is block (1, 1), which the rectangle's origin (4, 2)
    // moves to (5, 3).
    texels[2 * 4 + 2] = 0x55;  // block (5, 3)
    PixelComparison c = compareScaled(texels, rect, 2, vram);
    EXPECT_EQ(c.mismatched, 1u);
    EXPECT_EQ(c.firstX, 5);
    EXPECT_EQ(c.firstY, 3);
    EXPECT_EQ(c.record, 0x55);
    EXPECT_EQ(c.device, 7);
    texels[2] = 0x66;  // block (5, 2) comes first in row-major order
    c = compareScaled(texels, rect, 2, vram);
    EXPECT_EQ(c.mismatched, 2u);
    EXPECT_EQ(c.firstX, 5);
    EXPECT_EQ(c.firstY, 2);
    // At scale 1 the 2 x 2 rectangle needs just four texels; with no mismatch the first position
    // stays at -1.
    const PixelComparison same = compareScaled(std::vector<std::uint16_t>(4, 7), rect, 1, vram);
    EXPECT_EQ(same.mismatched, 0u);
    EXPECT_EQ(same.firstX, -1);
    EXPECT_EQ(same.firstY, -1);
}

TEST(RecordSections, TheRequestNamesItsSection) {
    struct Row {
        const char* name;
        SectionRequest request;
        std::int32_t scale;
        bool wanted;
        bool crop;
        // For a crop, the UI scale is the ratio's first number times the smallest whole factor
        // that reaches the requested scale, and the scene scale is the second number times that
        // factor. With 3:4 at 4 the factor is 2, giving 6 and 8.
        std::int32_t sceneScale, uiScale;
        // A crop keeps the width and centres the reduced height, rounding down: 4:7 of 240 rows is
        // 137, starting at (240 - 137) / 2 = 51 and ending at 188.
        VramRect rect;
    };
    const VramRect display{0, 0, 320, 240};
    const Row rows[] = {
        {"no margin, no crop", {display, 0, 0, 0}, 2, false, false, 0, 0, {}},
        {"wide", {display, 16, 0, 0}, 2, true, false, 0, 0, display},
        {"crop 3:4 at 3", {display, 16, 3, 4}, 3, true, true, 4, 3, {0, 30, 320, 210}},
        {"crop 3:4 at 4", {display, 0, 3, 4}, 4, true, true, 8, 6, {0, 30, 320, 210}},
        {"crop 4:7 at 1", {display, 0, 4, 7}, 1, true, true, 7, 4, {0, 51, 320, 188}},
        {"a 1:1 ratio is no crop", {display, 0, 4, 4}, 2, false, false, 0, 0, {}},
        {"the crop leaves no rows", {{0, 0, 320, 1}, 0, 3, 4}, 2, false, false, 0, 0, {}},
        {"no width", {{5, 0, 5, 240}, 16, 0, 0}, 2, false, false, 0, 0, {}},
    };
    for (const Row& row : rows) {
        const std::optional<RecordSection> section = wantedSection(row.request, row.scale);
        ASSERT_EQ(section.has_value(), row.wanted) << row.name;
        if (!section) continue;
        EXPECT_EQ(section->isCrop(), row.crop) << row.name;
        EXPECT_EQ(section->sceneScale, row.sceneScale) << row.name;
        EXPECT_EQ(section->uiScale, row.uiScale) << row.name;
        EXPECT_EQ(section->rect, row.rect) << row.name;
        // Margins are compared only without a crop, so the 3:4 row that also asks for 16 leaves
        // its resulting margin unchecked.
        if (!row.crop) EXPECT_EQ(section->margin, row.request.margin) << row.name;
    }
}

}  // namespace
}  // namespace psx::present
