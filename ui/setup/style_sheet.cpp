/*
 * Turns style sheet text into a flat list of rules and works out an element's style from them.
 * Parsing strips comments, walks the braces, carries media conditions down into nested blocks and
 * stores one rule per selector, in source order. Computing starts from the parent's inherited
 * values, lays the winning declarations over them and the inline properties last, so a parent's
 * style has to be computed before its children's. Values stay text throughout; the length and
 * colour readers at the end turn them into numbers when a caller asks.
 */
#include "ui/setup/style_sheet.hpp"

#include <algorithm>
#include <charconv>

#include "ui/rml/element.hpp"

namespace setup_ui {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";
// What a child takes from its parent when no rule of its own sets it.
constexpr std::string_view kInherited[] = {"color", "font-size", "text-align", "visibility"};
// What the screen sets on elements as it runs.
constexpr std::string_view kInline[] = {"display", "visibility", "width"};

// Text that is all blanks returns early, so the second search is sure to find a character and the
// length can't wrap.
std::string_view trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Pieces are trimmed and empty ones dropped, so "a; ;b;" gives "a" and "b". The results are views
// into the text and live no longer than it does.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find(separator, at);
        if (end == std::string_view::npos) end = text.size();
        if (std::string_view part = trim(text.substr(at, end - at)); !part.empty()) parts.push_back(part);
        at = end + 1;
    }
    return parts;
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t at = text.find_first_not_of(kBlanks); at != std::string_view::npos;) {
        // The last word has no blank after it, so the search gives npos; clamping it to the size
        // ends the word there, and the next search then ends the loop.
        std::size_t end = std::min(text.find_first_of(kBlanks, at), text.size());
        out.push_back(text.substr(at, end - at));
        at = text.find_first_not_of(kBlanks, end);
    }
    return out;
}

std::string without_comments(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t open = text.find("/*", at);
        out.append(text.substr(at, open == std::string_view::npos ? text.size() - at : open - at));
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find("*/", open + 2);
        at = close == std::string_view::npos ? text.size() : close + 2;
    }
    return out;
}

using Declarations = std::vector<std::pair<std::string, std::string>>;

// One to four values for the four sides, as CSS spreads them.
void sides(Declarations& out, std::string_view property, std::string_view value) {
    const std::vector<std::string_view> v = words(value);
    if (v.empty() || v.size() > 4) return;
    // A missing side copies the one it mirrors: "4dp 8dp" gives top and bottom 4dp, right and left
    // 8dp. Left copies right, so right has to be settled first.
    const std::string_view top = v[0], right = v.size() > 1 ? v[1] : top, bottom = v.size() > 2 ? v[2] : top,
                           left = v.size() > 3 ? v[3] : right;
    const std::string name(property);
    out.emplace_back(name + "-top", top);
    out.emplace_back(name + "-right", right);
    out.emplace_back(name + "-bottom", bottom);
    out.emplace_back(name + "-left", left);
}

// The result keeps the written order and may name a property twice; compute() lets the later one
// win, so "padding: 8dp; padding-left: 2dp" ends with 2dp on the left. A piece with no colon, name
// or value is skipped.
Declarations declarations(std::string_view body) {
    Declarations out;
    for (std::string_view declaration : split(body, ';')) {
        const std::size_t colon = declaration.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trim(declaration.substr(0, colon));
        const std::string_view value = trim(declaration.substr(colon + 1));
        if (name.empty() || value.empty()) continue;
        if (name == "padding" || name == "margin") {
            sides(out, name, value);
        } else if (name == "border") {
            for (std::string_view word : words(value))
                out.emplace_back(word.starts_with('#') ? "border-color" : "border-width", word);
        } else {
            out.emplace_back(name, value);
        }
    }
    return out;
}

}  // namespace

// The view points into this object's own storage, so a later set() can leave it dangling.
std::string_view ComputedStyle::get(std::string_view name) const {
    const auto found = std::ranges::find(values_, name, &std::pair<std::string, std::string>::first);
    return found != values_.end() ? std::string_view(found->second) : std::string_view();
}

// Replaces in place, so a name is held once and later layers of the cascade overwrite earlier
// ones.
void ComputedStyle::set(std::string_view name, std::string_view value) {
    const auto found = std::ranges::find(values_, name, &std::pair<std::string, std::string>::first);
    if (found != values_.end())
        found->second = value;
    else
        values_.emplace_back(name, value);
}

StyleSheet StyleSheet::parse(std::string_view text) {
    StyleSheet sheet;
    // The stripped text is a temporary that lives until this call returns. That is enough, because
    // rules copy what they keep into strings of their own.
    sheet.readBlock(without_comments(text), {});
    return sheet;
}

