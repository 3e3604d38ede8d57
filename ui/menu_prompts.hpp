#pragma once
// The menu's button prompts: every "glyph" element of the document shows the console button its
// "button" attribute names, in the style of the device the player uses now. A glyph the prompt
// font cannot draw shows the button's plain-text label instead.

#include <cstdint>
#include <functional>
#include <vector>

#include "ui/component.hpp"

namespace psx::ui {

class ButtonPromptStyle;

// Whether the prompt font draws a code point.
using PromptGlyphTest = std::function<bool(std::uint32_t codePoint)>;

class MenuPrompts final : public Component {
public:
    // The element is the document's (never null); a null style shows nothing; an empty glyph
    // test means no prompt font, so every prompt shows its label.
    MenuPrompts(rml::Element* element, ButtonPromptStyle* style, PromptGlyphTest hasGlyph = {});

    // Rewrites the prompts when the style changed since the last refresh.
    void refresh() override;

private:
    struct Glyph {
        ShownText text;
        std::uint16_t button;
    };

    ButtonPromptStyle* style_;
    PromptGlyphTest hasGlyph_;
    std::vector<Glyph> glyphs_;
    std::uint32_t appliedChange_ = 0;
    bool appliedOnce_ = false;
};

}  // namespace psx::ui
