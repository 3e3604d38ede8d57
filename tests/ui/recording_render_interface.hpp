/*
 * Compiled geometry waits in a map under its handle until a render call copies it into the list of
 * draws, stamped with the translation, texture and scissor state in force at that moment. Scissor
 * calls therefore affect only later draws. The recorded members are public, and drawnText decodes
 * the draws against a font's glyph coordinates. Clearing removes the draws alone, so geometry
 * compiled earlier can be drawn again.
 */
#pragma once
// A render interface that keeps everything it is asked to draw, and reads the text back out of
// the glyph quads of a font atlas.

#include <imgui.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ui/rml/fonts.hpp"
#include "ui/rml/render_interface.hpp"

namespace psx::rml::testing {

class RecordingRenderInterface : public RenderInterface {
public:
    struct Draw {
        std::vector<Vertex> vertices;
        std::vector<int> indices;
        Vector2f translation;
        TextureHandle texture;
        bool scissorEnabled;
        Rectanglei scissor;
    };
    struct Texture {
        std::vector<std::uint8_t> bytes;
        Vector2i dimensions;
    };

    CompiledGeometryHandle compileGeometry(std::span<const Vertex> vertices, std::span<const int> indices) override {
        // Translation, texture and scissor are placeholders here; each render call fills them in
        // on its own copy.
        compiled[next] = {{vertices.begin(), vertices.end()}, {indices.begin(), indices.end()}, {}, 0, false, {}};
        return next++;
    }
    void renderGeometry(CompiledGeometryHandle geometry, Vector2f translation, TextureHandle texture) override {
        renderGeometryRange(geometry, translation, texture, 0, compiled.at(geometry).indices.size());
    }
    // The draw keeps every vertex of the geometry and only the indices of its range.
    void renderGeometryRange(CompiledGeometryHandle geometry, Vector2f translation, TextureHandle texture,
                             std::size_t first, std::size_t count) override {
        // A copy, so the recorded draw outlives releaseGeometry. An unknown or released handle
        // makes at() throw.
        Draw draw = compiled.at(geometry);
        // Clamping the start first keeps the subtraction below from wrapping: with 6 indices,
        // first 9 and count 3 become 6 and 0, and an empty draw is recorded.
        first = std::min(first, draw.indices.size());
        count = std::min(count, draw.indices.size() - first);
        // The tail goes before the head, while positions still match the original list: for first
        // 6 and count 3 of 12 indices, 9 to 11 go, then 0 to 5.
        draw.indices.erase(draw.indices.begin() + static_cast<std::ptrdiff_t>(first + count), draw.indices.end());
        draw.indices.erase(draw.indices.begin(), draw.indices.begin() + static_cast<std::ptrdiff_t>(first));
        draw.translation = translation;
        draw.texture = texture;
        draw.scissorEnabled = scissorEnabled;
        draw.scissor = scissor;
        draws.push_back(std::move(draw));
    }
    void releaseGeometry(CompiledGeometryHandle geometry) override { compiled.erase(geometry); }
    TextureHandle loadTexture(Vector2i& dimensions, const std::string&) override {
        dimensions = {};
        return 0;
    }
    TextureHandle generateTexture(std::span<const std::uint8_t> bytes, Vector2i dimensions) override {
        textures.push_back({{bytes.begin(), bytes.end()}, dimensions});
        // The size is taken after the push, so the first handle is 1001 and handle h belongs to
        // textures[h - 1001].
        return 1000 + textures.size();
    }
    // Only the handle is noted; the bytes stay in textures, which keeps that index mapping valid.
    void releaseTexture(TextureHandle texture) override { released.push_back(texture); }
    void enableScissorRegion(bool enable) override { scissorEnabled = enable; }
    void setScissorRegion(Rectanglei region) override { scissor = region; }

    // The printable characters whose glyph quads the draws' triangles hold, in draw order (blanks
    // have no quads; a quad's first triangle runs from its top left corner to its bottom right).
    std::string drawnText(ImFont& font) const {
        // Keys are exact floats, so a vertex must carry the glyph's coordinates unchanged to be
        // found.
        std::map<std::pair<float, float>, std::pair<char, std::pair<float, float>>> corners;
        for (char c = '!'; c <= '~'; ++c)
            if (const ImFontGlyph* glyph = font.FindGlyphNoFallback(static_cast<ImWchar>(c)))
                corners[{glyph->U0, glyph->V0}] = {c, {glyph->U1, glyph->V1}};
        std::string text;
        for (const Draw& draw : draws)
            for (std::size_t i = 0; i + 2 < draw.indices.size(); i += 3) {
                const Vertex& corner = draw.vertices.at(static_cast<std::size_t>(draw.indices[i]));
                auto found = corners.find({corner.u, corner.v});
                if (found == corners.end()) continue;
                const Vertex& opposite = draw.vertices.at(static_cast<std::size_t>(draw.indices[i + 2]));
                // A second triangle indexed 0, 2, 3 starts at the same corner but ends elsewhere,
                // so this test keeps its glyph from being added twice.
                if (std::pair{opposite.u, opposite.v} == found->second.second) text += found->second.first;
            }
        return text;
    }

    void clear() { draws.clear(); }

    std::map<CompiledGeometryHandle, Draw> compiled;
    std::vector<Draw> draws;
    std::vector<Texture> textures;
    std::vector<TextureHandle> released;
    CompiledGeometryHandle next = 1;
    bool scissorEnabled = false;
    Rectanglei scissor;
};

}  // namespace psx::rml::testing
