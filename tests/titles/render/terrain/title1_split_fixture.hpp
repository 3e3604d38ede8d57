#pragma once
// The first title's split tables laid out at their guest addresses from the formats the passes
// read, and one sector of near polygons, on a terrain machine whose camera looks down +z.
//
// Vertex v of the sector sits at the camera-relative position (vz, vx, vy) = (100 + 4 z, -4 x,
// -4 y) for the vertex word's fields z, x and y.

#include <array>
#include <cstdint>
#include <vector>

#include "devices/gte/gte.hpp"
#include "tests/titles/render/terrain/terrain_machine.hpp"
#include "titles/orvik1/render/terrain/terrain_tables.hpp"

namespace terrain_test {

using orvik1::terrain::kTerrainTables;
using orvik1::terrain::TerrainTables;

inline constexpr std::uint32_t kSector = 0x80160000;
inline constexpr std::uint32_t kTextures = 0x80170000;
inline constexpr std::uint32_t kVertexCount = 16;
inline constexpr std::uint32_t kColourCount = 8;
inline constexpr std::uint32_t kVertexList = kSector + 28;
inline constexpr std::uint32_t kColourList = kVertexList + 4 * kVertexCount;
inline constexpr std::uint32_t kPolygons = kColourList + 8 * kColourCount;

constexpr std::uint32_t vertexWord(std::uint32_t z, std::uint32_t x, std::uint32_t y) { return z << 21 | x << 10 | y; }

// Bytes 3, 2, 1 (and 0) of a word.
constexpr std::uint32_t bytes(std::uint32_t b3, std::uint32_t b2, std::uint32_t b1, std::uint32_t b0) {
    return b3 << 24 | b2 << 16 | b1 << 8 | b0;
}

struct SplitFixture : TerrainMachine {
    std::uint32_t polygonCount = 0;

    SplitFixture() {
        psx::Gte& g = gte();
        g.writeControl(0, 4096);
        g.writeControl(2, 4096);
        g.writeControl(4, 4096);
        g.writeControl(24, 256u << 16);
        g.writeControl(25, 120u << 16);
        g.writeControl(26, 200);
        // The camera position the first title's passes read from control registers 13..15.
        g.writeControl(13, static_cast<std::uint32_t>(-100));
        g.writeControl(14, 0);
        g.writeControl(15, 0);
        layTables();
        poke(kSector + 8, 0);
        poke(kSector + 12, 0);
        poke(kSector + 20, kColourCount << 8 | kVertexCount);
        for (std::uint32_t c = 0; c < kColourCount; ++c) poke(kColourList + 4 * c, 0x00102030 + 0x00080604 * c);
    }

    void vertex(std::uint32_t number, std::uint32_t word) { poke(kVertexList + 4 * number, word); }

    // A polygon record; answers its list word.
    std::uint32_t polygon(std::uint32_t corners, std::uint32_t colours, std::uint32_t w2, std::uint32_t w3,
                          bool triangle, bool windingTest = false) {
        const std::uint32_t address = kPolygons + 16 * polygonCount++;
        poke(address, corners);
        poke(address + 4, colours);
        poke(address + 8, w2);
        poke(address + 12, w3);
        return address | (triangle ? 2u : 0u) | (windingTest ? 1u : 0u);
    }

    // A split list at the address: the sector word, then the polygon words, then 0.
    void list(std::uint32_t at, const std::vector<std::uint32_t>& polygonWords) {
        poke(at, kSector >> 2);
        for (std::uint32_t i = 0; i < polygonWords.size(); ++i) poke(at + 4 + 4 * i, polygonWords[i]);
        poke(at + 4 + 4 * static_cast<std::uint32_t>(polygonWords.size()), 0);
    }

    std::uint32_t table(TerrainTables::Entry entry) const { return kTerrainTables[entry]; }

    // A sub-triangle record of entries a, b, c with texture deltas.
    void subTriangle(std::uint32_t address, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        poke(address, (16 * a) << 16 | 16 * b);
        poke(address + 4, (16 * c) << 16 | 0x0101);
        poke(address + 8, 0x0202 << 16 | 0x0303);
    }

