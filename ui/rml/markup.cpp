/*
 * Turns markup text into a tree of elements and writes such a tree back as text. The parser walks
 * the text once from left to right, without recursion; elements whose closing tag is still to come
 * wait on a stack, and each is handed to its parent only when it closes. The first error ends the
 * parse, and the nodes made so far are dropped with the parser. Text nodes keep their entities as
 * written while attribute values are held decoded, so writing back copies the one and encodes the
 * other.
 */
#include "ui/rml/markup.hpp"

#include <charconv>
#include <format>
#include <optional>

#include "ui/rml/element.hpp"

namespace psx::rml {
namespace {

struct Entity {
    std::string_view name;
    char character;
};
constexpr Entity kEntities[] = {{"quot", '"'}, {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"apos", '\''}};

// Surrogates (0xD800 to 0xDFFF) are no characters of their own and have no valid UTF-8 form.
bool validCodePoint(std::uint32_t code) { return code != 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF); }

// The entity at text[0] == '&': its length and decoded bytes, or nothing when malformed.
std::optional<std::pair<std::size_t, std::string>> readEntity(std::string_view text) {
    std::size_t end = text.find(';');
    // The body between '&' and ';' is one to nine characters, enough for "&#1114111;", the highest
    // code point in decimal. "&;" is refused here, so body[0] below exists.
    if (end == std::string_view::npos || end < 2 || end > 10) return std::nullopt;
    std::string_view body = text.substr(1, end - 1);
    if (body[0] == '#') {
        bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
        std::string_view digits = body.substr(hex ? 2 : 1);
        std::uint32_t code = 0;
        if (digits.empty()) return std::nullopt;
        auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        // from_chars stops at the first character that is no digit, so the whole run has to be
        // consumed: "&#12x;" is refused. "&#x41;" has the digits "41", code 65, and gives length 6
        // with "A".
        if (error != std::errc() || at != digits.data() + digits.size() || !validCodePoint(code)) return std::nullopt;
        return std::pair{end + 1, toUtf8(code)};
    }
    for (const Entity& entity : kEntities)
        if (body == entity.name) return std::pair{end + 1, std::string(1, entity.character)};
    return std::nullopt;
}

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One parse of one text: run moves the nodes out, so a Parser is used once. The step methods
// return false after storing their error in error_, which run hands on. Tag and attribute names
// are views into the text, which has to outlive the parser.
class Parser {
public:
    Parser(std::string_view text, std::size_t maxDepth) : text_(text), maxDepth_(maxDepth) {}

    std::expected<MarkupNodes, MarkupError> run() {
        while (at_ < text_.size()) {
            // The longer openings come first, as "<!--" and "</" also begin with '<'. compare cuts
            // its range at the end of the text, so a short tail simply does not match.
            bool ok = text_.compare(at_, 4, "<!--") == 0 ? comment()
                      : text_.compare(at_, 2, "</") == 0 ? closeTag()
                      : text_[at_] == '<'                ? openTag()
                                                         : textNode();
            if (!ok) return std::unexpected(error_);
        }
        if (!open_.empty()) {
            const Open& last = open_.back();
            return fail(last.line, last.column,
                        std::format("<{}> is never closed", last.element->getTagName()));
        }
        return std::move(nodes_);
    }

private:
    struct Open {
        std::unique_ptr<Element> element;
        int line, column;
    };

    std::unexpected<MarkupError> fail(int line, int column, std::string message) {
        error_ = {line, column, std::move(message)};
        return std::unexpected(error_);
    }
    bool failHere(std::string message) {
        fail(line_, column_, std::move(message));
        return false;
    }

    // The one place that moves at_, so line_ and column_ stay in step with it. Columns count
    // bytes: a two-byte UTF-8 character takes two.
    void advance(std::size_t count) {
        for (; count > 0 && at_ < text_.size(); --count, ++at_) {
            if (text_[at_] == '\n') {
                ++line_;
                column_ = 1;
            } else {
                ++column_;
            }
        }
    }
    void skipSpace() {
        while (at_ < text_.size() && isSpace(text_[at_])) advance(1);
    }
    // Empty, with nothing consumed, when the next character cannot start a name; callers take that
    // as an error.
    std::string_view name() {
        std::size_t start = at_;
        if (at_ < text_.size() && isNameStart(text_[at_]))
            while (at_ < text_.size() && isNameChar(text_[at_])) advance(1);
        return text_.substr(start, at_ - start);
    }

