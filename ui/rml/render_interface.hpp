#pragma once
// What the markup layer's view draws through: triangles with premultiplied-alpha colours and
// textures, compiled once and drawn at a translation, clipped by an optional scissor rectangle.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "ui/rml/geometry.hpp"

namespace psx::rml {

// 20 bytes in this order: the layout the overlay's vertex shader reads.
struct Vertex {
    float x = 0, y = 0;
    std::uint8_t r = 0, g = 0, b = 0, a = 0;  // premultiplied by a
    float u = 0, v = 0;
};
static_assert(sizeof(Vertex) == 20);
static_assert(offsetof(Vertex, r) == 8 && offsetof(Vertex, u) == 12);

// A straight colour channel multiplied by its alpha, rounded to the nearest value: how the view
// makes its vertex colours and the font atlas premultiplied.
constexpr std::uint8_t premultiply(std::uint32_t channel, std::uint32_t alpha) {
    return static_cast<std::uint8_t>((channel * alpha + 127) / 255);
}

// 0 means "none" for both.
using CompiledGeometryHandle = std::uintptr_t;
using TextureHandle = std::uintptr_t;

class RenderInterface {
public:
    virtual ~RenderInterface() = default;
    virtual CompiledGeometryHandle compileGeometry(std::span<const Vertex> vertices, std::span<const int> indices) = 0;
    virtual void renderGeometry(CompiledGeometryHandle geometry, Vector2f translation, TextureHandle texture) = 0;
    // Only `count` of the geometry's indices from `first` on, as one mesh of many parts is drawn
    // part by part; indices past the geometry's end are not drawn.
    virtual void renderGeometryRange(CompiledGeometryHandle geometry, Vector2f translation, TextureHandle texture,
                                     std::size_t first, std::size_t count) = 0;
    virtual void releaseGeometry(CompiledGeometryHandle geometry) = 0;
    // Fills dimensions with the image's size; 0 when the image cannot be loaded.
    virtual TextureHandle loadTexture(Vector2i& dimensions, const std::string& source) = 0;
    // RGBA8 bytes, row-major, premultiplied.
    virtual TextureHandle generateTexture(std::span<const std::uint8_t> bytes, Vector2i dimensions) = 0;
    virtual void releaseTexture(TextureHandle texture) = 0;
    virtual void enableScissorRegion(bool enable) = 0;
    virtual void setScissorRegion(Rectanglei region) = 0;
};

}  // namespace psx::rml
