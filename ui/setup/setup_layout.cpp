/*
 * Turns a document and its style sheet into a flat list of fills and texts in pixels, in painting
 * order. One recursive pass does it: block fixes an element's width from its parent's, hands the
 * inside to content and learns its height from what comes back, so widths flow down and heights
 * flow up. content either sets text or places child blocks in a row or a stack. Where a position
 * depends on sizes not yet known, the same code runs first with the item list detached, and only
 * the drawing run appends items and writes boxes.
 */
#include "ui/setup/setup_layout.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <utility>

namespace setup_ui {

namespace {

using psx::rml::DrawItem;
using psx::rml::Element;

// Deeper than any setup document goes; nothing below it is drawn.
constexpr int kDeepest = 64;
// Opaque white, the value a text's colour holds before the sheet's own is parsed over it.
constexpr std::uint32_t kDefaultText = 0xFFFFFFFFu;

// The order top, right, bottom, left matters: edges fills the struct by position.
struct Edges {
    float top = 0, right = 0, bottom = 0, left = 0;
};

// The room an element takes in its parent, margins included.
struct Extent {
    float width = 0, height = 0;
};

// One layout of one document. It holds references to the sheet and the fonts, so it must not
// outlive the call that made it.
class Pass {
public:
    Pass(const StyleSheet& sheet, psx::rml::FontAtlas& fonts, float ratio, Viewport viewport,
         std::vector<DrawItem>& items)
        : sheet_(sheet), fonts_(fonts), ratio_(ratio), viewport_(viewport), items_(&items) {}

    // Lays the element out with its containing block's left edge at x, its top at y, `width`
    // wide and `height` high (0: not known); centred: the parent centres it across.
    Extent block(Element& element, const ComputedStyle& parent, float x, float y, float width, float height,
                 bool centred, int depth) {
        // An empty extent takes no room, so a branch cut off here leaves its siblings where they
        // would be without it.
        if (depth > kDeepest) return {};
        const ComputedStyle style = sheet_.compute(element, parent, viewport_);
        if (style.get("display") == "none") return {};
        const bool shown = style.get("visibility") != "hidden";
        // Vertical margins and padding given in percent are measured against the width too: 3% in
        // a 1000 pixel wide parent is 30 at the top as well as at the sides.
        const Edges margin = edges(style, "margin", width), padding = edges(style, "padding", width);
        const float border = length(style, "border-width", width);
        const float across = padding.left + padding.right + 2 * border;
        const float down = padding.top + padding.bottom + 2 * border;
        const bool borderBox = style.get("box-sizing") == "border-box";

        // Without a width the box fills its parent less the margins. A set width means the content
        // alone unless box-sizing is border-box: 30 wide with a 2 pixel border on each side makes
        // a box of 34.
        float boxWidth = width - margin.left - margin.right;
        if (const Length set = Length::parse(style.get("width")); set.set())
            boxWidth = set.pixels(ratio_, width) + (borderBox ? 0 : across);
        // The limit is widened by padding and border in the same way. In a 1000 wide parent with
        // 40 of padding on each side, a width of 100% gives 1080 and a maximum of 640 cuts it to
        // 720.
        if (const Length most = Length::parse(style.get("max-width")); most.set())
            boxWidth = std::min(boxWidth, most.pixels(ratio_, width) + (borderBox ? 0 : across));
        // Padding and border are the least a box can be; below that the content width would turn
        // negative.
        boxWidth = std::max(boxWidth, across);
        const float outerWidth = margin.left + boxWidth + margin.right;
        // Margins count as part of what is centred. A box wider than its parent starts at the left
        // edge instead of sliding out on both sides.
        const float left = x + margin.left + (centred ? std::max(0.0f, (width - outerWidth) / 2) : 0);
        const float top = y + margin.top;

        float ownHeight = -1;  // the content's height when the style fixes it
        // A percentage of an unknown height means nothing, so it is ignored and the content
        // decides.
        if (const Length set = Length::parse(style.get("height"));
            set.set() && (set.unit != Length::Unit::Percent || height > 0))
            ownHeight = std::max(0.0f, set.pixels(ratio_, height) - (borderBox ? down : 0));

        // The background and the border go under the content; their size is known after it.
        std::uint32_t background = 0, borderColour = 0;
        const bool hasBackground = drawing() && shown && parse_colour(style.get("background-color"), background);
        const bool hasBorder = drawing() && shown && border > 0 && parse_colour(style.get("border-color"), borderColour);
        // Places for the background and the four border sides are taken now, ahead of the
        // children's items, so that they paint beneath them. They are remembered by index because
        // the children may make the vector move its storage.
        const std::size_t under = drawing() ? items_->size() : 0;
        if (hasBackground) items_->emplace_back();
        if (hasBorder) items_->resize(items_->size() + 4);

        const float contentLeft = left + border + padding.left, contentTop = top + border + padding.top;
        const float contentWidth = boxWidth - across;
        // An unfixed height is passed on as 0, which the children read as not known.
        float contentHeight = content(element, style, contentLeft, contentTop, contentWidth,
                                      std::max(ownHeight, 0.0f), shown, depth);
        // A fixed height wins over the content, which may then reach past the box.
        if (ownHeight >= 0) contentHeight = ownHeight;
        // Applied last, so it can raise a fixed height too. With content-box sizing it bounds the
        // content only: a minimum of 44 with 6 of padding above and below gives a box at least 56
        // high.
        if (const Length least = Length::parse(style.get("min-height"));
            least.set() && least.unit != Length::Unit::Percent)
            contentHeight = std::max(contentHeight, least.pixels(ratio_, 0) - (borderBox ? down : 0));
        const float boxHeight = contentHeight + down;

        if (drawing() && shown) {
            // The element's box takes in border and padding but not the margins.
            element.setBox({{left, top}, {boxWidth, boxHeight}});
            const float right = left + boxWidth, bottom = top + boxHeight;
            std::size_t at = under;
            if (hasBackground) fill((*items_)[at++], {left, top}, {right, bottom}, background);
            if (hasBorder) {
                fill((*items_)[at++], {left, top}, {right, top + border}, borderColour);
                fill((*items_)[at++], {left, bottom - border}, {right, bottom}, borderColour);
                // The left and right sides stop short of the top and bottom ones, so no corner is
                // painted twice, which would show with a translucent colour.
                fill((*items_)[at++], {left, top + border}, {left + border, bottom - border}, borderColour);
                fill((*items_)[at++], {right - border, top + border}, {right, bottom - border}, borderColour);
            }
        }
        // Margins are part of the room returned, so neighbouring margins add up and do not
        // collapse into one.
        return {outerWidth, margin.top + boxHeight + margin.bottom};
    }

private:
    bool drawing() const { return items_ != nullptr; }