    void place(std::unique_ptr<Element> node) {
        if (open_.empty())
            nodes_.push_back(std::move(node));
        else
            open_.back().element->appendChild(std::move(node));
    }

    // Checks every '&' of a span of text or an attribute value as it goes.
    bool checkEntities(std::string_view span, int line, int column) {
        // line and column are the caller's position of the span, counted on separately because the
        // parser has not advanced over it yet. An error thus points at the '&' itself.
        for (std::size_t i = 0; i < span.size(); ++i) {
            if (span[i] == '\n') {
                ++line;
                column = 1;
                continue;
            }
            if (span[i] == '&') {
                auto entity = readEntity(span.substr(i));
                if (!entity) {
                    fail(line, column, "malformed entity");
                    return false;
                }
                // A well-formed entity holds no newline, so its length goes onto the column whole.
                // The loop's ++i covers the last character, hence the - 1.
                column += static_cast<int>(entity->first);
                i += entity->first - 1;
                continue;
            }
            ++column;
        }
        return true;
    }

    bool comment() {
        // The search starts behind the opening, so its own dashes cannot close it: "<!-->" is
        // still open.
        std::size_t end = text_.find("-->", at_ + 4);
        if (end == std::string_view::npos) return failHere("comment is never closed");
        advance(end + 3 - at_);
        return true;
    }

    // Everything up to the next '<' becomes one node, blanks and newlines included, also outside
    // any element. Entities are checked here but stay undecoded in the raw text.
    bool textNode() {
        std::size_t end = text_.find('<', at_);
        if (end == std::string_view::npos) end = text_.size();
        std::string_view span = text_.substr(at_, end - at_);
        if (!checkEntities(span, line_, column_)) return false;
        auto node = std::make_unique<Element>(std::string(kTextTag));
        node->setRawText(std::string(span));
        place(std::move(node));
        advance(span.size());
        return true;
    }

    bool openTag() {
        int line = line_, column = column_;
        advance(1);
        std::string_view tag = name();
        if (tag.empty()) return failHere("expected a tag name after '<'");
        // open_ holds the ancestors of this tag: with maxDepth_ 1 a top-level tag passes (0 open)
        // and one inside it fails (1 open). Self-closing tags fall under the same bound.
        if (open_.size() >= maxDepth_) {
            fail(line, column, std::format("<{}> nests deeper than {} elements", tag, maxDepth_));
            return false;
        }
        auto element = std::make_unique<Element>(std::string(tag));
        for (;;) {
            bool spaced = at_ < text_.size() && isSpace(text_[at_]);
            skipSpace();
            if (at_ >= text_.size()) {
                fail(line, column, std::format("<{}> is never finished", tag));
                return false;
            }
            if (text_.compare(at_, 2, "/>") == 0) {
                advance(2);
                element->setSelfClosing(true);
                place(std::move(element));
                return true;
            }
            if (text_[at_] == '>') {
                advance(1);
                // The position of the '<' is kept for the messages about a missing or mismatched
                // closing tag.
                open_.push_back({std::move(element), line, column});
                return true;
            }
            if (!spaced) return failHere("expected a blank, '>' or '/>'");
            if (!attribute(*element)) return false;
        }
    }

