#pragma once
// The first title's split passes: the coarse pass splits each listed polygon in 4, the fine pass
// in 16 (its quads in one walk, its triangles in another), with filler triangles along the edges
// shared with unsplit neighbours and the oversized sub-polygons recorded for linking.

#include <array>
#include <cstdint>

#include "titles/orvik/render/terrain/split_polygon_pass.hpp"
#include "titles/orvik/render/terrain/terrain_draw_context.hpp"
#include "titles/orvik/render/terrain/terrain_scratchpad.hpp"
#include "titles/orvik1/render/terrain/terrain_tables.hpp"

namespace orvik1::terrain {

// A polygon record of the split lists with its texture record.
struct SplitPolygon {
    std::uint32_t address = 0;
    std::array<std::uint32_t, 4> w{};  // corner vertices, corner colours, texture, flags
    std::uint32_t textureRecord = 0;
    bool windingTest = false;
    bool triangle = false;

    std::uint32_t bucketBase() const { return (w[3] >> 1) & 0x1C; }
    std::uint32_t windingFlags() const { return ((w[3] & 2) << 7) | ((w[3] >> 2) & 1); }
    std::uint32_t rotation() const { return (w[2] >> 8) & 3; }
};

// The depth sums that choose a sub-polygon's bucket, from its clip-and-depth words.
inline std::uint32_t triangleDepthSum(const std::array<std::uint32_t, 3>& z) {
    using orvik::terrain_scratchpad::depthOf;
    return depthOf(z[0]) + depthOf(z[1]) + 2 * depthOf(z[2]);
}
inline std::uint32_t quadDepthSum(const std::array<std::uint32_t, 4>& z) {
    using orvik::terrain_scratchpad::depthOf;
    return depthOf(z[0]) + depthOf(z[1]) + depthOf(z[2]) + depthOf(z[3]);
}

class SplitPass : public orvik::guest_terrain::SplitPolygonPass {
public:
    SplitPass(orvik::TerrainDrawContext& context, const TerrainTables& tables);

    orvik::guest_terrain::SectorFrame beginSector(std::uint32_t sectorWord) override;
    // The listed polygon split as a triangle or a quad, unless the pass leaves it to another or
    // it cannot be read.
    void polygons(const orvik::guest_terrain::SectorFrame& frame, const orvik::guest_terrain::PolygonRef& ref) final;

    // False (with a warning) when the record or its texture record lies outside guest memory.
    bool readPolygon(const orvik::guest_terrain::PolygonRef& ref, SplitPolygon& out) const;
    std::array<orvik::guest_terrain::VertexTerms, 3> triangleCorners(const orvik::guest_terrain::SectorFrame& frame,
                                                                     const SplitPolygon& polygon) const;
    std::array<orvik::guest_terrain::VertexTerms, 4> quadCorners(const orvik::guest_terrain::SectorFrame& frame,
                                                                 const SplitPolygon& polygon) const;
    std::array<std::uint32_t, 3> triangleColours(const orvik::guest_terrain::SectorFrame& frame,
                                                 const SplitPolygon& polygon) const;
    std::array<std::uint32_t, 4> quadColours(const orvik::guest_terrain::SectorFrame& frame,
                                             const SplitPolygon& polygon) const;
    std::uint32_t triangleNeighbourMask(const SplitPolygon& polygon, std::uint32_t mask) const;
    std::uint32_t quadNeighbourMask(const SplitPolygon& polygon, std::uint32_t mask) const;
    orvik::SubTriangleTexture fillerTexture(const SplitPolygon& polygon, std::uint32_t baseWord0) const;
    // The four texture words of a sub-quad at the packet from the pair at the address; the
    // second answers them for a packet gathered whole.
    void quadTexture(std::uint32_t pair, std::uint32_t step) const;
    std::array<std::uint32_t, 4> quadTextureWords(std::uint32_t pair, std::uint32_t step) const;
    // The three texture words of a sub-triangle at the packet.
    void triangleTexture(const SplitPolygon& polygon, std::uint32_t packed, std::uint32_t table, std::uint32_t indexMask,
                         std::uint32_t pairOffset) const;
    // The entries of the sub-triangle the packed word names, with their clip-and-depth words
    // and then their screen words, each read leaving its last two words in v0 and v1.
    std::array<std::uint32_t, 3> readSubTriangleDepths(std::uint32_t packed, std::array<std::uint32_t, 3>& z) const;
    void readSubTriangleScreenWords(const std::array<std::uint32_t, 3>& entries, std::array<std::uint32_t, 3>& s) const;

protected:
    virtual bool takes(const orvik::guest_terrain::PolygonRef&) const { return true; }
    virtual void triangle(const orvik::guest_terrain::SectorFrame& frame, const SplitPolygon& polygon) = 0;
    virtual void quad(const orvik::guest_terrain::SectorFrame& frame, const SplitPolygon& polygon) = 0;

    orvik::TerrainDrawContext& context_;
    const TerrainTables& tables_;
    std::uint32_t textureBase_ = 0;
    std::uint32_t polygonBase_ = 0;
};

class CoarsePass final : public SplitPass {
public:
    using SplitPass::SplitPass;

private:
    void triangle(const orvik::guest_terrain::SectorFrame& frame, const SplitPolygon& polygon) override;
    void quad(const orvik::guest_terrain::SectorFrame& frame, const SplitPolygon& polygon) override;
};

class FinePass final : public SplitPass {
public:
    enum Which : std::uint8_t { kQuads = 0, kTriangles = 1 };
    FinePass(orvik::TerrainDrawContext& context, const TerrainTables& tables, Which which)
        : SplitPass(context, tables), which_(which) {}

    // Records the packet about to start when its size class is not 0; false when it must not be
    // drawn (a depth sum of 0).
    bool recordOversized(std::uint32_t sizeClass, std::uint32_t depthSum);

private:
    bool takes(const orvik::guest_terrain::PolygonRef& ref) const override { return ref.triangle == which_; }
    void triangle(const orvik::guest_terrain::SectorFrame& frame, const SplitPolygon& polygon) override;
    void quad(const orvik::guest_terrain::SectorFrame& frame, const SplitPolygon& polygon) override;

    Which which_;
};

}  // namespace orvik1::terrain
