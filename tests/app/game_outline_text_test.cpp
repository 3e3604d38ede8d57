// A Game's outline text: a machine with a GPU device owns an outline font atlas that finds its
// fonts among the overlay's assets, the frames it commits hand the title's text to it, and the
// record composition gets the view it assembled with the face colours of the host's prompt
// style. A headless machine has none.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/game.hpp"
#include "app/game_outline_text.hpp"
#include "gpu/gpu_device.hpp"
#include "host/input/host_input.hpp"
#include "tests/app/headless_game.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/gpu_device_fixture.hpp"
#include "tests/machine/log_capture.hpp"
#include "titles/runtime/game_runtime.hpp"
#include "ui/button_prompt_style.hpp"

namespace {

using namespace psx::present;
using machine_test::captureLog;

constexpr std::uint32_t kTexX = 512;
constexpr std::int32_t kTexY = 256;
constexpr std::uint16_t kCross = 0x4000;
const psx::host::LaunchConfig kLaunch{.nopace = true, .repl = false, .package = std::nullopt};

class EveryPacketIsText final : public psx::game::OutlineGlyphs {
public:
    std::uint16_t classify(std::uint32_t) const override { return psx::game::kOutlineText | 0; }
};

// A title with one font: a letter cell and a cross-button cell of 12 × 9 texels in a 4-bit page.
class TextTitle final : public psx::game::GameRuntime {
public:
    psx::game::TitleDebugMenu* debugMenu() override { return nullptr; }
    void install(psx::game::TitleMachine&) override {}
    std::span<const psx::game::OutlineFont> hudGlyphs(psx::Core&) const override { return {&font, 1}; }
    const psx::game::OutlineGlyphs* outlineGlyphs(psx::Core&) const override { return &classifier; }

    psx::game::OutlineFontGlyph cells[2] = {{.x = 0, .y = 0, .w = 12, .h = 9, .codePoint = U'A'},
                                 {.x = 12, .y = 0, .w = 12, .h = 9, .button = kCross}};
    psx::game::OutlineFont font{.texX = kTexX, .texY = kTexY, .depth = 0, .glyphs = cells, .glyphCount = 2, .primaryFont = "Fredoka.ttf"};
    EveryPacketIsText classifier;
};

// Inks the letter cell and draws one sprite over both cells into the record of the next commit.
void drawText(psx::Game& game) {
    auto& device = *dynamic_cast<psx::gpu::GpuDevice*>(game.core.gpu());
    const auto gp0 = [&](std::initializer_list<std::uint32_t> words) {
        for (const std::uint32_t word : words) device.writeGp0(word, {});
    };
    gp0({0xA0000000, static_cast<std::uint32_t>(kTexY) << 16 | kTexX, 9u << 16 | 6u});
    for (std::uint32_t row = 0; row < 9; ++row) {
        const std::uint32_t ink = row >= 1 && row <= 7 ? 3 : 0;
        // Texels 1..8 of the letter and 13..20 of the button, four to a halfword.
        const std::uint32_t a = ink * 0x3330 / 3, b = ink * 0x3333 / 3;
        gp0({b << 16 | a, a << 16 | (ink * 0x0003 / 3), (ink * 0x0033 / 3) << 16 | b});
    }
    gp0({0xE3000000, 0xE4000000 | 239u << 10 | 319u, 0xE1000000 | (kTexX / 64) | 1u << 4, 0x64808080, 20u << 16 | 20u,
         0x00000000, 9u << 16 | 24u});
}

const RecordPrimitive* textSprite(psx::Game& game) {
    const FrameRecord* shown = game.presentation->presentedRecords().current;
    if (shown == nullptr) return nullptr;
    for (const RecordEntry& entry : shown->entries)
        if (const RecordPrimitive* primitive = entry.primitive(); primitive != nullptr && primitive->textured) return primitive;
    return nullptr;
}

TEST(GameOutlineText, AHeadlessGameHasNoAtlasAndOutlinesNothing) {
    TextTitle title;
    std::unique_ptr<psx::Game> game;
    captureLog("", [&] { game = shell_test::makeGame(title, kLaunch); });
    EXPECT_EQ(game->outlineAtlas, nullptr);
    EXPECT_EQ(game->compositionInputs().outlineAtlas, nullptr);
}

TEST(GameOutlineText, FontsAreFoundAmongTheOverlaysFontsAndAMissOnesIsReported) {
    const knob_test::RuntimeKnob assets("TANDREL_ASSET_DIR", TANDREL_SOURCE_DIR);
    const std::string fonts = std::string(TANDREL_SOURCE_DIR) + "/assets/rml/fonts/";
    if (std::filesystem::exists(fonts + "Fredoka.ttf"))
        EXPECT_EQ(psx::host::locate_overlay_font("Fredoka.ttf"), fonts + "Fredoka.ttf");
    std::optional<std::string> found;
    const std::string log = captureLog("", [&] { found = psx::host::locate_overlay_font("promptfont.ttf"); });
    EXPECT_EQ(found, std::nullopt);
    EXPECT_NE(log.find("[rmlui:error] asset MISSING: " + fonts + "promptfont.ttf"), std::string::npos) << log;
}

class GameOutlineTextTest : public window_test::GpuRendererTest {
protected:
    void TearDown() override {
        captureLog("", [&] { game.reset(); });
        GpuRendererTest::TearDown();
    }

