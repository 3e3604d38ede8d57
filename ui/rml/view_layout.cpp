/*
 * Turns a document into a flat list of positioned draw items and later replays that list onto an
 * ImGui draw list. A Layout object walks the element tree once, stacks tab bars, rows and text
 * lines downwards by a running content height, and gives each its box shifted by the scroll
 * position. At the end it hands the document the view and content heights. Measuring and drawing
 * use the same fonts and sizes, so the atlas passed to drawItems must be the one used for the
 * layout.
 */
#include "ui/rml/view_layout.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

namespace psx::rml {
namespace {

// The fourth number is alpha. Rows and tabs are a thin white laid over the panel, 20 of 255 or
// about 8 percent for a row, so they lighten it rather than cover it.
constexpr ImU32 kPanel = IM_COL32(16, 18, 26, 216);
constexpr ImU32 kRow = IM_COL32(255, 255, 255, 20);
constexpr ImU32 kTab = IM_COL32(255, 255, 255, 32);
constexpr ImU32 kSelected = IM_COL32(70, 120, 230, 220);
constexpr ImU32 kFocused = IM_COL32(90, 150, 255, 170);
constexpr ImU32 kFocusRing = IM_COL32(255, 255, 255, 230);
constexpr ImU32 kText = IM_COL32(236, 238, 244, 255);
constexpr ImU32 kValueText = IM_COL32(170, 205, 255, 255);
constexpr ImU32 kDisabledText = IM_COL32(130, 132, 140, 255);
// How far a tab label may shrink to fit its tab before it is cut.
constexpr float kSmallestTabText = 0.5f;

}  // namespace

std::string collapsedText(const Element& element) {
    std::string out;
    // A blank is only noted here and written before the next visible character. That drops blanks
    // at either end and joins runs across neighbouring text nodes: "  a \n b " gives "a b".
    bool blank = false;
    auto add = [&](std::string_view text) {
        for (char c : text) {
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                blank = true;
                continue;
            }
            // No space is written at the very start or right after a line break.
            if (blank && !out.empty() && out.back() != '\n') out += ' ';
            blank = false;
            out += c;
        }
    };
    // A <br> also discards a pending blank, so "a <br> b" becomes "a", a new line and "b" with no
    // stray spaces.
    walkTree(element, [&](const Element& node) {
        if (node.isText())
            add(node.getText());
        else if (node.getTagName() == "br")
            out += '\n', blank = false;
        return Walk::Descend;
    });
    return out;
}

// Only direct children count, so a container whose text sits in nested elements is descended into
// instead of becoming one line. The blanks are the same four as in collapsedText, so an element
// that passes has text to show.
bool hasOwnText(const Element& element) {
    return std::ranges::any_of(element.children(), [](const auto& child) {
        return child->isText() && child->getText().find_first_not_of(" \t\r\n") != std::string::npos;
    });
}

namespace {

// Looks at this element alone. Hidden ancestors need no check in the walk, which skips the whole
// subtree of a hidden element. A pane is hidden unless it has the "shown" pseudo-class.
bool hiddenHere(const Element& element) {
    return element.getProperty("display") == "none" || element.getProperty("visibility") == "hidden" ||
           (element.getTagName() == "pane" && !element.isPseudoClassSet("shown"));
}

// The style is chosen by the line's own tag and holds for the whole line; a <b> inside a paragraph
// does not change it. Headings differ in face, not in size.
FontStyle styleOf(const Element& element) {
    const std::string& tag = element.getTagName();
    if (tag == "h1" || tag == "h2" || tag == "h3") return FontStyle::CondensedBold;
    if (tag == "b" || tag == "strong" || tag == "tab") return FontStyle::Bold;
    return FontStyle::Regular;
}

// Lays out one document and is used for a single run(), since y_ starts at 0 and only grows. It
// holds references to the caller's items, fonts and metrics, so it must not outlive the call.
class Layout {
public:
    Layout(std::vector<DrawItem>& items, FontAtlas& fonts, const ViewMetrics& metrics, ElementDocument& document,
           const Element* focus, Vector2i dimensions)
        : items_(items), fonts_(fonts), m_(metrics), document_(document), focus_(focus) {
        // The column fills the context less both margins, up to maxWidth. With a font size of 10
        // the margin is 15 and the maximum 360: a context 500 wide gives 360 starting at x 70, one
        // 200 wide gives 170 starting at 15.
        float width = std::min(static_cast<float>(dimensions.x) - 2 * m_.margin, m_.maxWidth);
        left_ = (static_cast<float>(dimensions.x) - width) / 2;
        // A context narrower than its two margins would give a negative width; at least 1 keeps
        // the later sizes positive.
        width_ = std::max(width, 1.0f);
        top_ = m_.margin;
        viewHeight_ = std::max(static_cast<float>(dimensions.y) - 2 * m_.margin, 1.0f);
        scroll_ = document.scrollTop();
    }

