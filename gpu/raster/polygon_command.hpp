#pragma once
// The GP0 polygon commands 0x20-0x3F as one template. An instance is fixed for one command form
// (triangle or quad) and one rasterizer kind (shading, texture and texel colour, depth, blend,
// mask test); the command table holds the instance of each cell, so nothing here tests a mode
// at run time. A handler charges the command, decodes the vertices, brings the CLUT cache up to
// date, applies the v correction and the size rule and hands each triangle to the setup of its
// own kind. A quad is two calls of its handler: the first draws vertices 0, 1, 2 and leaves the
// quad carry-over in the state, the second (InCmd 2, with only the fourth vertex's words) draws
// vertices 1, 2, 3. Flat commands share word 0's colour; Gouraud vertices lead with their own.

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "gpu/clut_load.hpp"
#include "gpu/gpu_state.hpp"
#include "gpu/raster/triangle_setup.hpp"
#include "gpu/raster/uv_offsets.hpp"
#include "gpu/renderer_type.hpp"
#include "gpu/shading.hpp"

namespace psx::gpu {

namespace polygon {

inline constexpr std::int32_t kFlatCost = 82;
inline constexpr std::int32_t kFlatTexturedCost = 262;
inline constexpr std::int32_t kGouraudCost = 370;
inline constexpr std::int32_t kGouraudTexturedCost = 532;
inline constexpr std::int32_t kQuadSecondHalfSaving = 36;  // a second half decodes one vertex
inline constexpr std::int64_t kMaxRowsApart = 511;
inline constexpr std::int64_t kMaxColumnsApart = 1023;

// killQuadPart: the halves of quads that failed the size rule; both set is cleared by the
// next polygon.
inline constexpr std::uint32_t kFirstHalfRejected = 1;
inline constexpr std::uint32_t kSecondHalfRejected = 2;
inline constexpr std::uint32_t kBothHalvesRejected = kFirstHalfRejected | kSecondHalfRejected;

constexpr std::int32_t commandCost(Shading shading, bool textured, bool quadSecondHalf) {
    const std::int32_t whole = shading == Shading::Gouraud ? (textured ? kGouraudTexturedCost : kGouraudCost)
                                                           : (textured ? kFlatTexturedCost : kFlatCost);
    return whole - (quadSecondHalf ? kQuadSecondHalfSaving : 0);
}

// Position word: x bits 0-10, y bits 16-26, each signed, plus the drawing offset (which is
// itself 11-bit signed, so the sums lie in -2048..2046). Colour word: r bits 0-7, g 8-15,
// b 16-23.
inline PolygonVertex decodeVertex(const GpuState& s, std::uint32_t position, std::uint32_t colour) {
    PolygonVertex v;
    v.x = signExtend11(position) + s.OffsX;
    v.y = signExtend11(position >> 16) + s.OffsY;
    v.r = static_cast<std::int32_t>(colour & 0xFF);
    v.g = static_cast<std::int32_t>((colour >> 8) & 0xFF);
    v.b = static_cast<std::int32_t>((colour >> 16) & 0xFF);
    v.precise[0] = static_cast<float>(v.x);
    v.precise[1] = static_cast<float>(v.y);
    return v;
}

// Texture word: u bits 0-7, v bits 8-15.
inline void decodeTexel(PolygonVertex& v, std::uint32_t textureWord) {
    v.u = static_cast<std::int32_t>(textureWord & 0xFF);
    v.v = static_cast<std::int32_t>((textureWord >> 8) & 0xFF);
}

// The colour word that gives a decoded vertex's colour again.
inline std::uint32_t colourOf(const PolygonVertex& v) {
    return static_cast<std::uint32_t>(v.r) | static_cast<std::uint32_t>(v.g) << 8 |
           static_cast<std::uint32_t>(v.b) << 16;
}

// A vertex of the quad carry-over as the second half uses it. A first half stores x and y in
// -2048..2046 and u, v and the colour in 0..255; a loaded state may hold anything, so the
// fields are brought back to those ranges (which leaves every stored value as it is).
inline PolygonVertex carriedVertex(const PolygonVertex& stored) {
    PolygonVertex v = stored;
    v.x = signExtend12(static_cast<std::uint32_t>(v.x));
    v.y = signExtend12(static_cast<std::uint32_t>(v.y));
    for (std::int32_t* byte : {&v.u, &v.v, &v.r, &v.g, &v.b}) *byte &= 0xFF;
    return v;
}

// No two vertices 512 or more rows or 1024 or more columns apart; exact differences.
inline bool withinSizeRule(const PolygonVertex (&v)[3]) {
    const auto apart = [](std::int32_t a, std::int32_t b) { return std::llabs(std::int64_t{a} - b); };
    for (int i = 0; i < 3; ++i) {
        const PolygonVertex& a = v[i];
        const PolygonVertex& b = v[(i + 1) % 3];
        if (apart(a.y, b.y) > kMaxRowsApart || apart(a.x, b.x) > kMaxColumnsApart) return false;
    }
    return true;
}

// The words of one vertex: a Gouraud vertex's colour word, then the position word and,
// textured, the texture word. A flat command's vertices take word 0's colour, so its first
// vertex starts at word 1.
template <TriangleKind K>
struct VertexWords {
    static constexpr bool kOwnColour = K.shading == Shading::Gouraud;
    static constexpr int kCount = (kOwnColour ? 1 : 0) + 1 + (K.textured ? 1 : 0);
    static constexpr int kFirst = kOwnColour ? 0 : 1;
    static constexpr int kTexture = kCount - 1;  // textured kinds only

