#include "ui/rml/fonts.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <imgui.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "one_glyph_font.hpp"
#include "recording_render_interface.hpp"

namespace psx::rml {
namespace {

const std::filesystem::path kFonts = std::filesystem::path(TANDREL_SOURCE_DIR) / "assets/rml/fonts";

class FontFiles : public ::testing::Test {
protected:
    std::filesystem::path write(std::string_view name, const std::vector<unsigned char>& bytes) {
        std::filesystem::path path = dir_ / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    static std::vector<unsigned char> read(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_ = [] {
        auto path = std::filesystem::temp_directory_path() / ("ui_fonts_" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
};

// A face header whose one table lies inside the file but is no font the engine can start on.
std::vector<unsigned char> headerOnly() {
    std::vector<unsigned char> bytes = {0, 1, 0, 0, 0, 1, 0, 16, 0, 0, 0, 0,  // version, one table
                                        'a', 'b', 'c', 'd', 0, 0, 0, 0, 0, 0, 0, 28, 0, 0, 0, 4, 1, 2, 3, 4};
    return bytes;
}

TEST_F(FontFiles, RefusesWhatIsNoUsableFace) {
    FontAtlas atlas;
    std::vector<unsigned char> tableOutside = headerOnly();
    tableOutside[27] = 40;  // the table's length runs past the end
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"empty.ttf", {}},
        {"text.ttf", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}},
        {"outside.ttf", tableOutside},
        {"headeronly.ttf", headerOnly()},
    };
    for (const Case& c : cases) EXPECT_FALSE(atlas.loadFontFace(write(c.name, c.bytes))) << c.name;
    EXPECT_FALSE(atlas.loadFontFace(dir_ / "absent.ttf"));
    EXPECT_FALSE(atlas.loadFontFace(dir_)) << "a directory";
    if (std::filesystem::exists(kFonts / "FiraSans-Regular.ttf")) {
        std::vector<unsigned char> real = read(kFonts / "FiraSans-Regular.ttf");
        real.resize(real.size() / 2);
        EXPECT_FALSE(atlas.loadFontFace(write("FiraSans-Regular.ttf", real))) << "a truncated face";
    }
    EXPECT_EQ(atlas.faceCount(), 0);
    EXPECT_EQ(atlas.atlas().Fonts.Size, 1) << "only ImGui's own face";
}

// A face whose table directory is sound but whose glyph locations point past its glyph table:
// the font engine would read outside the file's bytes while it builds the atlas.
TEST_F(FontFiles, RefusesAFaceWhoseGlyphsLieOutsideItsGlyphTable) {
    if (!std::filesystem::exists(kFonts / "FiraSans-Regular.ttf")) GTEST_SKIP() << "no fonts in " << kFonts;
    std::vector<unsigned char> bytes = read(kFonts / "FiraSans-Regular.ttf");
    const auto u16 = [&](std::size_t at) { return std::size_t(bytes[at]) << 8 | bytes[at + 1]; };
    const auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
    std::size_t loca = 0, locaLength = 0, head = 0;
    for (std::size_t i = 0; i < u16(4); ++i) {
        const std::size_t entry = 12 + 16 * i;
        const std::string tag(bytes.begin() + std::ptrdiff_t(entry), bytes.begin() + std::ptrdiff_t(entry + 4));
        if (tag == "loca") loca = u32(entry + 8), locaLength = u32(entry + 12);
        if (tag == "head") head = u32(entry + 8);
    }
    ASSERT_NE(loca, 0u);
    ASSERT_EQ(u16(head + 50), 0u) << "short glyph locations";
    // Every glyph from the second on starts past the end of the file, each a few bytes long.
    for (std::size_t at = loca + 2, word = 0x8000; at + 1 < loca + locaLength; at += 2, word += 8) {
        bytes[at] = static_cast<unsigned char>(word >> 8);
        bytes[at + 1] = static_cast<unsigned char>(word);
    }
    FontAtlas atlas;
    EXPECT_FALSE(atlas.loadFontFace(write("FiraSans-Regular.ttf", bytes)));
    EXPECT_EQ(atlas.faceCount(), 0);
    // Building the atlas is where an accepted face is read past its end.
    EXPECT_GT(atlas.atlas().Fonts.Size, 0);
}

TEST_F(FontFiles, LoadsTheMenuFacesByStyleAndRemakesTheTexture) {
    if (!std::filesystem::exists(kFonts / "FiraSans-Bold.ttf")) GTEST_SKIP() << "no fonts in " << kFonts;
    FontAtlas atlas;
    testing::RecordingRenderInterface renderer;
    ImFont* builtIn = atlas.font(FontStyle::Regular);
    EXPECT_EQ(atlas.texture(renderer), 1001u);
    EXPECT_EQ(atlas.texture(renderer), 1001u) << "made once";

    ASSERT_TRUE(atlas.loadFontFace(kFonts / "FiraSans-Bold.ttf"));
    ImFont* bold = atlas.font(FontStyle::Bold);
    EXPECT_NE(bold, builtIn);
    EXPECT_EQ(atlas.font(FontStyle::Regular), builtIn) << "no regular face yet";
    ASSERT_TRUE(atlas.loadFontFace(kFonts / "FiraSans-Regular.ttf"));
    ASSERT_TRUE(atlas.loadFontFace(kFonts / "Fredoka.ttf"));
    EXPECT_EQ(atlas.faceCount(), 3);
    ImFont* regular = atlas.font(FontStyle::Regular);
    EXPECT_NE(regular, bold);
    EXPECT_EQ(atlas.font(FontStyle::CondensedBold), regular) << "a missing style falls back to regular";
    EXPECT_NE(regular->FindGlyphNoFallback(0x2014), nullptr) << "the em dash";

    // Faces added since the texture was made: the old one goes, a new one comes.
    EXPECT_EQ(atlas.texture(renderer), 1002u);
    EXPECT_EQ(renderer.released, (std::vector<TextureHandle>{1001}));
    const auto& texture = renderer.textures.back();
    ASSERT_EQ(texture.bytes.size(), std::size_t(texture.dimensions.x) * texture.dimensions.y * 4);
    bool partial = false;
    for (std::size_t i = 0; i < texture.bytes.size(); i += 4) {
        std::uint8_t a = texture.bytes[i + 3];
        ASSERT_EQ(texture.bytes[i], a) << i;
        partial |= a != 0 && a != 255;
    }
    EXPECT_TRUE(partial) << "anti-aliased glyph edges";
}

// The prompt face draws the button prompts in every style, and at its code points nothing else
// does, whichever face came first; without it no prompt code point has a prompt glyph.
TEST_F(FontFiles, APromptFaceDrawsThePromptCodePointsInEveryStyle) {
    if (!std::filesystem::exists(kFonts / "FiraSans-Bold.ttf")) GTEST_SKIP() << "no fonts in " << kFonts;
    const std::filesystem::path prompt = write("promptfont.ttf", ui_test::oneGlyphFont(0x2191));
    for (const bool promptFirst : {false, true}) {
        SCOPED_TRACE(promptFirst ? "prompt face first" : "prompt face last");
        FontAtlas atlas;
        if (promptFirst) ASSERT_TRUE(atlas.loadFontFace(prompt));
        ASSERT_TRUE(atlas.loadFontFace(kFonts / "FiraSans-Regular.ttf"));
        atlas.font(FontStyle::Regular);  // a build between the faces
        ASSERT_TRUE(atlas.loadFontFace(kFonts / "FiraSans-Bold.ttf"));
        if (!promptFirst) ASSERT_TRUE(atlas.loadFontFace(prompt));
        EXPECT_TRUE(atlas.hasPromptGlyph(0x2191));
        EXPECT_FALSE(atlas.hasPromptGlyph(0x2193)) << "the text faces give up the prompt code points";
        EXPECT_FALSE(atlas.hasPromptGlyph('A')) << "not a prompt code point";
        for (const FontStyle style : {FontStyle::Regular, FontStyle::Bold}) {
            const ImFontGlyph* glyph = atlas.font(style)->FindGlyphNoFallback(0x2191);
            ASSERT_NE(glyph, nullptr);
            EXPECT_FLOAT_EQ(glyph->AdvanceX, 0.7f * FontAtlas::kPixelSize) << "the prompt face's square";
            EXPECT_NE(atlas.font(style)->FindGlyphNoFallback(0x2014), nullptr) << "the em dash stays the text's";
        }
    }
    FontAtlas textOnly;
    ASSERT_TRUE(textOnly.loadFontFace(kFonts / "FiraSans-Regular.ttf"));
    ASSERT_NE(textOnly.font(FontStyle::Regular)->FindGlyphNoFallback(0x2193), nullptr) << "the text face's arrow";
    for (const std::uint32_t codePoint : {0x2191u, 0x2193u, 0x21E3u, 0xFF2Bu})
        EXPECT_FALSE(textOnly.hasPromptGlyph(codePoint)) << std::hex << codePoint;
}

// A glyph's texels in the atlas: its coverage, column by column as drawn.
struct Texels {
    int width = 0, height = 0;
    std::vector<int> alpha;
    int at(int x, int y) const { return alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    long sum(int x0, int y0, int x1, int y1) const {
        long total = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) total += at(x, y);
        return total;
    }
    long sum() const { return sum(0, 0, width, height); }
    // The rows of a column that hold any ink.
    int extent(int x) const {
        int rows = 0;
        for (int y = 0; y < height; ++y) rows += at(x, y) > 32;
        return rows;
    }
};

Texels texelsOf(FontAtlas& fonts, const ImFontGlyph& glyph) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    fonts.atlas().GetTexDataAsRGBA32(&pixels, &width, &height);
    const int x0 = static_cast<int>(std::lround(glyph.U0 * float(width)));
    const int y0 = static_cast<int>(std::lround(glyph.V0 * float(height)));
    Texels texels;
    texels.width = static_cast<int>(std::lround(glyph.U1 * float(width))) - x0;
    texels.height = static_cast<int>(std::lround(glyph.V1 * float(height))) - y0;
    for (int y = 0; y < texels.height; ++y)
        for (int x = 0; x < texels.width; ++x)
            texels.alpha.push_back(pixels[(std::size_t(y0 + y) * std::size_t(width) + std::size_t(x0 + x)) * 4 + 3]);
    return texels;
}

// The shipped faces are cut to Latin: they have the up arrow but not the right arrow the menu
// writes. Each style draws it as its own up arrow turned a quarter clockwise, also after the
// atlas was built again for a face added later.
TEST_F(FontFiles, TheRightArrowIsTheFacesUpArrowTurnedAQuarterClockwise) {
    if (!std::filesystem::exists(kFonts / "FiraSansCondensed-Bold.ttf")) GTEST_SKIP() << "no fonts in " << kFonts;
    FontAtlas atlas;
    ASSERT_TRUE(atlas.loadFontFace(kFonts / "FiraSans-Regular.ttf"));
    atlas.font(FontStyle::Regular);  // a build before the other faces come
    ASSERT_TRUE(atlas.loadFontFace(kFonts / "FiraSans-Bold.ttf"));
    ASSERT_TRUE(atlas.loadFontFace(kFonts / "FiraSansCondensed-Bold.ttf"));
    for (const FontStyle style : {FontStyle::Regular, FontStyle::Bold, FontStyle::CondensedBold}) {
        SCOPED_TRACE(static_cast<int>(style));
        ImFont* font = atlas.font(style);
        const ImFontGlyph* up = font->FindGlyphNoFallback(0x2191);
        const ImFontGlyph* right = font->FindGlyphNoFallback(0x2192);
        ASSERT_NE(up, nullptr);
        ASSERT_NE(right, nullptr);
        EXPECT_FLOAT_EQ(right->AdvanceX, up->AdvanceX);
        // Turned: as long as the upright one is tall, as tall as it is wide (its texels are
        // sampled twice across, which may widen its quad by a pixel).
        EXPECT_NEAR(right->X1 - right->X0, up->Y1 - up->Y0, 1.0f);
        EXPECT_NEAR(right->Y1 - right->Y0, up->X1 - up->X0, 1.5f);
        EXPECT_NEAR((right->Y0 + right->Y1) / 2, (up->Y0 + up->Y1) / 2, 1.0f) << "at the upright arrow's middle";
        EXPECT_NEAR((right->X0 + right->X1) / 2, right->AdvanceX / 2, 1.0f) << "centred in its advance";

        const Texels turned = texelsOf(atlas, *right);
        const Texels upright = texelsOf(atlas, *up);
        ASSERT_EQ(turned.width, static_cast<int>(right->X1 - right->X0));
        EXPECT_NEAR(double(turned.sum()), double(upright.sum()) / 2, double(upright.sum()) * 0.05)
            << "the same ink, the upright one being sampled twice across";
        const int w = turned.width, h = turned.height;
        EXPECT_GT(turned.sum(w / 2, 0, w, h), turned.sum(0, 0, w / 2, h) * 3 / 2) << "the head on the right";
        EXPECT_NEAR(double(turned.sum(0, 0, w, h / 2)), double(turned.sum(0, (h + 1) / 2, w, h)),
                    double(turned.sum()) * 0.1)
            << "as even above and below as the upright one is left and right";
        EXPECT_GT(turned.extent(w * 3 / 5), 2 * turned.extent(w / 5)) << "a thin shaft, a broad head";
    }
}

// A face that draws the right arrow itself keeps it: here a prompt face loaded after the atlas
// was built with the turned arrow.
TEST_F(FontFiles, AFaceThatHasTheRightArrowDrawsItInsteadOfTheTurnedOne) {
    if (!std::filesystem::exists(kFonts / "FiraSans-Regular.ttf")) GTEST_SKIP() << "no fonts in " << kFonts;
    FontAtlas atlas;
    ASSERT_TRUE(atlas.loadFontFace(kFonts / "FiraSans-Regular.ttf"));
    const float upAdvance = atlas.font(FontStyle::Regular)->FindGlyphNoFallback(0x2191)->AdvanceX;
    ASSERT_FLOAT_EQ(atlas.font(FontStyle::Regular)->FindGlyphNoFallback(0x2192)->AdvanceX, upAdvance);
    ASSERT_TRUE(atlas.loadFontFace(write("promptfont.ttf", ui_test::oneGlyphFont(0x2192))));
    const ImFontGlyph* right = atlas.font(FontStyle::Regular)->FindGlyphNoFallback(0x2192);
    ASSERT_NE(right, nullptr);
    EXPECT_FLOAT_EQ(right->AdvanceX, 0.7f * FontAtlas::kPixelSize) << "the prompt face's square";
}

}  // namespace
}  // namespace psx::rml
