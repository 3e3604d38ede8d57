#pragma once
// Our markup: elements with attributes, text, the entities &quot; &amp; &lt; &gt; &apos; and
// numeric ones (&#65; &#x41;), comments, self-closing tags. Malformed input is refused with the
// line and column (both from 1) where it went wrong. Nesting is bounded, so hostile input can
// neither recurse nor run deep.

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace psx::rml {

class Element;

inline constexpr std::size_t kMaxMarkupDepth = 64;

struct MarkupError {
    int line = 1;
    int column = 1;
    std::string message;
    // "line {}, column {}: {}"
    std::string describe() const;
};

using MarkupNodes = std::vector<std::unique_ptr<Element>>;
// maxDepth bounds the nesting of the parsed nodes (1: no element inside another).
std::expected<MarkupNodes, MarkupError> parseRml(std::string_view text, std::size_t maxDepth = kMaxMarkupDepth);

// The markup of an element's children; what parseRml reads back into the same tree.
std::string serializeChildren(const Element& element);

// ", &, < and > as entities; decodeRml also reads &apos; and numeric entities, and leaves an
// unknown or malformed entity as it stands.
std::string encodeRml(std::string_view text);
std::string decodeRml(std::string_view text);

// The UTF-8 bytes of a code point; an invalid one (a surrogate, above U+10FFFF) gives U+FFFD.
std::string toUtf8(char32_t codePoint);

}  // namespace psx::rml
