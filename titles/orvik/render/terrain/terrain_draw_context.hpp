#pragma once
// The record all terrain passes of one draw share, and its operations on packets, split grids
// and split lists: every pass of the three titles ends in Gouraud-shaded textured packets written
// into the game's packet area and linked into one ordering-table bucket each, exactly as the
// game's own routines build them. Every guest access goes through the context's writer; every
// GTE command runs on the Core's GTE.

#include <array>
#include <cstdint>
#include <span>

#include "titles/orvik/render/guest_writer.hpp"
#include "titles/orvik/render/screen_bounds.hpp"
#include "titles/orvik/render/terrain/terrain_draw_record.hpp"
#include "titles/orvik/render/terrain/terrain_packet.hpp"
#include "titles/orvik/title_draw_layout.hpp"

namespace psx {
class Core;
class Gte;
}  // namespace psx

namespace orvik {

class PacketWords;

namespace guest_terrain {

class SplitPolygonPass;

// A camera-relative position in the order the GTE input is formed: the VZ term, the VX term and
// the VY term.
struct VertexTerms {
    std::int32_t vz = 0;
    std::int32_t vx = 0;
    std::int32_t vy = 0;
};

}  // namespace guest_terrain

struct ChainedPacket {
    std::uint32_t previousTail = 0;  // 0 when the bucket's chain was empty
    std::uint32_t packet = 0;
    std::uint32_t bucket = 0;
};

// How the sub-triangles of a split grid take their command and texture words from the polygon.
struct SubTriangleTexture {
    std::uint32_t baseWord0 = 0;  // taken off the first colour word: 0x08000000 turns a quad's 0x3C into 0x34
    std::uint32_t baseWord1 = 0;  // added to texture deltas 0 and 2
    std::uint32_t baseWord2 = 0;  // added to texture delta 1
    std::uint32_t bucketBase = 0;
};

class TerrainDrawContext {
public:
    TerrainDrawContext(GuestWriter writer, const TerrainDrawRecord& viewport, const TitleDrawLayout& layout,
                       const ScreenBounds& bounds, std::uint32_t selector, std::uint32_t workArea);
    TerrainDrawContext(const TerrainDrawContext&) = delete;
    TerrainDrawContext& operator=(const TerrainDrawContext&) = delete;

    psx::Core& core;
    psx::Gte& gte;
    const TerrainDrawRecord& viewport;
    const TitleDrawLayout& layout;
    ScreenBounds bounds;  // left and right are x values, top and bottom whole screen words
    GuestWriter writer;
    std::uint32_t selector = 0;  // a0 at the entry of the game's terrain routine
    std::uint32_t workArea = 0;
    std::uint32_t packetCursor = 0;
    std::uint32_t textureTable = 0;
    std::uint32_t fineListCursor = 0;
    std::uint32_t coarseListCursor = 0;
    std::uint32_t orderingTable = 0;
    // What the game's routines leave in v0 and v1; the terrain drawer copies them at its end.
    std::uint32_t resultV0 = 0;
    std::uint32_t resultV1 = 0;

    // --- Packets ---------------------------------------------------------------------------
    // The tag at the cursor, the packet appended to the bucket's chain, the cursor moved past it.
    ChainedPacket beginTriangle(std::uint32_t bucket);
    ChainedPacket beginQuad(std::uint32_t bucket);
    // The words at the packet's vertex slots; each companion from its entry's record when that
    // is still valid, else from the word, and its layer the bucket base times 32.
    void writeVertices(std::span<const std::uint32_t> entries, std::span<const std::uint32_t> words,
                       std::uint32_t bucketBase);
    // The colour word of each entry (+8) into the packet's colour slots.
    void copyColours(std::span<const std::uint32_t> entries);
    // The same words gathered into a packet at the cursor, for a packet written whole.
    void gatherVertices(PacketWords& out, std::span<const std::uint32_t> entries, std::span<const std::uint32_t> words,
                        std::uint32_t bucketBase) const;
    void gatherColours(PacketWords& out, std::span<const std::uint32_t> entries) const;
    // The gathered packet with its tag stored at the cursor, appended as beginTriangle or
    // beginQuad appends it.
    ChainedPacket finishPacket(PacketWords& out, const TerrainPacketShape& shape, std::uint32_t bucket);
    // One sub-triangle of a split grid from its 12-byte record; none when it lies wholly beyond
    // one edge or behind the eye.
    void linkPolygon(std::uint32_t record, const SubTriangleTexture& texture);
    // The filler sub-triangles of the groups whose mask byte is set, lowest byte first: a group
    // of perGroup records, of which a byte with bit 0 clear emits the first perGroup - reduced.
    void emitGroups(std::uint32_t mask, std::uint32_t table, const SubTriangleTexture& texture,
                    std::uint32_t perGroup, std::uint32_t reduced);
    // The three split entries that bytes 3, 2 and 1 of a packed word name.
    static std::array<std::uint32_t, 3> entriesOf(std::uint32_t packed);