    bool attribute(Element& element) {
        int line = line_, column = column_;
        std::string_view key = name();
        if (key.empty()) return failHere("expected an attribute name");
        if (element.hasAttribute(key)) {
            fail(line, column, std::format("attribute {} is given twice", key));
            return false;
        }
        skipSpace();
        if (at_ >= text_.size() || text_[at_] != '=') {
            element.setAttribute(key, "");
            return true;
        }
        advance(1);
        skipSpace();
        if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) return failHere("expected a quoted value");
        char quote = text_[at_];
        advance(1);
        // The value runs to the next quote of the same kind; the other kind may stand inside it,
        // its own only as an entity.
        std::size_t end = text_.find(quote, at_);
        if (end == std::string_view::npos) {
            fail(line, column, std::format("the value of {} is never closed", key));
            return false;
        }
        std::string_view value = text_.substr(at_, end - at_);
        // This also catches many a forgotten quote: in <a b="x><c d="y"> the value would be "x><c
        // d=", and is refused.
        if (value.find('<') != std::string_view::npos) return failHere("'<' inside an attribute value");
        if (!checkEntities(value, line_, column_)) return false;
        // checkEntities has passed the value, so decodeRml leaves no entity undecoded. The advance
        // below takes the closing quote too.
        element.setAttribute(key, decodeRml(value));
        advance(value.size() + 1);
        return true;
    }

    bool closeTag() {
        int line = line_, column = column_;
        advance(2);
        std::string_view tag = name();
        if (tag.empty()) return failHere("malformed closing tag");
        skipSpace();
        if (at_ >= text_.size() || text_[at_] != '>') return failHere("malformed closing tag");
        advance(1);
        if (open_.empty()) {
            fail(line, column, std::format("</{}> closes nothing", tag));
            return false;
        }
        if (open_.back().element->getTagName() != tag) {
            const Open& last = open_.back();
            fail(line, column,
                 std::format("</{}> does not close <{}> of line {}, column {}", tag, last.element->getTagName(),
                             last.line, last.column));
            return false;
        }
        // The element leaves the stack before it is placed; otherwise place would see it as its
        // own parent.
        std::unique_ptr<Element> element = std::move(open_.back().element);
        open_.pop_back();
        place(std::move(element));
        return true;
    }

    std::string_view text_;
    std::size_t maxDepth_;
    std::size_t at_ = 0;
    int line_ = 1, column_ = 1;
    std::vector<Open> open_;
    MarkupNodes nodes_;
    MarkupError error_;
};

// Recurses once per level of the tree. Raw text is copied, since encoding it again would turn
// "&amp;" into "&amp;amp;".
void serialize(const Element& element, std::string& out) {
    if (element.isText()) {
        out += element.getRawText();
        return;
    }
    out += '<';
    out += element.getTagName();
    for (const auto& [name, value] : element.getAttributes()) {
        out += ' ';
        out += name;
        out += "=\"";
        out += encodeRml(value);
        out += '"';
    }
    // A self-closing element that has gained children needs both tags, or the children would be
    // lost. An empty element not marked self-closing is written as "<b></b>".
    if (element.isSelfClosing() && element.getNumChildren() == 0) {
        out += "/>";
        return;
    }
    out += '>';
    for (const auto& child : element.children()) serialize(*child, out);
    out += "</";
    out += element.getTagName();
    out += '>';
}

}  // namespace

std::string MarkupError::describe() const { return std::format("line {}, column {}: {}", line, column, message); }

std::expected<MarkupNodes, MarkupError> parseRml(std::string_view text, std::size_t maxDepth) {
    return Parser(text, maxDepth).run();
}

std::string serializeChildren(const Element& element) {
    std::string out;
    for (const auto& child : element.children()) serialize(*child, out);
    return out;
}

std::string encodeRml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // The apostrophe needs no entity, because serialize puts values in double quotes.
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string decodeRml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            // A single pass: decoded characters are not read again, so "&amp;lt;" gives "&lt;" and
            // not "<".
            if (auto entity = readEntity(text.substr(i))) {
                out += entity->second;
                i += entity->first;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

std::string toUtf8(char32_t codePoint) {
    std::uint32_t code = codePoint;
    // Zero is let through, although validCodePoint refuses it for entities, and gives one zero
    // byte.
    if (!validCodePoint(code) && code != 0) code = 0xFFFD;
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // U+20AC: 0x20AC >> 12 is 2, giving E2; the middle six bits are 0x02, giving 82; the low
        // six are 0x2C, giving AC.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

}  // namespace psx::rml
