#pragma once
// The setup screen's render interface: the markup layer's meshes, glyph textures and clip
// rectangles drawn with SDL's 2D renderer, before any GPU device exists. It loads no image
// files: the screen uses only text, solid fills and borders.
//
// Textures and vertex colours are premultiplied, as the markup layer makes them, and stay so:
// textures are byte-ordered RGBA and everything is blended ONE / ONE_MINUS_SRC_ALPHA, so a
// vertex colour modulates a premultiplied texel into a premultiplied result. An untextured mesh
// blends with the renderer's draw mode, which is set to that blend before it is drawn.

#include <SDL3/SDL_render.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ui/rml/render_interface.hpp"

namespace setup_ui {

class SdlRmlRenderer final : public psx::rml::RenderInterface {
public:
    // Without a renderer every drawing operation does nothing and textures are refused.
    explicit SdlRmlRenderer(SDL_Renderer* renderer);
    ~SdlRmlRenderer() override;
    SdlRmlRenderer(const SdlRmlRenderer&) = delete;
    SdlRmlRenderer& operator=(const SdlRmlRenderer&) = delete;

    // Empty meshes are kept too; they draw nothing.
    psx::rml::CompiledGeometryHandle compileGeometry(std::span<const psx::rml::Vertex> vertices,
                                                     std::span<const int> indices) override;
    // An unknown or released texture draws untextured.
    void renderGeometry(psx::rml::CompiledGeometryHandle geometry, psx::rml::Vector2f translation,
                        psx::rml::TextureHandle texture) override;
    void renderGeometryRange(psx::rml::CompiledGeometryHandle geometry, psx::rml::Vector2f translation,
                             psx::rml::TextureHandle texture, std::size_t first, std::size_t count) override;
    void releaseGeometry(psx::rml::CompiledGeometryHandle geometry) override;
    // No image files here: dimensions (0, 0) and handle 0.
    psx::rml::TextureHandle loadTexture(psx::rml::Vector2i& dimensions, const std::string& source) override;
    // Handle h is the h-th texture made; handles are never reused.
    psx::rml::TextureHandle generateTexture(std::span<const std::uint8_t> bytes,
                                            psx::rml::Vector2i dimensions) override;
    void releaseTexture(psx::rml::TextureHandle texture) override;
    void enableScissorRegion(bool enable) override;
    // Takes effect now while the scissor is enabled, else at the next enable.
    void setScissorRegion(psx::rml::Rectanglei region) override;

    // ONE / ONE_MINUS_SRC_ALPHA for colour and alpha.
    static SDL_BlendMode premultipliedBlend();

private:
    struct Geometry {
        std::vector<SDL_Vertex> vertices;
        std::vector<int> indices;
    };

    void applyClip() const;

    SDL_Renderer* renderer_;
    std::unordered_map<psx::rml::CompiledGeometryHandle, Geometry> geometries_;
    psx::rml::CompiledGeometryHandle nextGeometry_ = 1;
    std::vector<SDL_Texture*> textures_;  // handle h is entry h - 1; released entries are null
    bool scissorEnabled_ = false;
    psx::rml::Rectanglei scissor_{};
    std::vector<SDL_Vertex> moved_;  // the mesh being drawn when it is translated
};

}  // namespace setup_ui