    void run() {
        ImVec2 panelMin(left_ - m_.padding, top_ - m_.padding);
        ImVec2 panelMax(left_ + width_ + m_.padding, top_ + viewHeight_ + m_.padding);
        // The document's box takes in the padding, so a click on the panel's rim still hits the
        // document.
        document_.setBox({{panelMin.x, panelMin.y}, {panelMax.x - panelMin.x, panelMax.y - panelMin.y}});
        items_.clear();
        shape(DrawItem::Kind::Fill, panelMin, panelMax, kPanel, m_.padding);
        // Content is clipped to the view inside the padding, so scrolled rows end before the
        // panel's edge. The matching PopClip follows the walk.
        shape(DrawItem::Kind::PushClip, ImVec2(left_, top_), ImVec2(left_ + width_, top_ + viewHeight_));
        walk();
        shape(DrawItem::Kind::PopClip, {}, {});
        // Reported after the walk, because the content height is known only then. The scroll
        // passed back is the one the boxes were placed with.
        document_.setViewTop(top_);
        document_.setLayoutScrollTop(scroll_);
        document_.setViewHeight(viewHeight_);
        // The last item added a gap behind it, which is taken off again. With no items this would
        // be negative, hence the 0.
        document_.setContentHeight(std::max(0.0f, y_ - m_.gap));
    }

private:
    void walk() {
        // The two special tags are tested before the text check, so a select-button with text of
        // its own is still a row. Whatever is laid out is not descended into; it deals with its
        // children itself. A plain container is only passed through and gets no box.
        walkTree(document_, [&](Element& element) {
            if (element.isText() || hiddenHere(element)) return Walk::Skip;
            if (element.getTagName() == "tab-bar")
                tabBar(element);
            else if (element.getTagName() == "select-button")
                row(element);
            else if (hasOwnText(element))
                textLine(element);
            else
                return Walk::Descend;
            return Walk::Skip;
        });
    }

    // Converts content coordinates, which start at 0 and ignore scrolling, to context coordinates.
    // With top_ 15 and a scroll of 40, content at 100 lands at 75.
    Box place(float x, float contentY, float width, float height) const {
        return {{x, top_ + contentY - scroll_}, {width, height}};
    }
    static ImVec2 min(const Box& box) { return {box.position.x, box.position.y}; }
    static ImVec2 max(const Box& box) { return {box.position.x + box.size.x, box.position.y + box.size.y}; }

    DrawItem& shape(DrawItem::Kind kind, ImVec2 from, ImVec2 to, ImU32 colour = 0, float rounding = 0) {
        // The returned reference holds only until the next item is added, as the vector may then
        // move; callers finish the item at once.
        DrawItem& item = items_.emplace_back();
        item.kind = kind;
        item.min = from;
        item.max = to;
        item.colour = colour;
        item.rounding = rounding;
        return item;
    }
    // A size of 0 is the document's text size.
    void text(FontStyle style, ImVec2 at, ImU32 colour, const std::string& value, float wrap = 0, float size = 0) {
        DrawItem& item = shape(DrawItem::Kind::Text, at, at, colour);
        item.style = style;
        item.fontSize = size > 0 ? size : m_.fontSize;
        item.wrap = wrap;
        item.text = value;
    }
    // A text that draws nothing outside [from, to], so a long one cannot run over its neighbour.
    void clippedText(ImVec2 from, ImVec2 to, FontStyle style, ImVec2 at, ImU32 colour, const std::string& value,
                     float size = 0) {
        // With no room left `to` may lie left of `from`; the clip then has zero width instead of
        // being inverted.
        shape(DrawItem::Kind::PushClip, from, ImVec2(std::max(from.x, to.x), to.y));
        text(style, at, colour, value, 0, size);
        shape(DrawItem::Kind::PopClip, {}, {});
    }
    void fill(const Box& box, ImU32 colour) { shape(DrawItem::Kind::Fill, min(box), max(box), colour, 4); }
    void outline(const Box& box, ImU32 colour) {
        shape(DrawItem::Kind::Outline, min(box), max(box), colour, 4).thickness = 2;
    }
    // Measured at the document's text size without wrapping; for text with line breaks it is the
    // widest line. tabBar scales the result for smaller labels.
    float textWidth(FontStyle style, const std::string& value) const {
        return fonts_.font(style)->CalcTextSizeA(m_.fontSize, FLT_MAX, 0, value.data(), value.data() + value.size()).x;
    }
    float centredTextY(const Box& box) const { return box.position.y + (box.size.y - m_.fontSize) / 2; }

