#include "ui/rml/fonts.hpp"

#include <imgui.h>

namespace psx::rml {

FontAtlas::FontAtlas() : atlas_(std::make_unique<ImFontAtlas>()) {}

FontAtlas::~FontAtlas() = default;

bool FontAtlas::loadFontFace(const std::filesystem::path&) { return false; }

ImFont* FontAtlas::font(FontStyle style) { return styles_[static_cast<int>(style)]; }

ImFontAtlas& FontAtlas::atlas() { return *atlas_; }

TextureHandle FontAtlas::texture(RenderInterface&) { return 0; }

void FontAtlas::build() { built_ = true; }

}  // namespace psx::rml
