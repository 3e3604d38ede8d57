#pragma once
// Lays the setup document out by its style sheet, in the way of a browser's block and flex boxes
// cut to what the sheet asks for: boxes stacked top to bottom, a flex row side by side with its
// items centred across it, a flex column centring its items when the sheet says so; widths,
// maximum widths, minimum heights, margins, padding (a percentage of the containing width),
// borders, backgrounds, text colours, sizes and centring. Hidden elements keep their room and
// draw nothing; lengths in dp follow the context's pixel ratio.

#include <vector>

#include "ui/rml/view_layout.hpp"
#include "ui/setup/style_sheet.hpp"

namespace setup_ui {

class SetupLayout final : public psx::rml::DocumentLayout {
public:
    explicit SetupLayout(StyleSheet sheet) : sheet_(std::move(sheet)) {}
    void layOut(std::vector<psx::rml::DrawItem>& items, psx::rml::FontAtlas& fonts, float pixelRatio,
                psx::rml::ElementDocument& document, psx::rml::Vector2i dimensions) override;

private:
    StyleSheet sheet_;
};

}  // namespace setup_ui