    // Tabs share the bar evenly while every label fits its share. Otherwise each tab is as wide
    // as its label and the slack is shared; labels too wide for the bar even so are drawn smaller,
    // all by one factor, down to half size, and only then cut.
    void tabBar(Element& bar) {
        std::vector<Element*> tabs;
        // Hidden tabs get neither a share of the bar nor a box.
        for (Element* tab : bar.getElementsByTagName("tab"))
            if (tab->isDisplayed()) tabs.push_back(tab);
        Box barBox = place(left_, y_, width_, m_.rowHeight);
        bar.setBox(barBox);
        if (!tabs.empty()) {
            const auto count = static_cast<float>(tabs.size());
            // What is left for the tabs once the gaps between them are taken off.
            const float room = std::max(width_ - m_.gap * (count - 1), 1.0f);
            std::vector<std::string> labels;
            std::vector<float> natural;  // a label's width with its padding
            float needed = 0, widest = 0;
            for (Element* tab : tabs) {
                labels.push_back(collapsedText(*tab));
                natural.push_back(textWidth(FontStyle::Bold, labels.back()) + 2 * m_.padding);
                needed += natural.back();
                widest = std::max(widest, natural.back());
            }
            // With 300 of room and 400 needed the labels shrink to 0.75; with 1000 needed, 0.3 is
            // raised to 0.5 and the labels are cut. The padding in each natural width keeps the
            // divisor above 0.
            const float shrink = std::clamp(room / needed, kSmallestTabText, 1.0f);
            const float size = m_.fontSize * shrink;
            float x = left_;
            for (std::size_t i = 0; i < tabs.size(); ++i) {
                Element& tab = *tabs[i];
                // Each case adds up to the room. With 300 for three tabs, labels up to 100 get 100
                // each; 50, 60 and 130 leave a slack of 60 and become 70, 80 and 150; 100, 100 and
                // 200 are scaled to 75, 75 and 150.
                const float width = widest <= room / count ? room / count
                                    : needed <= room       ? natural[i] + (room - needed) / count
                                                           : natural[i] * room / needed;
                Box box = place(x, y_, width, m_.rowHeight);
                x += width + m_.gap;
                tab.setBox(box);
                fill(box, tab.isPseudoClassSet("selected") ? kSelected : kTab);
                if (&tab == focus_) outline(box, kFocusRing);
                const float label = textWidth(FontStyle::Bold, labels[i]) * shrink;
                // Centred while it fits. A label that is too wide starts at the padding instead,
                // so its beginning stays readable and its end is cut.
                const float labelX = box.position.x + std::max(m_.padding * shrink, (box.size.x - label) / 2);
                clippedText(min(box), max(box), FontStyle::Bold,
                            {labelX, box.position.y + (box.size.y - size) / 2},
                            tab.isDisabled() ? kDisabledText : kText, labels[i], size);
            }
        }
        // The bar takes up its height even when no tab is displayed.
        y_ += m_.rowHeight + m_.gap;
    }

