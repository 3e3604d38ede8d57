/*
 * Meshes are converted once into SDL vertices, kept by handle, and replayed through
 * SDL_RenderGeometry as index ranges, moved by a translation when one is given. Textures sit in a
 * vector whose positions give the handles, so a released slot is emptied and not removed. The clip
 * region and its flag are kept here as well as in SDL, so that a region set while clipping is off
 * can be applied later. The SDL renderer is borrowed and has to outlive this object, whose
 * destructor destroys the textures still held.
 */
#include "ui/render/sdl_rml_renderer.hpp"

#include <algorithm>
#include <cstdint>

namespace setup_ui {

namespace {

// SDL vertex colours are floats from 0 to 1: byte 255 gives 1.0, byte 128 about 0.502.
float unit(std::uint8_t byte) { return static_cast<float>(byte) / 255.0f; }

}  // namespace

SdlRmlRenderer::SdlRmlRenderer(SDL_Renderer* renderer) : renderer_(renderer) {}

SdlRmlRenderer::~SdlRmlRenderer() {
    for (SDL_Texture* texture : textures_)
        if (texture != nullptr) SDL_DestroyTexture(texture);
}

SDL_BlendMode SdlRmlRenderer::premultipliedBlend() {
    // The result is source + destination * (1 - source alpha). Half-transparent white is stored as
    // 0.5 in all four channels, so over black it gives 0.5 and over white 0.5 + 0.5 = 1.0.
    return SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD,
                                      SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
}

psx::rml::CompiledGeometryHandle SdlRmlRenderer::compileGeometry(std::span<const psx::rml::Vertex> vertices,
                                                                 std::span<const int> indices) {
    Geometry geometry;
    geometry.vertices.reserve(vertices.size());
    for (const psx::rml::Vertex& v : vertices)
        geometry.vertices.push_back(
            {.position = {v.x, v.y}, .color = {unit(v.r), unit(v.g), unit(v.b), unit(v.a)}, .tex_coord = {v.u, v.v}});
    geometry.indices.assign(indices.begin(), indices.end());
    const psx::rml::CompiledGeometryHandle handle = nextGeometry_++;
    geometries_.emplace(handle, std::move(geometry));
    return handle;
}

void SdlRmlRenderer::renderGeometry(psx::rml::CompiledGeometryHandle geometry, psx::rml::Vector2f translation,
                                    psx::rml::TextureHandle texture) {
    // The range call cuts SIZE_MAX down to the indices the mesh has, so the whole mesh is drawn.
    renderGeometryRange(geometry, translation, texture, 0, SIZE_MAX);
}

void SdlRmlRenderer::renderGeometryRange(psx::rml::CompiledGeometryHandle geometry, psx::rml::Vector2f translation,
                                         psx::rml::TextureHandle texture, std::size_t first, std::size_t count) {
    const auto found = geometries_.find(geometry);
    if (found == geometries_.end() || renderer_ == nullptr) return;
    const Geometry& mesh = found->second;
    // Has to precede the subtraction below, which is unsigned and would wrap for a start past the
    // end. With 6 indices and first = 3, a count of SIZE_MAX becomes 3. An empty mesh also leaves
    // here.
    if (first >= mesh.indices.size()) return;
    count = std::min(count, mesh.indices.size() - first);
    SDL_Texture* sdlTexture = texture > 0 && texture <= textures_.size() ? textures_[texture - 1] : nullptr;
    // Untextured meshes blend with the renderer's draw mode.
    if (sdlTexture == nullptr) SDL_SetRenderDrawBlendMode(renderer_, premultipliedBlend());
    // The mesh as compiled unless it moves: then a moved copy.
    const SDL_Vertex* vertices = mesh.vertices.data();
    if (translation.x != 0 || translation.y != 0) {
        // The compiled mesh stays at its own origin, so translations do not add up from draw to
        // draw.
        moved_ = mesh.vertices;
        for (SDL_Vertex& v : moved_) {
            v.position.x += translation.x;
            v.position.y += translation.y;
        }
        vertices = moved_.data();
    }
    // A range moves only the index pointer: indices count from the mesh's first vertex, so the
    // full vertex array goes along.
    SDL_RenderGeometry(renderer_, sdlTexture, vertices, static_cast<int>(mesh.vertices.size()),
                       mesh.indices.data() + first, static_cast<int>(count));
}

void SdlRmlRenderer::releaseGeometry(psx::rml::CompiledGeometryHandle geometry) { geometries_.erase(geometry); }

psx::rml::TextureHandle SdlRmlRenderer::loadTexture(psx::rml::Vector2i& dimensions, const std::string&) {
    dimensions = {0, 0};
    return 0;
}

psx::rml::TextureHandle SdlRmlRenderer::generateTexture(std::span<const std::uint8_t> bytes,
                                                        psx::rml::Vector2i dimensions) {
    if (dimensions.x <= 0 || dimensions.y <= 0 || renderer_ == nullptr) return 0;
    // SDL reads width x height texels from the bytes: fewer would be read past their end.
    if (bytes.size() < std::uint64_t(dimensions.x) * std::uint64_t(dimensions.y) * 4) return 0;
    // Bytes R, G, B, A in memory whatever the machine's byte order.
    SDL_Texture* texture =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, dimensions.x, dimensions.y);
    if (texture == nullptr) return 0;
    SDL_UpdateTexture(texture, nullptr, bytes.data(), dimensions.x * 4);
    // Textured geometry blends with the texture's own mode, not the renderer's draw mode, so each
    // texture needs it set.
    SDL_SetTextureBlendMode(texture, premultipliedBlend());
    SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
    textures_.push_back(texture);
    // The size after the push is the new index plus one: the first texture, at index 0, gets
    // handle 1.
    return textures_.size();
}

void SdlRmlRenderer::releaseTexture(psx::rml::TextureHandle texture) {
    if (texture == 0 || texture > textures_.size()) return;
    SDL_Texture*& slot = textures_[texture - 1];
    if (slot != nullptr) SDL_DestroyTexture(slot);
    // Erasing the entry would shift later textures under other handles. The null also makes a
    // second release harmless.
    slot = nullptr;
}

void SdlRmlRenderer::enableScissorRegion(bool enable) {
    scissorEnabled_ = enable;
    if (renderer_ == nullptr) return;
    if (enable)
        applyClip();
    else
        SDL_SetRenderClipRect(renderer_, nullptr);
}

void SdlRmlRenderer::setScissorRegion(psx::rml::Rectanglei region) {
    scissor_ = region;
    if (renderer_ != nullptr && scissorEnabled_) applyClip();
}

void SdlRmlRenderer::applyClip() const {
    // SDL turns clipping off for a negative size: a region whose second corner lies left of or
    // above the first would show everything instead of nothing.
    const SDL_Rect rect{scissor_.p0.x, scissor_.p0.y, std::max(scissor_.p1.x - scissor_.p0.x, 0),
                        std::max(scissor_.p1.y - scissor_.p0.y, 0)};
    SDL_SetRenderClipRect(renderer_, &rect);
}

}  // namespace setup_ui
