#pragma once
// How the view lays a document out: a panel centred in the context holding, top to bottom, the
// tab bar as one row of tabs, each row with its key on the left and its value on the right, and
// every other element with text of its own as a line of text. Every element laid out gets its
// box; the others get an empty one. The layout writes down what it would draw, so that a frame
// can draw a layout made earlier.

#include <imgui.h>

#include <string>
#include <vector>

#include "ui/rml/element_document.hpp"
#include "ui/rml/fonts.hpp"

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

// One step of drawing a laid-out document.
struct DrawItem {
    enum class Kind : std::uint8_t { Fill, Outline, Text, PushClip, PopClip };
    Kind kind = Kind::Fill;
    ImVec2 min, max;  // a text's position is min
    ImU32 colour = 0;
    float rounding = 0, thickness = 0;  // of fills and outlines
    FontStyle style = FontStyle::Regular;
    float fontSize = 0, wrap = 0;  // of texts
    std::string text;
};

// A document that is not laid out as a menu brings its own layout.
class DocumentLayout {
public:
    virtual ~DocumentLayout() = default;
    // Replaces `items` with what the document draws, and gives the document and every element
    // drawn its box; pixelRatio is the context's density-independent pixel ratio.
    virtual void layOut(std::vector<DrawItem>& items, FontAtlas& fonts, float pixelRatio, ElementDocument& document,
                        Vector2i dimensions) = 0;
};

// The text of an element with its runs of blanks made one, and none at either end; each <br>
// below it starts a new line.
std::string collapsedText(const Element& element);
// Whether the element has a text child that is not blank.
bool hasOwnText(const Element& element);

// Replaces `items` with what the document's layout draws.
void layoutDocument(std::vector<DrawItem>& items, FontAtlas& fonts, const ViewMetrics& metrics,
                    ElementDocument& document, const Element* focus, Vector2i dimensions);
void drawItems(ImDrawList& drawList, FontAtlas& fonts, const std::vector<DrawItem>& items);

}  // namespace psx::rml