    void row(Element& row) {
        Box box = place(left_, y_, width_, m_.rowHeight);
        row.setBox(box);
        // Focus on an element inside the row lights up the whole row.
        bool focused = &row == focus_ || (focus_ != nullptr && row.isAncestorOf(focus_));
        fill(box, focused ? kFocused : kRow);
        Element* key = row.querySelector("key");
        Element* value = row.querySelector("value");
        // A row without a key element shows its whole text on the left.
        std::string keyText = collapsedText(key != nullptr ? *key : row);
        bool disabled = row.isDisabled();
        float textY = centredTextY(box);
        float keyX = box.position.x + m_.padding;
        float right = box.position.x + box.size.x - m_.padding;
        // Where both do not fit, the value keeps at most the right half and the key what is left.
        const bool hasValue = value != nullptr && !hiddenHere(*value);
        std::string valueText = hasValue ? collapsedText(*value) : std::string();
        // For a row at x 0, 300 wide with padding 10, the right edge is 290. A value 50 wide
        // starts at 240; one 200 wide would start at 90, is held at 150 and is cut at 290.
        float valueX = std::max(right - textWidth(FontStyle::Bold, valueText), box.position.x + box.size.x / 2);
        float keyEnd = hasValue ? valueX - m_.gap : right;
        clippedText({keyX, box.position.y}, {keyEnd, box.position.y + box.size.y}, FontStyle::Regular, {keyX, textY},
                    disabled ? kDisabledText : kText, keyText);
        // The key's box covers just the visible part of its text, not the whole left side.
        if (key != nullptr)
            key->setBox({{keyX, box.position.y},
                         {std::max(0.0f, std::min(textWidth(FontStyle::Regular, keyText), keyEnd - keyX)), box.size.y}});
        if (hasValue) {
            clippedText({valueX, box.position.y}, {right, box.position.y + box.size.y}, FontStyle::Bold,
                        {valueX, textY}, disabled ? kDisabledText : kValueText, valueText);
            value->setBox({{valueX, box.position.y}, {right - valueX, box.size.y}});
        }
        y_ += m_.rowHeight + m_.gap;
    }

    void textLine(Element& element) {
        FontStyle style = styleOf(element);
        std::string value = collapsedText(element);
        float wrap = width_ - 2 * m_.padding;
        // Measured with the same style, size and wrap width as the text is drawn with; otherwise
        // the next item would overlap the line or leave a hole.
        float height = fonts_.font(style)
                           ->CalcTextSizeA(m_.fontSize, FLT_MAX, wrap, value.data(), value.data() + value.size())
                           .y;
        Box box = place(left_, y_, width_, height + m_.padding);
        element.setBox(box);
        // The padding added to the height is split evenly above and below the text.
        text(style, {box.position.x + m_.padding, box.position.y + m_.padding / 2}, kText, value, wrap);
        y_ += box.size.y + m_.gap;
    }

    std::vector<DrawItem>& items_;
    FontAtlas& fonts_;
    const ViewMetrics& m_;
    ElementDocument& document_;
    const Element* focus_;
    float left_ = 0, width_ = 0, top_ = 0, viewHeight_ = 0, scroll_ = 0;
    float y_ = 0;  // content height laid out so far
};

}  // namespace

// fontSize is declared first and so is initialised before the sizes derived from it; keep that
// order. A font size of 20 gives rows of 36, padding 12, gaps of 5, margins of 30 and a width of
// at most 720.
ViewMetrics::ViewMetrics(float pixelRatio)
    : fontSize(FontAtlas::kPixelSize * pixelRatio),
      rowHeight(fontSize * 1.8f),
      padding(fontSize * 0.6f),
      gap(fontSize * 0.25f),
      margin(fontSize * 1.5f),
      maxWidth(fontSize * 36) {}

void layoutDocument(std::vector<DrawItem>& items, FontAtlas& fonts, const ViewMetrics& metrics,
                    ElementDocument& document, const Element* focus, Vector2i dimensions) {
    Layout(items, fonts, metrics, document, focus, dimensions).run();
}

// Replays items in order, later ones on top. Pushes and pops must balance within the list, or the
// draw list's clip stack is left wrong for what follows.
void drawItems(ImDrawList& drawList, FontAtlas& fonts, const std::vector<DrawItem>& items) {
    for (const DrawItem& item : items) {
        switch (item.kind) {
        case DrawItem::Kind::Fill: drawList.AddRectFilled(item.min, item.max, item.colour, item.rounding); break;
        case DrawItem::Kind::Outline:
            drawList.AddRect(item.min, item.max, item.colour, item.rounding, 0, item.thickness);
            break;
        case DrawItem::Kind::Text:
            drawList.AddText(fonts.font(item.style), item.fontSize, item.min, item.colour, item.text.data(),
                             item.text.data() + item.text.size(), item.wrap);
            break;
        // `true` intersects with the clip already in force, so a label's clip cannot reach outside
        // the scrolled view.
        case DrawItem::Kind::PushClip: drawList.PushClipRect(item.min, item.max, true); break;
        case DrawItem::Kind::PopClip: drawList.PopClipRect(); break;
        }
    }
}

}  // namespace psx::rml