    // The clip-and-depth words (+4) and the screen words (+0) of a sub-polygon's entries.
    void readClipAndDepth(std::span<const std::uint32_t> entries, std::span<std::uint32_t> out) const;
    void readScreenWords(std::span<const std::uint32_t> entries, std::span<std::uint32_t> out) const;

    // --- Winding and size (flags: bit 0 double-sided, bit 8 reversed winding) ----------------
    bool facingTriangle(std::span<const std::uint32_t, 3> words, std::uint32_t flags, bool forced = false);
    bool facingQuad(std::span<const std::uint32_t, 4> words, std::uint32_t flags, std::uint32_t order);
    bool facingDetailQuad(std::span<const std::uint32_t, 4> words, std::uint32_t flags, bool skip);
    // True without a winding test or when it passes; otherwise the first word is left at the
    // packet's vertex 0 slot, where the next packet overwrites it.
    bool keepTriangle(std::span<const std::uint32_t, 3> words, bool windingTest, std::uint32_t flags);
    bool keepQuad(std::span<const std::uint32_t, 4> words, bool windingTest, std::uint32_t flags,
                  std::uint32_t order);
    // 1 when a vertex pair is 512 or more apart vertically, else 2 when 1024 or more apart
    // horizontally, else 0: the GPU draws neither.
    static std::uint32_t sizeClass(std::span<const std::uint32_t> words);

    // --- Split grids ---------------------------------------------------------------------------
    // The grids' entries are 16 bytes from the scratchpad's start (terrain_scratchpad.hpp); the
    // stagers write every entry's position and colour, corners in the order the pass gives them.
    void stageVertex(std::uint32_t index, const guest_terrain::VertexTerms& position);
    void stageCoarseTriangle(std::span<const guest_terrain::VertexTerms, 3> corners,
                             std::span<const std::uint32_t, 3> colours);
    void stageCoarseQuad(std::span<const guest_terrain::VertexTerms, 4> corners,
                         std::span<const std::uint32_t, 4> colours);
    void stageFineTriangle(std::span<const guest_terrain::VertexTerms, 3> corners,
                           std::span<const std::uint32_t, 3> colours);
    void stageFineQuad(std::span<const guest_terrain::VertexTerms, 4> corners,
                       std::span<const std::uint32_t, 4> colours);
    // Projects the staged entries 0..count-1 into screen and clip-and-depth words, small ones at
    // 16 times the precision; with the near test a vertex at depth 0 is marked behind the eye.
    void projectStaged(std::uint32_t count, bool nearTest);
    // Pulls the projected entry at the target address toward the middle of those at a and b:
    // the word by the game's weighted sum w0 x target + w1 x (a + b) over 256, the companion by
    // the same weights over their sum.
    void morphVertex(std::uint32_t target, std::uint32_t a, std::uint32_t b, std::int32_t w0, std::int32_t w1);
    // The coarse quad's centre toward its diagonal's middle as its depth goes from 1792 to 2048.
    void morphCoarseQuad();
    // The four targets of the guest table toward the middle of their neighbours four entries
    // before and after, by the nearest corner's depth beyond 64.
    void morphFineQuad(std::uint32_t targets);

    // --- Split lists -----------------------------------------------------------------------------
    // Walks a split list from the address to its 0 word (split_polygon_pass.hpp).
    void runSplitPass(std::uint32_t list, guest_terrain::SplitPolygonPass& pass);
    // Depth-cues the colour words toward the far colour by the fog word (GTE control 11) unless
    // the sector switched fog off (control 12 above 0, the answer).
    bool fogColours(std::span<std::uint32_t> colours);
    // Byte i of the answer is the mask and the neighbour flag the polygon's i-th offset names.
    std::uint32_t engineQuadNeighbourMask(std::uint32_t a, std::uint32_t b, std::uint32_t mask) const;
    std::uint32_t engineTriangleNeighbourMask(std::uint32_t a, std::uint32_t b, std::uint32_t mask) const;

private:
    ChainedPacket beginPacket(std::uint32_t tag, std::uint32_t bytes, std::uint32_t bucket);
    ChainedPacket chainPacket(std::uint32_t bytes, std::uint32_t bucket);
    VertexCompanion vertexCompanion(std::uint32_t entry, std::uint32_t word, float layer) const;
    std::int32_t nclip(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2);
};

}  // namespace orvik