    float length(const ComputedStyle& style, std::string_view name, float reference) const {
        return Length::parse(style.get(name)).pixels(ratio_, reference);
    }
    Edges edges(const ComputedStyle& style, std::string_view property, float reference) const {
        const std::string name(property);
        return {length(style, name + "-top", reference), length(style, name + "-right", reference),
                length(style, name + "-bottom", reference), length(style, name + "-left", reference)};
    }
    static void fill(DrawItem& item, ImVec2 from, ImVec2 to, std::uint32_t colour) {
        item.kind = DrawItem::Kind::Fill;
        item.min = from;
        item.max = to;
        item.colour = colour;
        item.rounding = 0;
    }

    // Runs `lay` without drawing, for the sizes it gives.
    template <class Lay>
    auto measured(Lay&& lay) {
        // The old pointer is put back, not a fresh one, so a measurement nested inside another
        // restores null and the outer one still draws nothing.
        std::vector<DrawItem>* items = std::exchange(items_, nullptr);
        auto result = lay();
        items_ = items;
        return result;
    }

    // The content's height.
    float content(Element& element, const ComputedStyle& style, float x, float y, float width, float height,
                  bool shown, int depth) {
        // An element with text of its own is set as a single text; its child elements get no
        // blocks.
        if (psx::rml::hasOwnText(element)) return text(element, style, x, y, width, shown);
        std::vector<Element*> children;
        for (const auto& child : element.children())
            if (!child->isText()) children.push_back(child.get());
        const bool flex = style.get("display") == "flex";
        if (flex && style.get("flex-direction") == "row") {
            // Side by side, each as wide as it asks or else the rest of the row, centred across
            // the row's height when the sheet says so.
            const bool centre = style.get("align-items") == "center";
            std::vector<float> heights;
            float tallest = 0;
            // The tallest child is known only after all have been measured, and centring needs it
            // before the first is drawn. Both runs must advance the cursor alike, or the heights
            // found here would belong to other widths.
            measured([&] {
                float cursor = x;
                for (Element* child : children) {
                    const Extent extent =
                        block(*child, style, cursor, y, std::max(0.0f, x + width - cursor), height, false, depth + 1);
                    heights.push_back(extent.height);
                    tallest = std::max(tallest, extent.height);
                    cursor += extent.width;
                }
                return 0;
            });
            float cursor = x;
            for (std::size_t i = 0; i < children.size(); ++i) {
                // With a mark 34 high and a label 20 high, the label is moved down by 7.
                const float at = y + (centre ? (tallest - heights[i]) / 2 : 0);
                cursor += block(*children[i], style, cursor, at, std::max(0.0f, x + width - cursor), height, false,
                                depth + 1)
                              .width;
            }
            return tallest;
        }
        // Stacked; a flex column may centre its items across and, in a known height, along.
        const bool centreAcross = flex && style.get("align-items") == "center";
        // Places the children from top downwards and returns the height they used; it serves both
        // for measuring and for drawing.
        const auto stack = [&](float top) {
            float used = 0;
            for (Element* child : children)
                used += block(*child, style, x, top + used, width, height, centreAcross, depth + 1).height;
            return used;
        };
        // Centring down the column needs a known height. A stack of 500 in a height of 800 starts
        // 150 down; one taller than the room starts at the top.
        float offset = 0;
        if (flex && style.get("justify-content") == "center" && height > 0)
            offset = std::max(0.0f, (height - measured([&] { return stack(y); })) / 2);
        // The offset counts as used height, so the result reaches to the stack's lower end.
        return offset + stack(y + offset);
    }

