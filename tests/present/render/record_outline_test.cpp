// Glyph outlines: a font's texels drawn from the outline atlas instead of the game's texture,
// above scale 1: the glyph's own CLUT entry inside it, a face colour over it, the outline band's
// entry around it, nothing outside both, and the game's texel where the index image holds no
// glyph. A new atlas comes with a new generation; the same generation keeps the old images.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "present/outline/outline_font_atlas.hpp"
#include "tests/present/outline/font_files.hpp"
#include "tests/present/render/record_gpu_support.hpp"

namespace record_gpu_test {
namespace {

using namespace psx::present;

constexpr std::int32_t kScale = 2;
constexpr int kSpriteX = 100, kSpriteY = 100;

std::uint16_t clutEntry(int i) { return static_cast<std::uint16_t>(i == 5 ? 0x8123 : 0x0400 + 3 * i); }

struct Atlas {
    std::array<std::uint8_t, 4> field;   // the distance field everywhere
    std::array<std::uint8_t, 4> index;   // glyph index, outline index, face slot, glyph present
    std::vector<std::uint8_t> fields, indices;
    OutlineAtlasView view;

    Atlas(std::uint64_t generation, std::array<std::uint8_t, 4> f, std::array<std::uint8_t, 4> i, OutlineFontPlace place)
        : field(f), index(i) {
        for (int t = 0; t < 16; ++t) fields.insert(fields.end(), field.begin(), field.end());
        // Per glyph texel: its indices, then its tile's field position (0, 0).
        for (int t = 0; t < 8 * 8; ++t) {
            indices.insert(indices.end(), index.begin(), index.end());
            indices.insert(indices.end(), {0, 0, 0, 0});
        }
        view = {.generation = generation, .fields = fields, .fieldsWidth = 4, .fieldsHeight = 4, .indices = indices,
                .indexWidth = 8, .indexHeight = 8, .fieldScale = 1, .fonts = {place}};
    }
};

class RecordOutlineTest : public RecordGpuTest {};

TEST_F(RecordOutlineTest, GlyphTexelsFromTheAtlas) {
    using namespace coverage_test;
    Frame frame = frameOn(Vram(psx::gpu::kVramPixels, 0));
    for (int i = 0; i < 16; ++i) frame.before[480 * 1024 + i] = clutEntry(i);
    for (int y = 0; y < 16; ++y)
        for (int x = 256; x < 272; ++x) frame.before[static_cast<std::size_t>(y * 1024 + x)] = 0x1111;  // texel 1
    frame.words = withFullArea({0xE1000000 | texpage(4, 0, 0, 0)});
    const std::vector<std::uint32_t> sprite = rectangleWords(0x65, {kSpriteX, kSpriteY}, 0x7800, 8, 8);
    frame.words.insert(frame.words.end(), sprite.begin(), sprite.end());
    FrameRun run = runFrame(frame);
    ASSERT_EQ(run.record.entries.size(), 1u);
    run.record.entries[0].primitive()->outlineFont = 0;

    // The font's area is the sprite's texels, as the plan addresses them.
    const RecordPlan& built = plan().buildRecord(run.record, kScale, {}, {}, false, std::nullopt);
    ASSERT_EQ(built.ops().size(), 1u);
    ASSERT_NE(built.ops()[0].words[0] & kOpOutlineGlyph, 0u);
    const OutlineFontPlace place{.x = static_cast<std::int32_t>(built.ops()[0].words[kOpWordWindowBaseX]),
                                 .y = static_cast<std::int32_t>(built.ops()[0].words[kOpWordWindowBaseY]),
                                 .width = 8,
                                 .height = 8};
    const std::array<std::uint16_t, 4> faces{0x1234, 0, 0, 0};
    struct Row {
        const char* name;
        std::array<std::uint8_t, 4> field, index;
        std::uint16_t want;
    };
    const Row rows[] = {
        {"inside the glyph", {255, 255, 255, 0}, {7, 9, 0, 255}, clutEntry(7)},
        {"inside, under a face colour", {255, 255, 255, 0}, {5, 9, 1, 255}, 0x8000 | 0x1234},
        {"in the outline band", {0, 0, 0, 255}, {7, 9, 0, 255}, clutEntry(9)},
        {"outside both", {0, 0, 0, 0}, {7, 9, 0, 255}, 0},
        {"no glyph here", {255, 255, 255, 255}, {7, 9, 0, 0}, clutEntry(1)},
    };
    std::uint64_t generation = 1;
    for (const Row& row : rows) {
        const Atlas atlas(generation++, row.field, row.index, place);
        renderer_->setOutlineAtlas(&atlas.view, faces);
        seed(frame.before, kScale);
        drawRecord(run.record, kScale);
        const Vram picture = downloadMain();
        ASSERT_FALSE(picture.empty());
        const Vram native = downsample(picture, kScale);
        for (const auto& [x, y] : std::array<std::array<int, 2>, 2>{{{kSpriteX, kSpriteY}, {kSpriteX + 7, kSpriteY + 7}}})
            EXPECT_EQ(native[static_cast<std::size_t>(y * 1024 + x)], row.want) << row.name << " at " << x << "," << y;
    }

    // The same generation again with other images: the last ones stay.
    const Atlas again(generation - 1, {255, 255, 255, 0}, {7, 9, 0, 255}, place);
    renderer_->setOutlineAtlas(&again.view, faces);
    seed(frame.before, kScale);
    drawRecord(run.record, kScale);
    const Vram kept = downsample(downloadMain(), kScale);
    EXPECT_EQ(kept[kSpriteY * 1024 + kSpriteX], clutEntry(1));
}

// A field atlas landed from Fredoka over an 8 × 8 cell whose texels are all inked: the glyph's
// ring takes the cell's colour, its hole and the corners outside the ring draw nothing, where
// the game's bitmap filled them.
TEST_F(RecordOutlineTest, AtlasLandedFromAHostFontDrawsTheOutline) {
    using namespace coverage_test;
    Frame frame = frameOn(Vram(psx::gpu::kVramPixels, 0));
    for (int i = 0; i < 16; ++i) frame.before[480 * 1024 + i] = clutEntry(i);
    for (int y = 0; y < 16; ++y)
        for (int x = 256; x < 272; ++x) frame.before[static_cast<std::size_t>(y * 1024 + x)] = 0x1111;
    frame.words = withFullArea({0xE1000000 | texpage(4, 0, 0, 0)});
    const std::vector<std::uint32_t> sprite = rectangleWords(0x65, {kSpriteX, kSpriteY}, 0x7800, 8, 8);
    frame.words.insert(frame.words.end(), sprite.begin(), sprite.end());
    FrameRun run = runFrame(frame);
    ASSERT_EQ(run.record.entries.size(), 1u);

    struct Text final : psx::game::OutlineGlyphs {
        std::uint16_t classify(std::uint32_t) const override { return psx::game::kOutlineText | 0; }
    } classifier;
    struct NoPrompts final : PromptGlyphStyle {
        std::uint8_t kind() const override { return 0; }
        std::uint32_t glyphOf(std::uint16_t) const override { return 0; }
        std::uint32_t colourOf(std::uint16_t) const override { return 0; }
    } style;
    const psx::game::OutlineFontGlyph cell{.x = 0, .y = 0, .w = 8, .h = 8, .codePoint = U'O'};
    const psx::game::OutlineFont font{.texX = 256, .texY = 0, .depth = 0, .glyphs = &cell, .glyphCount = 1, .primaryFont = "Fredoka.ttf"};
    OutlineFontAtlas::Owner atlas;
    OutlineFontAtlas::create(atlas, outline_test::fontPath);
    for (int tries = 0; tries < 4000; ++tries) {
        atlas->requestGlyphs({&font, 1}, &classifier, run.record.entries, frame.before, style);
        if (atlas->pendingCount() == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(atlas->pendingCount(), 0u);
    ASSERT_NE(atlas->landed(), nullptr);
    ASSERT_EQ(run.record.entries[0].primitive()->outlineFont, std::optional<std::uint8_t>(0));

    renderer_->setOutlineAtlas(atlas->landed(), OutlineFontAtlas::promptColours(*atlas->landed(), style));
    seed(frame.before, kScale);
    drawRecord(run.record, kScale);
    const Vram native = downsample(downloadMain(), kScale);
    struct Point {
        const char* name;
        int x, y;
        std::uint16_t want;
    };
    for (const Point& p : {Point{"the ring's left", 0, 4, clutEntry(1)}, Point{"the ring's top", 4, 0, clutEntry(1)},
                           Point{"the hole", 4, 4, 0}, Point{"the corner", 0, 0, 0}}) {
        EXPECT_EQ(native[static_cast<std::size_t>((kSpriteY + p.y) * 1024 + kSpriteX + p.x)], p.want) << p.name;
    }
}

}  // namespace
}  // namespace record_gpu_test
