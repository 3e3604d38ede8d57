/*
 * Checks that markup survives a trip through a tree: parseRml and Element::setInnerRML read text
 * into elements, getInnerRML writes them back, and the result must match byte for byte. Fixed
 * cases pin the tree, the positions and messages of errors, the nesting limit and the entity and
 * UTF-8 helpers. The last test generates markup from a seed, compares it with what the tree
 * returns, then damages it and accepts either a refusal or a tree whose own output is stable.
 */
#include "ui/rml/markup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "ui/rml/element.hpp"

namespace psx::rml {
namespace {

TEST(Markup, ContentReadsBackByteForByte) {
    // These are written the way the serializer writes them, so equality can be demanded. Both
    // `<value></value>` and `<br/>` occur, so a tree has to keep which form an empty element had,
    // and `&#65;` has to stay a reference instead of becoming `A`.
    const char* cases[] = {
        "<select-button adjust=\"title:x\"><key>A &amp; B &lt;c&gt;</key><value></value></select-button>",
        "plain text with &quot;quotes&quot; and &#65;&#x42; kept as written",
        "<div id=\"a\" class=\"x y\">\n  <span>one</span>\n  <br/>\n</div>tail",
        "<tab-bar><tab>Video</tab><tab>Audio</tab></tab-bar><pane><select-button action=\"close\"/></pane>",
        "<p title=\"say &quot;hi&quot; &amp; &lt;go&gt;\"></p>",
        "",
    };
    for (const char* rml : cases) {
        Element host("div");
        ASSERT_TRUE(host.setInnerRML(rml)) << rml;
        EXPECT_EQ(host.getInnerRML(), rml);
    }
}

TEST(Markup, BuildsTheTreeWithDecodedAttributesAndRawText) {
    // The input uses forms the writer does not produce: a single-quoted value, an attribute with
    // no value and a comment. The last check of the test shows what becomes of them.
    auto nodes = parseRml("<a x='1 &amp; 2' flag><!-- gone --><b>&lt;&#233;&gt;</b></a>");
    ASSERT_TRUE(nodes) << nodes.error().describe();
    ASSERT_EQ(nodes->size(), 1u);
    Element& a = *(*nodes)[0];
    EXPECT_EQ(a.getTagName(), "a");
    EXPECT_EQ(a.getAttribute("x", "?"), "1 & 2");
    EXPECT_TRUE(a.hasAttribute("flag"));
    EXPECT_EQ(a.getAttribute("flag", "?"), "");
    ASSERT_EQ(a.getNumChildren(), 1u);  // the comment leaves nothing behind
    Element& b = *a.getChild(0);
    // A text node gives two views of the same content: the raw one keeps the source spelling, the
    // other decodes it. `&#233;` is U+00E9, which is C3 A9 in UTF-8.
    EXPECT_EQ(b.getChild(0)->getRawText(), "&lt;&#233;&gt;");
    EXPECT_EQ(b.getChild(0)->getText(), "<\xC3\xA9>");
    EXPECT_EQ(b.getInnerText(), "<\xC3\xA9>");
    // Text set anew reads back decoded anew.
    b.getChild(0)->setRawText("x &amp; y");
    EXPECT_EQ(b.getChild(0)->getText(), "x & y");
    // Puts the source text back, because the serialized forms below are compared with the original
    // content.
    b.getChild(0)->setRawText("&lt;&#233;&gt;");
    // Attributes are written back encoded and double-quoted.
    EXPECT_EQ(a.getInnerRML(), "<b>&lt;&#233;&gt;</b>");
    Element host("div");
    // getInnerRML leaves out the element it is called on, so `a` has to become a child of a host
    // before its own tag and attributes can be seen. The node is moved out of the vector, which is
    // not used for it again.
    host.appendChild(std::move((*nodes)[0]));
    EXPECT_EQ(host.getInnerRML(), "<a x=\"1 &amp; 2\" flag=\"\"><b>&lt;&#233;&gt;</b></a>");
}

TEST(Markup, RefusesMalformedInputNamingWhere) {
    // Lines and columns count from 1, and columns start again after a newline. In `<a><b></a>` the
    // two opening tags fill columns 1 to 6, so the wrong closing tag is reported at 7. Something
    // left open is reported where it began (`<a x="1>` at the x, column 4), while something
    // missing is reported where it was expected (`a < b` at the blank after the `<`, column 4).
    struct Case {
        const char* rml;
        int line, column;
        const char* message;
    } cases[] = {
        {"<a><b></a>", 1, 7, "</a> does not close <b> of line 1, column 4"},
        {"text</a>", 1, 5, "</a> closes nothing"},
        {"<a>\n  <b>", 2, 3, "<b> is never closed"},
        {"one\ntwo &nbsp; three", 2, 5, "malformed entity"},
        {"fish & chips", 1, 6, "malformed entity"},
        {"&#0;", 1, 1, "malformed entity"},
        {"&#xD800;", 1, 1, "malformed entity"},
        {"&#1114112;", 1, 1, "malformed entity"},
        {"<a x=\"1\" x=\"2\">", 1, 10, "attribute x is given twice"},
        {"<a x=1>", 1, 6, "expected a quoted value"},
        {"<a x=\"1\"y=\"2\">", 1, 9, "expected a blank, '>' or '/>'"},
        {"<a x=\"1>", 1, 4, "the value of x is never closed"},
        {"<a x=\"<b>\">", 1, 7, "'<' inside an attribute value"},
        {"<a t=\"&bad;\">", 1, 7, "malformed entity"},
        {"a < b", 1, 4, "expected a tag name after '<'"},
        {"<a", 1, 1, "<a> is never finished"},
        {"</ a>", 1, 3, "malformed closing tag"},
        {"<!-- open", 1, 1, "comment is never closed"},
        {"<?xml version=\"1.0\"?>", 1, 2, "expected a tag name after '<'"},
    };
    for (const Case& c : cases) {
        auto nodes = parseRml(c.rml);
        // The error may be read only from a failed result, so a case that parses has to end the
        // test here.
        ASSERT_FALSE(nodes) << c.rml;
        EXPECT_EQ(nodes.error().line, c.line) << c.rml;
        EXPECT_EQ(nodes.error().column, c.column) << c.rml;
        EXPECT_EQ(nodes.error().message, c.message) << c.rml;
    }
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    EXPECT_EQ((MarkupError{3, 9, "x"}).describe(), "line 3, column 9: x");
}

TEST(Markup, NestingIsBoundedAcrossRepeatedContent) {
    std::string deep;
    // Exactly as many open elements as the limit allows, which must still be accepted.
    for (std::size_t i = 0; i < kMaxMarkupDepth; ++i) deep += "<d>";
    for (std::size_t i = 0; i < kMaxMarkupDepth; ++i) deep += "</d>";
    EXPECT_TRUE(parseRml(deep));
    auto refused = parseRml("<e>" + deep + "</e>");
    ASSERT_FALSE(refused);
    // The tag that goes one too deep is named. `<e>` takes columns 1 to 3 and the nth `<d>` starts
    // at 3n + 1, so with a limit of 4 it would be the fourth `<d>`, at column 13.
    EXPECT_EQ(refused.error().column, static_cast<int>(3 * kMaxMarkupDepth + 1));

    // Content placed into the deepest element of earlier content counts what is above it.
    Element root("div");
    ASSERT_TRUE(root.setInnerRML("<d><d></d></d>"));
    Element* leaf = root.getChild(0)->getChild(0);
    std::string rest;
    // The root, its child and the leaf already make three levels, so the rest may add the limit
    // minus three; one `<d>` more is refused below. Adding 3 to i instead of subtracting it from
    // the limit keeps the unsigned arithmetic from wrapping.
    for (std::size_t i = 0; i + 3 < kMaxMarkupDepth; ++i) rest += "<d>";
    for (std::size_t i = 0; i + 3 < kMaxMarkupDepth; ++i) rest += "</d>";
    EXPECT_TRUE(leaf->setInnerRML(rest));
    EXPECT_FALSE(leaf->setInnerRML("<d>" + rest + "</d>"));
    EXPECT_EQ(leaf->getInnerRML(), rest);  // a refused content leaves the old one
}

TEST(Markup, EncodesAndDecodesEntities) {
    struct Case {
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"a \"b\" & <c>", "a &quot;b&quot; &amp; &lt;c&gt;"},
        {"it's", "it's"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodeRml(c.plain), c.encoded);
        EXPECT_EQ(decodeRml(c.encoded), c.plain);
    }
    // Unlike the parser, which refuses them, decodeRml leaves unknown, empty and unterminated
    // entities as they stand. The x of a hexadecimal reference may be of either case.
    EXPECT_EQ(decodeRml("&apos;&#65;&#x42;&#X43;&nbsp;&;&amp"), "'ABC&nbsp;&;&amp");
    // Decoding makes a single pass: `&amp;` encodes to `&amp;amp;` and comes back as `&amp;`, not
    // as a bare `&`.
    EXPECT_EQ(decodeRml(encodeRml("&amp;")), "&amp;");
}

TEST(Markup, WritesCodePointsAsUtf8) {
    struct Case {
        // The codes sit on the edges where the UTF-8 length changes: 0x7F is the last of one byte,
        // 0x80 to 0x7FF take two and 0x800 starts three. A surrogate and a code past 0x10FFFF give
        // U+FFFD, bytes EF BF BD.
        char32_t code;
        const char* bytes;
    } cases[] = {
        {U'A', "A"},           {0x7F, "\x7F"},          {0x80, "\xC2\x80"},         {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"}, {0xE000, "\xEE\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"}, {0x110000, "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(toUtf8(c.code), c.bytes) << static_cast<std::uint32_t>(c.code);
}

}  // namespace
}  // namespace psx::rml

namespace psx::rml {
namespace {

// Canonical markup of random trees: what the serializer writes, so it must read back as it
// stands, with the plain text it encodes.
struct RandomMarkup {
    std::mt19937 random;
    // Collects the decoded form of every text piece in document order, which is what getInnerText
    // of the whole tree must return.
    std::string plain;

