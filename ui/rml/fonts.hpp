#pragma once
// The font faces every context of the overlay draws with: one ImGui font atlas shared by all
// contexts, uploaded once per render interface as a premultiplied texture.

#include <filesystem>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "ui/rml/render_interface.hpp"

struct ImFont;
struct ImFontAtlas;

namespace psx::rml {

enum class FontStyle : std::uint8_t { Regular, Bold, CondensedBold };

class FontAtlas {
public:
    static constexpr float kPixelSize = 20.0f;

    FontAtlas();
    ~FontAtlas();
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    // Adds a TrueType face; its style follows the file name ("FiraSans-Regular.ttf",
    // "FiraSans-Bold.ttf", "FiraSansCondensed-Bold.ttf"). The prompt face "promptfont.ttf" is
    // merged into every style at the button prompts' code points, so that any text draws them;
    // any other face only adds glyphs. False when the file cannot be read or the font engine
    // rejects it; the atlas is then as it was. A face that has an up arrow but no right arrow
    // (the shipped faces are cut to Latin) draws "→" as its up arrow turned a quarter clockwise.
    bool loadFontFace(const std::filesystem::path& path);
    int faceCount() const { return faces_; }

    // Whether a prompt face draws this button prompt code point.
    bool hasPromptGlyph(std::uint32_t codePoint);

    // The face of a style, falling back to the regular face and then to ImGui's own.
    ImFont* font(FontStyle style);
    ImFontAtlas& atlas();

    // The atlas as a texture of this render interface, made on first use and whenever faces
    // were added since.
    TextureHandle texture(RenderInterface& renderInterface);

private:
    // A glyph drawn here rather than by a face: its rectangle in the atlas and its coverage.
    struct DrawnGlyph {
        ImFont* font = nullptr;
        int rect = -1;
        int width = 0, height = 0;
        std::vector<unsigned char> coverage;  // width × height, row by row
    };

    void build();
    // Asks for a rectangle for every glyph a font needs drawn, and gives up those that a face
    // added since draws itself.
    void addDrawnGlyphs();
    void paintDrawnGlyphs(unsigned char* rgba, int width);

    std::unique_ptr<ImFontAtlas> atlas_;
    ImFont* styles_[3] = {};
    int faces_ = 0;
    std::vector<std::vector<unsigned char>> promptFaces_;  // merged again into every face added later
    bool built_ = false;
    std::vector<DrawnGlyph> drawn_;
    std::vector<std::pair<RenderInterface*, TextureHandle>> textures_;
};

}  // namespace psx::rml
