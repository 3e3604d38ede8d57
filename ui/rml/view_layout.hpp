#pragma once
// How the view lays a document out: a panel centred in the context holding, top to bottom, the
// tab bar as one row of tabs, each row with its key on the left and its value on the right, and
// every other element with text of its own as a line of text. Every element laid out gets its
// box; the others get an empty one.

#include "ui/rml/element_document.hpp"
#include "ui/rml/fonts.hpp"

struct ImDrawList;

namespace psx::rml {

struct ViewMetrics {
    explicit ViewMetrics(float pixelRatio);
    float fontSize;
    float rowHeight;
    float padding;
    float gap;
    float margin;
    float maxWidth;
};

// Without a draw list the document is laid out and nothing is drawn.
void layoutDocument(ImDrawList* drawList, FontAtlas& fonts, const ViewMetrics& metrics, ElementDocument& document,
                    const Element* focus, Vector2i dimensions);

}  // namespace psx::rml
