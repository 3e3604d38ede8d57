// Every character the menu writes on its own (its document, and the texts of the menu's code:
// labels, values, hints, readouts and the debug pane's rows) is drawn by the faces the overlay
// ships with, in every style the menu draws with, and never as the atlas's stand-in glyph.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cctype>
#include <filesystem>
#include <format>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "ui/render/overlay_runtime.hpp"
#include "ui/rml/fonts.hpp"
#include "ui/rml/markup.hpp"

namespace {

const std::filesystem::path kSource = TANDREL_SOURCE_DIR;

// A file that cannot be opened gives an empty string, not an error, so callers need their own
// check that something was read.
std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The bytes of every string literal of a C++ source, escapes decoded; comments and character
// literals are passed over.
std::string literalBytes(const std::string& source) {
    std::string out;
    const std::size_t n = source.size();
    const auto identifier = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    // Between rounds i stands in plain code, and each branch moves it past one whole construct.
    // That way a quote inside a comment opens no literal, and a `//` inside a literal opens no
    // comment.
    for (std::size_t i = 0; i < n;) {
        if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
            if (i == std::string::npos) break;
        } else if (source.compare(i, 2, "/*") == 0) {
            i = source.find("*/", i + 2);
            if (i == std::string::npos) break;
            i += 2;
        } else if (source[i] == '\'') {
            // A quote between two hexadecimal digits, as in `1'000'000`, separates digits. Taken
            // for a character literal it would swallow the code up to the next quote.
            if (i > 0 && std::isxdigit(static_cast<unsigned char>(source[i - 1])) && i + 1 < n &&
                std::isxdigit(static_cast<unsigned char>(source[i + 1]))) {
                ++i;  // a digit separator
                continue;
            }
            // The byte after a backslash is skipped, so the escaped quote in `'\''` does not end
            // the literal early.
            for (++i; i < n && source[i] != '\''; ++i)
                if (source[i] == '\\') ++i;
            ++i;
        } else if (source[i] == '"' && i > 0 && source[i - 1] == 'R' && (i < 2 || !identifier(source[i - 2]))) {
            // The closing mark is built from the delimiter: `R"x(raw "text")x"` ends at `)x"`, so
            // the quotes inside do not end it, and its bytes are copied with no escape decoded.
            const std::size_t open = source.find('(', i);
            const std::string close = ")" + source.substr(i + 1, open - i - 1) + "\"";
            const std::size_t end = source.find(close, open);
            out += source.substr(open + 1, end - open - 1);
            i = end + close.size();
        } else if (source[i] == '"') {
            for (++i; i < n && source[i] != '"'; ++i) {
                if (source[i] != '\\') {
                    out += source[i];
                    continue;
                }
                const char kind = source[++i];
                if (kind == 'x') {
                    std::size_t digits = 0;
                    // stoul reports how many digits it used. Moving i by that number leaves it on
                    // the last digit, and the loop's own step then passes it.
                    const unsigned value = std::stoul(source.substr(i + 1, 2), &digits, 16);
                    out += static_cast<char>(value);
                    i += digits;
                } else if (kind == 'u' || kind == 'U') {
                    const std::size_t length = kind == 'u' ? 4 : 8;
                    const auto codePoint = std::stoul(source.substr(i + 1, length), nullptr, 16);
                    out += psx::rml::toUtf8(static_cast<char32_t>(codePoint));
                    i += length;
                } else if (kind == '\\' || kind == '"' || kind == '\'' || kind == '?') {
                    out += kind;
                }  // the others are control characters, which draw nothing
            }
            ++i;
        } else {
            ++i;
        }
    }
    return out;
}

// Each code point of UTF-8 text from the blank on, with where it was first seen.
void addCodePoints(std::map<char32_t, std::string>& into, const std::string& text, const std::string& where) {
    const char* end = text.data() + text.size();
    for (const char* at = text.data(); at < end;) {
        unsigned int codePoint = 0;
        // The decoder returns the number of bytes it consumed, which is what moves the loop on.
        at += ImTextCharFromUtf8(&codePoint, at, end);
        // emplace leaves an existing key alone, which is what keeps the first place seen. Control
        // characters such as newlines need no glyph.
        if (codePoint >= 0x20 && codePoint != 0x7F) into.emplace(static_cast<char32_t>(codePoint), where);
    }
}

std::map<char32_t, std::string> menuCharacters() {
    std::map<char32_t, std::string> characters;
    // The file is decoded whole, tags and attributes included, so the set may hold more than the
    // visible text but misses none of it.
    addCodePoints(characters, psx::rml::decodeRml(contents(kSource / "assets/rml/menu.rml")), "assets/rml/menu.rml");
    // The first-run setup screen has texts and fonts of its own.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kSource / "ui")) {
        const std::filesystem::path& path = entry.path();
        // The first component of the relative path is the folder directly under ui, so
        // `setup/a.cpp` is left out at any depth below it.
        if (path.lexically_relative(kSource / "ui").begin()->string() == "setup") continue;
        if (path.extension() != ".cpp" && path.extension() != ".hpp") continue;
        addCodePoints(characters, literalBytes(contents(path)), path.lexically_relative(kSource).string());
    }
    return characters;
}

TEST(MenuCharacters, TheLiteralsAreReadAsTheCompilerReadsThem) {
    const std::string source = R"src(
        // "not a literal: €" /* nor "this" */
        constexpr char quote = '"';
        constexpr int big = 1'000'000;
        const char* a = "\xE2\x86\x92 and \u00B7, a \"quoted\" \\ word";
        /* "nor €" */ const char* b = R"x(raw "text")x";
    )src";
    // Literals are joined without a separator, hence `wordraw`. Neither the euro signs nor the
    // quoted words of the comments may appear.
    EXPECT_EQ(literalBytes(source), "\xE2\x86\x92 and \xC2\xB7, a \"quoted\" \\ wordraw \"text\"");
}

TEST(MenuCharacters, TheShippedFacesDrawEveryCharacterTheMenuWritesItself) {
    const std::filesystem::path fonts = kSource / "assets/rml/fonts";
    psx::rml::FontAtlas atlas;
    // Counts the faces that really loaded. A listed file that is absent is passed over, and the
    // check below decides whether enough remain.
    int loaded = 0;
    for (const std::string_view file : psx::host::OverlayRuntime::kFontFiles)
        if (std::filesystem::exists(fonts / file)) loaded += atlas.loadFontFace(fonts / file) ? 1 : 0;
    ASSERT_GE(loaded, 3) << "the bootstrap puts the text faces in " << fonts;

    const std::map<char32_t, std::string> characters = menuCharacters();
    // These two guard against a scan that found nothing: with an empty map the loops below would
    // pass without checking a single glyph.
    ASSERT_TRUE(characters.contains(U'S')) << "the menu's tab label Settings";
    ASSERT_TRUE(characters.contains(U'\u2192')) << "the arrow of the debug pane's run rows";
    for (const psx::rml::FontStyle style :
         {psx::rml::FontStyle::Regular, psx::rml::FontStyle::Bold, psx::rml::FontStyle::CondensedBold}) {
        const ImFont* font = atlas.font(style);
        for (const auto& [codePoint, where] : characters)
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(codePoint)), nullptr)
                << std::format("U+{:04X} of {} in style {}", static_cast<std::uint32_t>(codePoint), where,
                               static_cast<int>(style));
    }
}

}  // namespace