    std::string word(std::string_view alphabet, int most) {
        std::string out;
        int length = std::uniform_int_distribution<int>(0, most)(random);
        for (int i = 0; i < length; ++i)
            out += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
        return out;
    }
    std::string text() {
        // Bytes are drawn one at a time, so the two bytes of C3 A9 can come apart; even such
        // incomplete UTF-8 has to survive unchanged.
        std::string piece = word("ab \n\t\"&<>'\xC3\xA9", 6);
        plain += piece;
        std::string out = encodeRml(piece);
        if (random() % 4 == 0) {
            char letter = static_cast<char>('A' + random() % 26);
            // A reference the encoder would not write itself: the markup keeps `&#65;` while the
            // plain text gets `A`.
            out += "&#" + std::to_string(int(letter)) + ";";
            plain += letter;
        }
        return out;
    }
    std::string element(int depth) {
        static constexpr std::string_view kTags[] = {"div", "pane", "select-button", "key", "value", "h1", "x.y-z"};
        std::string tag(kTags[random() % std::size(kTags)]);
        std::string out = "<" + tag;
        int attributes = static_cast<int>(random() % 3);
        // Numbered names keep the attributes of one tag distinct, since a repeated name is
        // refused.
        for (int i = 0; i < attributes; ++i)
            out += " a" + std::to_string(i) + "=\"" + encodeRml(word("xy &<>\"'", 5)) + "\"";
        // Depth 0 forces the self-closing form, which ends the recursion between element and
        // content. Starting from content(6), elements nest at most seven deep.
        if (depth == 0 || random() % 4 == 0) return out + "/>";
        return out + ">" + content(depth - 1) + "</" + tag + ">";
    }
    std::string content(int depth) {
        std::string out;
        int count = static_cast<int>(random() % 4);
        bool lastText = false;
        for (int i = 0; i < count; ++i) {
            // Two text pieces in a row would read back as one node; the bytes are the same.
            if (!lastText && random() % 2 == 0) {
                out += text();
                lastText = true;
            } else {
                out += element(depth);
                lastText = false;
            }
        }
        return out;
    }
};

TEST(Markup, RandomTreesReadBackAndMutationsAreRefusedOrStable) {
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        RandomMarkup generator{std::mt19937(seed), {}};
        const std::string rml = generator.content(6);
        Element host("div");
        ASSERT_TRUE(host.setInnerRML(rml)) << seed << ": " << rml;
        ASSERT_EQ(host.getInnerRML(), rml) << seed;
        ASSERT_EQ(host.getInnerText(), generator.plain) << seed;

        // Broken copies: refused at a place inside the text, or read into a tree that then
        // reads back unchanged.
        std::mt19937 mutate(seed);
        for (int round = 0; round < 8; ++round) {
            std::string broken = rml;
            for (int edit = 0; edit < 3 && !broken.empty(); ++edit) {
                // The range includes the size itself, so that an insertion can append; erasing
                // needs a byte at that place and is skipped there.
                std::size_t at = mutate() % (broken.size() + 1);
                static constexpr char kBytes[] = "<>&\"'/=;# a!-";
                if (mutate() % 2 == 0 && at < broken.size())
                    broken.erase(at, 1);
                else
                    broken.insert(at, 1, kBytes[mutate() % (sizeof(kBytes) - 1)]);
            }
            auto nodes = parseRml(broken);
            if (!nodes) {
                // A text with no newline has one line, so the reported line can be at most the
                // newline count plus one.
                int lines = 1 + static_cast<int>(std::ranges::count(broken, '\n'));
                EXPECT_GE(nodes.error().column, 1) << broken;
                EXPECT_LE(nodes.error().line, lines) << broken;
                continue;
            }
            // Damaged text that still parses need not be in the writer's form, so it is not
            // compared with the output. The first output is read again instead, and the second
            // output must equal it.
            Element first("div");
            for (auto& node : *nodes) first.appendChild(std::move(node));
            Element second("div");
            ASSERT_TRUE(second.setInnerRML(first.getInnerRML())) << broken;
            EXPECT_EQ(second.getInnerRML(), first.getInnerRML()) << broken;
        }
    }
}

}  // namespace
}  // namespace psx::rml