void StyleSheet::readBlock(std::string_view text, const std::vector<MediaFeature>& media) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t open = text.find('{', at);
        if (open == std::string_view::npos) return;
        std::size_t close = open + 1;
        // Counts nested braces so that a media block is taken whole. It stops one past the
        // matching brace: for "a{b}" open is 1, close ends at 4 and the body is "b".
        for (int depth = 1; close < text.size() && depth > 0; ++close) depth += text[close] == '{' ? 1 : text[close] == '}' ? -1 : 0;
        const std::string_view prelude = trim(text.substr(at, open - at));
        const std::string_view body = text.substr(open + 1, std::max<std::size_t>(close - 1, open + 1) - open - 1);
        at = close;
        if (prelude.starts_with("@media")) {
            // Starts from the enclosing conditions, so a block inside another applies when both
            // sets hold.
            std::vector<MediaFeature> nested = media;
            for (std::size_t paren = prelude.find('('); paren != std::string_view::npos;
                 paren = prelude.find('(', paren + 1)) {
                const std::size_t end = prelude.find(')', paren);
                const std::string_view feature = prelude.substr(paren + 1, end == std::string_view::npos ? end : end - paren - 1);
                const std::size_t colon = feature.find(':');
                if (colon == std::string_view::npos) continue;
                const std::string_view name = trim(feature.substr(0, colon));
                const Length length = Length::parse(trim(feature.substr(colon + 1)));
                if (!name.ends_with("height") && !name.ends_with("width")) continue;
                nested.push_back({.max = name.starts_with("max-"), .height = name.ends_with("height"), .dp = length.value});
            }
            // The inner rules join the same list at this point, which keeps source order across
            // media blocks for breaking ties.
            readBlock(body, nested);
            continue;
        }
        // Read once and copied into a rule for each selector of the comma list, since each
        // selector has a specificity of its own.
        const Declarations declared = declarations(body);
        for (std::string_view selector : split(prelude, ',')) {
            Rule rule{.selector = {}, .specificity = 0, .media = media, .declarations = declared};
            std::uint32_t ids = 0, classes = 0, tags = 0;
            for (std::string_view word : words(selector)) {
                Compound compound;
                // Cuts a word at its marks: "button.primary:hover" becomes the tag button, the
                // class primary and the pseudo-class hover. A "*" sets nothing and adds no weight.
                for (std::size_t part = 0; part < word.size();) {
                    const char kind = word[part];
                    const bool marked = kind == '#' || kind == '.' || kind == ':';
                    const std::size_t from = marked ? part + 1 : part;
                    const std::size_t end = std::min(word.find_first_of("#.:", from), word.size());
                    const std::string name(word.substr(from, end - from));
                    if (kind == '#')
                        compound.id = name, ++ids;
                    else if (kind == '.')
                        compound.classes.push_back(name), ++classes;
                    else if (kind == ':')
                        compound.pseudoClasses.push_back(name), ++classes;
                    else if (name != "*")
                        compound.tag = name, ++tags;
                    part = end;
                }
                rule.selector.push_back(std::move(compound));
            }
            // matches() reads the last compound unconditionally, so a rule with an empty selector
            // must not be stored.
            if (rule.selector.empty()) continue;
            // Packs the counts into one number that compares ids first, then classes, then tags,
            // as long as the lower counts stay under 100. "#list .row p" gives 10101.
            rule.specificity = ids * 10000 + classes * 100 + tags;
            rules_.push_back(std::move(rule));
        }
    }
}

// A part the compound leaves empty sets no condition, so an empty compound fits any element that
// isn't text.
bool StyleSheet::matches(const Compound& compound, const psx::rml::Element& element) {
    if (element.isText()) return false;
    if (!compound.tag.empty() && element.getTagName() != compound.tag) return false;
    if (!compound.id.empty() && element.getId() != compound.id) return false;
    return std::ranges::all_of(compound.classes, [&](const std::string& name) { return element.isClassSet(name); }) &&
           std::ranges::all_of(compound.pseudoClasses,
                               [&](const std::string& name) { return element.isPseudoClassSet(name); });
}

// Works from right to left: the last compound must fit the element itself, the others some
// ancestors in order. Taking the nearest fitting ancestor is enough with descendant spaces, as it
// leaves the most ancestors for the compounds still to come.
bool StyleSheet::matches(const Rule& rule, const psx::rml::Element& element) {
    if (!matches(rule.selector.back(), element)) return false;
    const psx::rml::Element* ancestor = element.getParentNode();
    for (std::size_t i = rule.selector.size() - 1; i-- > 0;) {
        while (ancestor != nullptr && !matches(rule.selector[i], *ancestor)) ancestor = ancestor->getParentNode();
        if (ancestor == nullptr) return false;
        // Steps past the ancestor just used, so one element can't satisfy two compounds.
        ancestor = ancestor->getParentNode();
    }
    return true;
}

