#pragma once
// The setup screen's style sheet as the screen applies it: rules of simple selectors (a tag, an
// id, classes and pseudo-classes, joined by descendant spaces) with their declarations, and media
// blocks on the viewport's height and width in density-independent pixels. An element's style is
// the cascade of the rules that match it (specificity, then order), its inline properties over
// them, and color, font-size, text-align and visibility inherited from its parent. Shorthands
// (padding, margin, border) are taken apart as they are read.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace psx::rml {
class Element;
}

namespace setup_ui {

// A viewport in density-independent pixels, for the media blocks.
struct Viewport {
    float width = 0, height = 0;
};

class ComputedStyle {
public:
    // The value of a property, or empty when nothing sets it.
    std::string_view get(std::string_view name) const;
    void set(std::string_view name, std::string_view value);

private:
    std::vector<std::pair<std::string, std::string>> values_;
};

class StyleSheet {
public:
    // Reads what it understands of the text; a rule it cannot read is skipped.
    static StyleSheet parse(std::string_view text);

    ComputedStyle compute(const psx::rml::Element& element, const ComputedStyle& parent, Viewport viewport) const;

private:
    struct Compound {
        std::string tag, id;
        std::vector<std::string> classes, pseudoClasses;
    };
    struct MediaFeature {
        bool max = true, height = true;  // max- or min-, height or width
        float dp = 0;
    };
    struct Rule {
        std::vector<Compound> selector;  // outermost first
        std::uint32_t specificity = 0;
        std::vector<MediaFeature> media;
        std::vector<std::pair<std::string, std::string>> declarations;
    };

    static bool matches(const Compound& compound, const psx::rml::Element& element);
    static bool matches(const Rule& rule, const psx::rml::Element& element);
    static bool applies(const Rule& rule, Viewport viewport);
    void readBlock(std::string_view text, const std::vector<MediaFeature>& media);

    std::vector<Rule> rules_;
};

// A length: a number and "dp", "px" or "%"; a bare number is in pixels.
struct Length {
    float value = 0;
    enum class Unit : std::uint8_t { None, Pixels, Dp, Percent } unit = Unit::None;
    static Length parse(std::string_view text);
    bool set() const { return unit != Unit::None; }
    // In pixels: dp times the ratio, a percentage of the reference.
    float pixels(float ratio, float reference) const;
};

// "#rrggbb" or "#rgb" as an opaque ImGui colour (red in the low byte); false when it is neither.
bool parse_colour(std::string_view text, std::uint32_t& colour);

}  // namespace setup_ui