    // sharedColour: the colour of a flat vertex, unused by a Gouraud one.
    static PolygonVertex decode(const GpuState& s, const std::uint32_t* words, std::uint32_t sharedColour) {
        const std::uint32_t colour = kOwnColour ? words[0] : sharedColour;
        PolygonVertex v = decodeVertex(s, words[kOwnColour ? 1 : 0], colour);
        if constexpr (K.textured) decodeTexel(v, words[kTexture]);
        return v;
    }
};

template <TextureDepth D>
void loadClutOfDepth(GpuState& s, std::uint16_t clut, ClutCharge charge = ClutCharge::DrawTime) {
    if constexpr (D == TextureDepth::Bits4) loadClut4(s, clut, charge);
    else if constexpr (D == TextureDepth::Bits8) loadClut8(s, clut, charge);
}

// The second half draws with the CLUT its first half loaded. Nothing between the halves loads
// another, but a turn of another machine or a state load in between empties the cache (its
// entries are then another machine's): the carried CLUT halfword is loaded again.
template <TextureDepth D>
void restoreCarriedClut(GpuState& s) {
    if (s.ClutCacheTag != kInvalidTag) return;
    loadClutOfDepth<D>(s, static_cast<std::uint16_t>(s.InQuad_clut >> 4), ClutCharge::Free);
}

}  // namespace polygon

using TriangleSetup = void (*)(GpuState& state, PolygonVertex (&vertices)[3]);

// Words of a whole command, per vertex 0, 1, 2: its colour word when Gouraud-shaded (a flat
// command has one, word 0, before the vertices), its position word and, textured, its texture
// word (vertex 0's carries the CLUT halfword in bits 16-31, vertex 1's the texture page, which
// the runner has already applied). The first colour word carries the opcode in bits 24-31. A
// quad's second call gets the fourth vertex's words alone. The setup is a parameter only so
// that a test can see the records exactly as a handler hands them over.
template <bool Quad, TriangleKind K, TriangleSetup Setup = &triangleSetup<K>>
void polygonCommand(GpuState& s, const std::uint32_t* words) {
    using namespace polygon;
    using Layout = VertexWords<K>;
    const bool secondHalf = Quad && s.InCmd == kPhaseQuadHalf;
    s.DrawTimeAvail -= commandCost(K.shading, K.textured, secondHalf);
    if (s.killQuadPart == kBothHalvesRejected) s.killQuadPart = 0;

    PolygonVertex v[3] = {};
    std::uint16_t clut = 0;
    if (secondHalf) {
        v[0] = carriedVertex(s.InQuad_F3Vertices[1]);
        v[1] = carriedVertex(s.InQuad_F3Vertices[2]);
        v[2] = Layout::decode(s, words, colourOf(v[0]));
        if constexpr (K.textured) restoreCarriedClut<K.depth>(s);
    } else {
        for (int i = 0; i < 3; ++i) {
            const std::uint32_t* vertexWords = words + Layout::kFirst + i * Layout::kCount;
            v[i] = Layout::decode(s, vertexWords, words[0]);
            if constexpr (K.textured) {
                if (i == 0) {
                    clut = static_cast<std::uint16_t>(vertexWords[Layout::kTexture] >> 16);
                    loadClutOfDepth<K.depth>(s, clut);
                }
            }
        }
    }
    for (PolygonVertex& vertex : v) vertex.precise[2] = 1.0f;

    // The second half starts from vertices 1 and 2 as decoded, before the correction.
    if (Quad && !secondHalf) {
        s.InQuad_F3Vertices[1] = v[1];
        s.InQuad_F3Vertices[2] = v[2];
    }
    if constexpr (K.textured) adjustUvOffsets(v);
    if constexpr (Quad) {
        if (secondHalf) {
            // The flat quad renews the first carried vertex's w; the Gouraud quad leaves the
            // carry-over exactly as its first half stored it.
            if constexpr (K.shading == Shading::Flat) s.InQuad_F3Vertices[0].precise[2] = 1.0f;
            s.InCmd = kPhaseNone;
        } else {
            s.InQuad_F3Vertices[0] = v[0];
            s.InCmd_CC = static_cast<std::uint8_t>(words[0] >> 24);
            s.InQuad_clut = std::uint32_t{clut} << 4;
            s.InQuad_invalidW = 1;
            s.InCmd = kPhaseQuadHalf;
        }
    }

    if (!withinSizeRule(v)) {
        if constexpr (Quad) s.killQuadPart |= secondHalf ? kSecondHalfRejected : kFirstHalfRejected;
        return;
    }
    if (!softwareRendererActive()) return;
    Setup(s, v);
}

}  // namespace psx::gpu