// Both bounds include the limit itself: at a height of 400, "max-height: 400dp" and "min-height:
// 400dp" both hold. A rule outside media blocks has no conditions and applies.
bool StyleSheet::applies(const Rule& rule, Viewport viewport) {
    return std::ranges::all_of(rule.media, [&](const MediaFeature& feature) {
        const float size = feature.height ? viewport.height : viewport.width;
        return feature.max ? size <= feature.dp : size >= feature.dp;
    });
}

ComputedStyle StyleSheet::compute(const psx::rml::Element& element, const ComputedStyle& parent,
                                  Viewport viewport) const {
    ComputedStyle style;
    for (std::string_view name : kInherited)
        if (std::string_view value = parent.get(name); !value.empty()) style.set(name, value);
    // The winning declaration of each property: the most specific, and of those the last.
    struct Winner {
        std::string_view name, value;
        std::uint32_t specificity;
    };
    // The winners are views into rules_, which stays unchanged during this call; style.set()
    // copies them out.
    std::vector<Winner> winners;
    for (const Rule& rule : rules_) {
        if (!applies(rule, viewport) || !matches(rule, element)) continue;
        for (const auto& [name, value] : rule.declarations) {
            const auto found = std::ranges::find(winners, std::string_view(name), &Winner::name);
            if (found == winners.end())
                winners.push_back({name, value, rule.specificity});
            else if (rule.specificity >= found->specificity)
                *found = {name, value, rule.specificity};
        }
    }
    for (const Winner& winner : winners) style.set(winner.name, winner.value);
    // Inline values are set last and so beat any specificity; an empty one leaves the cascade's
    // value standing.
    for (std::string_view name : kInline)
        if (std::string value = element.getProperty(name); !value.empty()) style.set(name, value);
    return style;
}

// Reads sign, digits and unit in one pass: "12.5dp" builds 12, then adds 5 * 0.1. No digits or an
// unknown unit gives an unset length, so "auto" and "1.2.3" both do, the latter because the second
// point ends the number.
Length Length::parse(std::string_view text) {
    text = trim(text);
    // Plain decimals only, whatever the C locale's decimal point.
    Length length;
    std::size_t at = text.starts_with('-') ? 1 : 0;
    float scale = 0;  // 0 before the point
    bool digits = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.' && scale == 0) {
            scale = 0.1f;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (scale == 0) {
                length.value = length.value * 10 + static_cast<float>(c - '0');
            } else {
                length.value += static_cast<float>(c - '0') * scale;
                scale /= 10;
            }
        } else {
            break;
        }
    }
    if (!digits) return {};
    if (text.starts_with('-')) length.value = -length.value;
    const std::string_view unit = text.substr(at);
    if (unit == "dp")
        length.unit = Unit::Dp;
    else if (unit == "%")
        length.unit = Unit::Percent;
    else if (unit == "px" || unit.empty())
        length.unit = Unit::Pixels;
    else
        return {};
    return length;
}

// Resolved late because the ratio and reference belong to the caller: "50%" of 320 is 160. An
// unset length also gives 0, so use set() to tell it from a real zero.
float Length::pixels(float ratio, float reference) const {
    switch (unit) {
        case Unit::Dp: return value * ratio;
        case Unit::Percent: return value * reference / 100.0f;
        case Unit::Pixels: return value;
        case Unit::None: break;
    }
    return 0;
}

// The colour is written only on success, so a caller's default survives a false return.
bool parse_colour(std::string_view text, std::uint32_t& colour) {
    text = trim(text);
    if (!text.starts_with('#') || (text.size() != 7 && text.size() != 4)) return false;
    std::uint32_t channels[3] = {};
    const std::size_t digits = text.size() == 7 ? 2 : 1;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string_view part = text.substr(1 + i * digits, digits);
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), channels[i], 16);
        // The whole part must be consumed, or "1g" would pass as 1.
        if (error != std::errc() || end != part.data() + part.size()) return false;
        // Doubles a single digit: f is 15, and 15 * 17 is 255, the same as ff. So "#f80" gives
        // 255, 136, 0 and packs to 0xFF0088FF.
        if (digits == 1) channels[i] *= 17;
    }
    colour = channels[0] | channels[1] << 8 | channels[2] << 16 | 0xFFu << 24;
    return true;
}

}  // namespace setup_ui
