#pragma once
// What a prompt shows where the prompt font cannot draw its glyph: a short plain-text name of
// the key or button, in the characters every overlay face has.

#include <cstdint>
#include <string_view>

namespace psx::ui {

// The label of a prompt-font code point as ButtonPromptStyle::glyphOf gives them; empty for 0
// and for a code point that is no prompt.
std::string_view promptLabelOf(std::uint32_t codePoint);

}  // namespace psx::ui