    void layTables() {
        poke(table(TerrainTables::kLevel) + 28, kTextures);
        for (std::uint32_t t = 0; t < 4; ++t)
            for (std::uint32_t word = 0; word < 42; ++word)  // shape 0
                poke(kTextures + 168 * t + 4 * word, 0x00C00000 + 0x100 * t + word);

        // Coarse quads: the top-left entry of each sub-quad of the 3 x 3 grid; one filler per edge.
        for (std::uint32_t k = 0; k < 4; ++k)
            poke(table(TerrainTables::kCoarseQuadEntries) + 4 * k, 0x1F800000 + 16 * std::array{0u, 1u, 3u, 4u}[k]);
        const std::array<std::array<std::uint32_t, 3>, 4> quadEdges{{{0, 1, 2}, {2, 5, 8}, {8, 7, 6}, {6, 3, 0}}};
        for (std::uint32_t g = 0; g < 4; ++g)
            subTriangle(table(TerrainTables::kCoarseQuadFillers) + 12 * g, quadEdges[g][0], quadEdges[g][1], quadEdges[g][2]);

        // Coarse triangles of the 6-entry grid, with byte 0 choosing the texture byte.
        const std::array<std::array<std::uint32_t, 3>, 4> coarse{{{0, 1, 3}, {1, 2, 4}, {3, 4, 5}, {4, 3, 1}}};
        for (std::uint32_t k = 0; k < 4; ++k) {
            poke(table(TerrainTables::kCoarseTriangleEntries) + 4 * k, bytes(coarse[k][0], coarse[k][1], coarse[k][2], 4 * k));
            core.write8(table(TerrainTables::kCoarseTriangleTextures) + 4 * k, static_cast<std::uint8_t>(8 * k),
                        psx::InvalidationSource::Debugger);
        }
        for (std::uint32_t r = 0; r < 4; ++r)
            for (std::uint32_t g = 0; g < 3; ++g)
                subTriangle(table(TerrainTables::kCoarseTriangleFillers) + 36 * r + 12 * g, std::array{0u, 2u, 5u}[g],
                            std::array{1u, 4u, 3u}[g], std::array{2u, 5u, 0u}[g]);

        // Fine quads: the top-left entry of each cell of the 5 x 5 grid; the four inner targets.
        for (std::uint32_t k = 0; k < 16; ++k)
            poke(table(TerrainTables::kFineQuadEntries) + 4 * k, 0x1F800000 + 16 * (5 * (k / 4) + k % 4));
        for (std::uint32_t k = 0; k < 4; ++k)
            poke(table(TerrainTables::kFineQuadMorphTargets) + 4 * k, 0x1F800000 + 16 * std::array{6u, 8u, 16u, 18u}[k]);
        for (std::uint32_t r = 0; r < 12; ++r) subTriangle(table(TerrainTables::kFineQuadFillers) + 12 * r, 0, 1, 5);

        // Fine triangles of the 15-entry grid: ten pointing up, six down.
        const auto index = [](std::uint32_t row, std::uint32_t column) {
            return std::array{0u, 5u, 9u, 12u, 14u}[row] + column;
        };
        std::uint32_t k = 0;
        for (std::uint32_t row = 0; row < 4; ++row)
            for (std::uint32_t column = 0; column + row < 4; ++column) {
                poke(table(TerrainTables::kFineTriangleEntries) + 4 * k,
                     bytes(index(row, column), index(row, column + 1), index(row + 1, column), 4 * (k % 16)));
                ++k;
                if (column + row < 3) {
                    poke(table(TerrainTables::kFineTriangleEntries) + 4 * k,
                         bytes(index(row, column + 1), index(row + 1, column + 1), index(row + 1, column), 4 * (k % 16)));
                    ++k;
                }
            }
        for (std::uint32_t r = 0; r < 4 * 9; ++r) subTriangle(table(TerrainTables::kFineTriangleFillers) + 12 * r, 0, 1, 5);
    }
};

}  // namespace terrain_test
