#pragma once
// The smallest TrueType face the font engine takes: one square glyph, 700 units wide on a
// 1000-unit em, at one code point of the Basic Multilingual Plane, beside the empty .notdef.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace ui_test {

inline std::vector<unsigned char> oneGlyphFont(std::uint16_t codePoint) {
    using Bytes = std::vector<unsigned char>;
    const auto put = [](Bytes& out, std::initializer_list<std::pair<std::uint32_t, int>> fields) {
        for (const auto& [value, size] : fields)
            for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
    };
    const auto u16 = [](int value) { return std::pair{static_cast<std::uint32_t>(value) & 0xFFFF, 2}; };
    const auto u32 = [](std::uint32_t value) { return std::pair{value, 4}; };

    Bytes cmap, glyf, head, hhea, hmtx, loca, maxp, post;
    // Format 4: the code point maps to glyph 1, and the closing segment every table needs.
    put(cmap, {u16(0), u16(1), u16(3), u16(1), u32(12)});
    put(cmap, {u16(4), u16(32), u16(0), u16(4), u16(4), u16(1), u16(0)});
    put(cmap, {u16(codePoint), u16(0xFFFF), u16(0), u16(codePoint), u16(0xFFFF), u16(1 - codePoint), u16(1), u16(0),
               u16(0)});
    // A square from (100, 0) to (600, 700), its points on the curve, as 16-bit steps.
    put(glyf, {u16(1), u16(100), u16(0), u16(600), u16(700), u16(3), u16(0)});
    put(glyf, {{1, 1}, {1, 1}, {1, 1}, {1, 1}});
    put(glyf, {u16(100), u16(0), u16(500), u16(0), u16(0), u16(700), u16(0), u16(-700)});
    glyf.resize(36);
    put(loca, {u16(0), u16(0), u16(18)});
    put(head, {u32(0x00010000), u32(0), u32(0), u32(0x5F0F3CF5), u16(0), u16(1000), u32(0), u32(0), u32(0), u32(0),
               u16(100), u16(0), u16(600), u16(700), u16(0), u16(8), u16(2), u16(0), u16(0)});
    put(hhea, {u32(0x00010000), u16(800), u16(-200), u16(0), u16(700), u16(0), u16(0), u16(600), u16(1), u16(0),
               u16(0), u16(0), u16(0), u16(0), u16(0), u16(0), u16(2)});
    put(hmtx, {u16(500), u16(0), u16(700), u16(100)});
    put(maxp, {u32(0x00005000), u16(2)});
    put(post, {u32(0x00030000), u32(0), u16(0), u16(0), u32(0), u32(0), u32(0), u32(0), u32(0)});

    const std::pair<const char*, const Bytes*> tables[] = {{"cmap", &cmap}, {"glyf", &glyf}, {"head", &head},
                                                           {"hhea", &hhea}, {"hmtx", &hmtx}, {"loca", &loca},
                                                           {"maxp", &maxp}, {"post", &post}};
    constexpr int kTables = 8;
    Bytes font;
    put(font, {u32(0x00010000), u16(kTables), u16(128), u16(3), u16(0)});
    std::uint32_t offset = 12 + 16 * kTables;
    for (const auto& [tag, bytes] : tables) {
        font.insert(font.end(), tag, tag + 4);
        put(font, {u32(0), u32(offset), u32(static_cast<std::uint32_t>(bytes->size()))});
        offset += (static_cast<std::uint32_t>(bytes->size()) + 3) & ~3u;
    }
    for (const auto& [tag, bytes] : tables) {
        font.insert(font.end(), bytes->begin(), bytes->end());
        font.resize((font.size() + 3) & ~std::size_t(3));
    }
    return font;
}

}  // namespace ui_test