    float text(const Element& element, const ComputedStyle& style, float x, float y, float width, bool shown) {
        const std::string value = psx::rml::collapsedText(element);
        const Length size = Length::parse(style.get("font-size"));
        // A font size that is missing or in percent falls back to the atlas's own size, scaled by
        // the ratio.
        const float pixels = size.set() && size.unit != Length::Unit::Percent
                                 ? size.pixels(ratio_, 0)
                                 : psx::rml::FontAtlas::kPixelSize * ratio_;
        ImFont* font = fonts_.font(psx::rml::FontStyle::Regular);
        // Measured with the same size and wrap width that the item carries, so the height reserved
        // here fits the text as it is drawn.
        const ImVec2 extent =
            font->CalcTextSizeA(pixels, FLT_MAX, width, value.data(), value.data() + value.size());
        if (drawing() && shown) {
            float left = x;
            // Centres the text as one piece by its widest line; the lines of a wrapped text share
            // their left edge.
            if (style.get("text-align") == "center" && extent.x <= width) left += (width - extent.x) / 2;
            std::uint32_t colour = kDefaultText;
            parse_colour(style.get("color"), colour);
            DrawItem& item = items_->emplace_back();
            item.kind = DrawItem::Kind::Text;
            // A text item carries only its top left corner; its extent follows from the font size
            // and the wrap width.
            item.min = item.max = ImVec2(left, y);
            item.colour = colour;
            item.fontSize = pixels;
            item.wrap = width;
            item.text = value;
        }
        return extent.y;
    }

    const StyleSheet& sheet_;
    psx::rml::FontAtlas& fonts_;
    float ratio_;
    Viewport viewport_;
    std::vector<DrawItem>* items_;  // null while measuring
};

}  // namespace

void SetupLayout::layOut(std::vector<DrawItem>& items, psx::rml::FontAtlas& fonts, float pixelRatio,
                         psx::rml::ElementDocument& document, psx::rml::Vector2i dimensions) {
    items.clear();
    // Keeps the divisions below from meeting a zero or negative ratio.
    const float ratio = std::max(pixelRatio, 1e-3f);
    const auto width = static_cast<float>(dimensions.x), height = static_cast<float>(dimensions.y);
    // The viewport goes to the sheet in dp while the layout works in pixels: 1280 pixels at a
    // ratio of 2 count as 640dp.
    Pass pass(sheet_, fonts, ratio, {width / ratio, height / ratio}, items);
    pass.block(document, ComputedStyle(), 0, 0, width, height, false, 0);
    // Every point of the screen belongs to it, for the clicks.
    document.setBox({{0, 0}, {width, height}});
}

}  // namespace setup_ui