    TextTitle title;
    psx::host::HostInput controllers;
    std::unique_ptr<psx::Game> game;
};

TEST_F(GameOutlineTextTest, AGameWithAGpuDeviceOutlinesItsTitlesTextAndTheCompositionReadsTheAtlas) {
    const knob_test::RuntimeKnob assets("TANDREL_ASSET_DIR", TANDREL_SOURCE_DIR);
    auto style = std::make_unique<psx::ui::ButtonPromptStyle>();
    style->useGamepadType(SDL_GAMEPAD_TYPE_XBOXONE);
    controllers.setPrompts(std::move(style));
    captureLog("", [&] { game = std::make_unique<psx::Game>(title, *renderer, controllers, kLaunch); });
    ASSERT_NE(game->outlineAtlas, nullptr);
    EXPECT_EQ(game->compositionInputs().outlineAtlas, nullptr) << "nothing assembled yet";

    drawText(*game);
    const std::string log = captureLog("outline", [&] { game->presentation->commit(game->core, 1); });
    const RecordPrimitive* sprite = textSprite(*game);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->outlineFont, std::optional<std::uint8_t>(0)) << "the committed record's text is marked";
    EXPECT_NE(log.find("atlas 1: 1 fonts, 0 fields landed, 2 asked"), std::string::npos) << log;

    const OutlineAtlasView* view = game->outlineAtlas->landed();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->buttons[0], kCross);
    CompositionInputs inputs = game->compositionInputs();
    EXPECT_EQ(inputs.outlineAtlas, view);
    // The Xbox A button's green, in 15 bits.
    EXPECT_EQ(inputs.faceColours, (std::array<std::uint16_t, 4>{0x5C >> 3 | (0xB8 >> 3) << 5 | (0x3C >> 3) << 10, 0, 0, 0}));

    // The keyboard has no face colours; the composition follows the style of the moment.
    dynamic_cast<psx::ui::ButtonPromptStyle&>(controllers.prompts()).useKeyboard();
    EXPECT_EQ(game->compositionInputs().outlineAtlas, view);
    inputs = game->compositionInputs();
    EXPECT_EQ(inputs.faceColours, (std::array<std::uint16_t, 4>{}));
}

TEST_F(GameOutlineTextTest, WithoutTheOverlaysPromptsTheButtonCellsKeepTheirBitmaps) {
    captureLog("", [&] { game = std::make_unique<psx::Game>(title, *renderer, controllers, kLaunch); });
    ASSERT_NE(game->outlineAtlas, nullptr);
    drawText(*game);
    const std::string log = captureLog("outline", [&] { game->presentation->commit(game->core, 1); });
    EXPECT_NE(log.find("atlas 1: 1 fonts, 0 fields landed, 1 asked"), std::string::npos) << "only the letter: " << log;
    ASSERT_NE(game->compositionInputs().outlineAtlas, nullptr);
    EXPECT_EQ(game->compositionInputs().faceColours, (std::array<std::uint16_t, 4>{}));
}

}  // namespace
