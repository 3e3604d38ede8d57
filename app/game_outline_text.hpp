#pragma once
// The Game's outline text: its outline font atlas behind the face the frame presenter asks with
// every committed frame. The atlas's button glyphs follow the host's prompt style of the moment,
// and the record renderer draws from the view the atlas assembled. A Game without an atlas (one
// without a GPU device) outlines nothing.

#include <optional>
#include <span>
#include <string>

#include "present/outline/outline_font_atlas.hpp"
#include "present/presenter/outline_text_port.hpp"
#include "present/render/record_composition.hpp"

namespace psx {
struct Game;
}

namespace psx::host {

// The full path of a host font among the overlay's fonts, or nothing when the assets lack it
// (the asset check logs the miss).
std::optional<std::string> locate_overlay_font(const std::string& name);

class GameOutlineText final : public present::OutlineTextPort {
public:
    explicit GameOutlineText(Game& game) : game_(&game) {}

    void requestGlyphs(std::span<const game::OutlineFont> fonts, const game::OutlineGlyphs* classifier,
                       std::span<present::RecordEntry> entries, std::span<const std::uint16_t> vram) override;
    // The assembled view, when there is one, and the face colours of its buttons.
    void fillInputs(present::CompositionInputs& inputs) const;

private:
    const present::PromptGlyphStyle& promptStyle() const;

    Game* game_;
};

}  // namespace psx::host
