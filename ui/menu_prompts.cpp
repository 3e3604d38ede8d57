/*
 * Resolves each prompt's button name to a pad bit once, at construction, and afterwards rewrites
 * the prompt texts from the style, but only when its change counter has moved.
 */
#include "ui/menu_prompts.hpp"

#include <cstdlib>
#include <string>
#include <utility>

#include "host/input/pad_buttons.hpp"
#include "support/log.hpp"
#include "ui/button_prompt_style.hpp"
#include "ui/prompt_labels.hpp"
#include "ui/rml/markup.hpp"

namespace psx::ui {

MenuPrompts::MenuPrompts(rml::Element* element, ButtonPromptStyle* style, PromptGlyphTest hasGlyph)
    : Component(element), style_(style), hasGlyph_(std::move(hasGlyph)) {
    if (element == nullptr) {
        vantor::log::logf(vantor::log::kError, "rmlui", "menu prompts made without their document");
        std::abort();
    }
    for (rml::Element* glyph : element->getElementsByTagName("glyph")) {
        const std::string name = glyph->getAttribute("button", "");
        const std::uint16_t button = host::button_from_name(name);
        // Zero means the name was not recognised. The element is left out of glyphs_, so refresh
        // never writes to it.
        if (button == 0) {
            vantor::log::logf(vantor::log::kError, "rmlui",
                              "menu prompt button=\"{}\" names no PSX button; it shows nothing", name);
            continue;
        }
        glyphs_.push_back({ShownText(glyph), button});
    }
}

void MenuPrompts::refresh() {
    if (style_ == nullptr) return;
    // The flag covers the first refresh: the counter could then equal appliedChange_'s initial 0,
    // and the prompts would stay unwritten.
    if (appliedOnce_ && style_->changeCounter() == appliedChange_) return;
    appliedChange_ = style_->changeCounter();
    appliedOnce_ = true;
    for (Glyph& glyph : glyphs_) {
        const std::uint32_t codePoint = style_->glyphOf(glyph.button);
        // The glyph test is checked for being set before the call, since calling an empty
        // std::function throws.
        if (codePoint == 0)
            glyph.text.show("");
        else if (hasGlyph_ && hasGlyph_(codePoint))
            glyph.text.show(rml::toUtf8(static_cast<char32_t>(codePoint)));
        else
            glyph.text.show(promptLabelOf(codePoint));
    }
}

}  // namespace psx::ui
