#pragma once
// The packets every terrain pass writes: Gouraud-shaded textured triangles and quads, each a tag
// word and then one {colour, vertex, texture coordinates} triple per vertex.
//
//   +0  tag: data-word count in bits 24..31, link in bits 0..23
//   +4  command byte and colour 0   +8  vertex 0   +12 texture coordinates 0 and CLUT
//   +16 colour 1                    +20 vertex 1   +24 texture coordinates 1 and texture page
//   +28 colour 2                    +32 vertex 2   +36 texture coordinates 2
//   +40 colour 3                    +44 vertex 3   +48 texture coordinates 3      (quads only)

#include <cstdint>

namespace orvik {

struct TerrainPacketShape {
    std::uint32_t tag = 0;
    std::uint32_t bytes = 0;
    std::uint32_t vertices = 0;
};

inline constexpr TerrainPacketShape kTerrainTriangle{.tag = 0x09000000, .bytes = 40, .vertices = 3};
inline constexpr TerrainPacketShape kTerrainQuad{.tag = 0x0C000000, .bytes = 52, .vertices = 4};

constexpr std::uint32_t packetColour(std::uint32_t vertex) { return 4 + 12 * vertex; }
constexpr std::uint32_t packetVertex(std::uint32_t vertex) { return 8 + 12 * vertex; }
constexpr std::uint32_t packetTexture(std::uint32_t vertex) { return 12 + 12 * vertex; }

}  // namespace orvik
