#pragma once
// Entry of the triangle rasterizer: the vertex record that the polygon commands hand over, the
// parameters that make one rasterizer instance, and the set of instances that exists. Every
// instance is a setup bound to its own span, compiled for its parameters so that no pixel loop
// tests a mode; a command handler calls the setup of its parameters directly:
//
//     constexpr TriangleKind kind = flatTriangleKind(opcode, abr, maskTest, texMode);
//     triangleSetup<kind>(state, vertices);
//
// and gouraudTriangleKind in the same way for the shaded commands. Only the kinds listed in
// kFlatTriangleKinds and kGouraudTriangleKinds are compiled; naming another one fails to link.

#include <array>
#include <cstddef>
#include <cstdint>

#include "gpu/gpu_state.hpp"
#include "gpu/pixel_write.hpp"
#include "gpu/rectangle_drawer.hpp"
#include "gpu/shading.hpp"

namespace psx::gpu {

// One vertex: x, y in drawing coordinates (offset applied); u, v the texel coordinates 0-255
// (0 when untextured); r, g, b the colour 0-255; precise is not read by the rasterizer. A quad
// command carries three such records from its first half to its second, so it is that record.
using PolygonVertex = QuadVertex;

// The parameters of one instance. Untextured kinds keep texel and depth at their defaults, so
// that each combination has exactly one value.
struct TriangleKind {
    Shading shading = Shading::Flat;
    bool textured = false;
    TexelColour texel = TexelColour::Raw;
    TextureDepth depth = TextureDepth::Bits4;
    Blend blend = Blend::Opaque;
    bool maskTest = false;

    constexpr bool operator==(const TriangleKind&) const = default;
};

constexpr TriangleKind untexturedTriangle(Blend blend, bool maskTest) {
    return TriangleKind{.blend = blend, .maskTest = maskTest};
}
constexpr TriangleKind texturedTriangle(TexelColour texel, TextureDepth depth, Blend blend, bool maskTest) {
    return TriangleKind{.textured = true, .texel = texel, .depth = depth, .blend = blend, .maskTest = maskTest};
}

// TexMode 3 is served as 15-bit.
constexpr TextureDepth textureDepthOfMode(std::uint32_t texMode) {
    switch (texMode & 3) {
        case 0: return TextureDepth::Bits4;
        case 1: return TextureDepth::Bits8;
        default: return TextureDepth::Bits15;
    }
}

// The instance of a flat polygon command (opcode 0x20-0x2F) under the state it runs with: bit 2
// textured, bit 1 semi-transparent in mode abr, bit 0 raw texels (textured opcodes only), bit 3
// the quad form, which draws with the triangle's instances.
constexpr TriangleKind flatTriangleKind(std::uint32_t opcode, std::uint32_t abr, bool maskTest,
                                        std::uint32_t texMode) {
    const Blend blend = (opcode & 2) != 0 ? blendOfAbr(abr) : Blend::Opaque;
    if ((opcode & 4) == 0) return untexturedTriangle(blend, maskTest);
    const TexelColour texel = (opcode & 1) != 0 ? TexelColour::Raw : TexelColour::Modulated;
    return texturedTriangle(texel, textureDepthOfMode(texMode), blend, maskTest);
}

inline constexpr std::size_t kFlatTriangleInstances = 70;

// Every flat instance, in command-table order: untextured opaque, then modes 0-3, each with mask
// test off then on; then textured in blocks of six (mask test off: 4, 8, 15 bits; then on):
// modulated opaque, raw opaque, modulated modes 0-3, raw modes 0-3.
inline constexpr std::array<TriangleKind, kFlatTriangleInstances> kFlatTriangleKinds = [] {
    constexpr Blend kBlends[] = {Blend::Opaque, Blend::Average, Blend::Add, Blend::Subtract, Blend::AddQuarter};
    constexpr TextureDepth kDepths[] = {TextureDepth::Bits4, TextureDepth::Bits8, TextureDepth::Bits15};
    std::array<TriangleKind, kFlatTriangleInstances> kinds{};
    std::size_t n = 0;
    for (Blend blend : kBlends)
        for (bool mask : {false, true}) kinds[n++] = untexturedTriangle(blend, mask);
    const auto texturedBlock = [&](TexelColour texel, Blend blend) {
        for (bool mask : {false, true})
            for (TextureDepth depth : kDepths) kinds[n++] = texturedTriangle(texel, depth, blend, mask);
    };
    texturedBlock(TexelColour::Modulated, Blend::Opaque);
    texturedBlock(TexelColour::Raw, Blend::Opaque);
    for (int abr = 0; abr < 4; ++abr) texturedBlock(TexelColour::Modulated, blendOfAbr(abr));
    for (int abr = 0; abr < 4; ++abr) texturedBlock(TexelColour::Raw, blendOfAbr(abr));
    return kinds;
}();

// The shaded counterpart of a kind: the same write, its colour interpolated from the vertices.
constexpr TriangleKind gouraud(TriangleKind kind) {
    kind.shading = Shading::Gouraud;
    return kind;
}

// The instance of a Gouraud polygon command (opcode 0x30-0x3F): the bits mean what they mean in
// the flat commands, bit 4 being the shading.
constexpr TriangleKind gouraudTriangleKind(std::uint32_t opcode, std::uint32_t abr, bool maskTest,
                                           std::uint32_t texMode) {
    return gouraud(flatTriangleKind(opcode, abr, maskTest, texMode));
}

inline constexpr std::size_t kGouraudTriangleInstances = kFlatTriangleInstances;

// Every Gouraud instance, in the order of kFlatTriangleKinds.
inline constexpr std::array<TriangleKind, kGouraudTriangleInstances> kGouraudTriangleKinds = [] {
    std::array<TriangleKind, kGouraudTriangleInstances> kinds{};
    for (std::size_t i = 0; i < kinds.size(); ++i) kinds[i] = gouraud(kFlatTriangleKinds[i]);
    return kinds;
}();

// Draws one triangle, or nothing when it has no rows or no area. Reorders the caller's records
// in place by y (equal rows keep their order). The caller has added the drawing offset, applied
// the size rule (no two vertices 512 or more rows or 1024 or more columns apart) and loaded the
// CLUT of a 4-bit or 8-bit texture; the setup charges DrawTimeAvail for rows and pixels.
template <TriangleKind K>
void triangleSetup(GpuState& state, PolygonVertex (&vertices)[3]);

}  // namespace psx::gpu
