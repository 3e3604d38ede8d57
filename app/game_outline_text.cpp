/*
 * Connects the Game's outline font atlas to the frame presenter and the record renderer. Both
 * entry points do nothing without an atlas and look the prompt style up again at each use.
 */
#include "app/game_outline_text.hpp"

#include "app/game.hpp"
#include "ui/asset_check.hpp"
#include "ui/button_prompt_style.hpp"

namespace psx::host {

std::optional<std::string> locate_overlay_font(const std::string& name) {
    ui::AssetCheck check;
    if (!check.resolveRoot()) return std::nullopt;
    std::string path;
    if (!check.find("fonts/" + name, path)) return std::nullopt;
    return path;
}

const present::PromptGlyphStyle& GameOutlineText::promptStyle() const {
    // Static because the function returns a reference, which must stay valid after the call.
    static const present::NoPromptGlyphs none;
    const ui::ButtonPromptStyle* style = game_->menuMachine.promptStyle();
    // The cast gives both arms a common base type; the two styles would not convert to each other.
    return style != nullptr ? static_cast<const present::PromptGlyphStyle&>(*style) : none;
}

void GameOutlineText::requestGlyphs(std::span<const game::OutlineFont> fonts,
                                    const game::OutlineGlyphs* classifier, std::span<present::RecordEntry> entries,
                                    std::span<const std::uint16_t> vram) {
    if (game_->outlineAtlas == nullptr) return;
    game_->outlineAtlas->requestGlyphs(fonts, classifier, entries, vram, promptStyle());
}

void GameOutlineText::fillInputs(present::CompositionInputs& inputs) const {
    if (game_->outlineAtlas == nullptr) return;
    inputs.outlineAtlas = game_->outlineAtlas->landed();
    // Without a landed view the face colours stay as the caller set them.
    if (inputs.outlineAtlas != nullptr)
        inputs.faceColours = present::OutlineFontAtlas::promptColours(*inputs.outlineAtlas, promptStyle());
}

}  // namespace psx::host
