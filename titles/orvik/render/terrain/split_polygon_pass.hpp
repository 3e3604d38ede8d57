#pragma once
// The split passes of all titles: a pass walks a split list of the work area, sector word by
// sector word and polygon word by polygon word, and draws each listed polygon subdivided.
//
// A list is a run of words ended by 0: a non-negative word is a sector (its header's address
// shifted right by 2) and the word after it is always a polygon word; any other word is a
// polygon of the current sector, its address with bit 0 = test the winding of every
// sub-polygon and bit 1 = triangle.

#include <array>
#include <cstdint>

#include "titles/orvik/render/guest_writer.hpp"
#include "titles/orvik/render/terrain/terrain_draw_context.hpp"

namespace orvik::guest_terrain {

struct PolygonRef {
    std::uint32_t address = 0;
    std::uint8_t windingTest = 0;
    std::uint8_t triangle = 0;
};

constexpr PolygonRef polygonRef(std::uint32_t word) {
    return {.address = word & ~3u, .windingTest = static_cast<std::uint8_t>(word & 1),
            .triangle = static_cast<std::uint8_t>((word >> 1) & 1)};
}

struct SectorFrame {
    VertexTerms origin;
    std::uint32_t verticalShift = 0;
    std::uint32_t verticalMask = 0;
    std::uint32_t vertexList = 0;
    std::uint32_t colourList = 0;
    // False when the sector's header or lists lie outside guest memory: its polygons are skipped.
    bool readable = true;
};

constexpr SectorFrame unreadableSector() {
    SectorFrame frame;
    frame.readable = false;
    return frame;
}

class SplitPolygonPass {
public:
    virtual SectorFrame beginSector(std::uint32_t sectorWord) = 0;
    virtual void polygons(const SectorFrame& frame, const PolygonRef& polygon) = 0;

protected:
    ~SplitPolygonPass() = default;
};

// Whether the span of the sector at the header can be read; logs the refusal when not.
bool sectorReadable(psx::Core& core, std::uint32_t header, std::uint32_t from, std::uint32_t bytes);

// The vertex list and the colour list after it, as far as a polygon's byte-sized numbers reach.
constexpr std::uint32_t listBytes(const SectorFrame& frame) { return frame.colourList - frame.vertexList + 4 * 256; }

// The camera-relative position of a vertex of the frame's list.
VertexTerms cornerPosition(const GuestWriter& writer, const SectorFrame& frame, std::uint32_t number);

// The later titles' sector frame: the vertical scale chosen by the header's segment, the fog
// switch into GTE control 12.
SectorFrame beginEngineSector(TerrainDrawContext& context, std::uint32_t sectorWord);

struct TexturePair {
    std::uint32_t u = 0;
    std::uint32_t w = 0;
};

// A split triangle's three texture words at the packet, from the pair and the offsets of the
// table entry that bits 25.. of w (under mask) and the selector's low two bits (shifted) name.
void writeTriangleTexture(const GuestWriter& writer, std::uint32_t packet, const TexturePair& pair,
                          std::uint32_t table, std::uint32_t selector, std::uint32_t mask, std::uint32_t shift);

}  // namespace orvik::guest_terrain
