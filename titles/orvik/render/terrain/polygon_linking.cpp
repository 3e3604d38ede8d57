/*
 * Cuts the polygons recorded in the oversized list into smaller triangles and puts them in the
 * original's place in its draw chain. For each packet, Cut loads the corners into a scratchpad
 * grid, computes the midpoints and clip flags, then emits the triangles that a guest table names.
 * A piece that is still too large can join the end of the same list, so the run also reaches it.
 * Guest addresses are checked against main RAM along the way, and a failed check ends the whole
 * run.
 */
#include "titles/orvik/render/terrain/polygon_linking.hpp"

#include <array>
#include <optional>
#include <span>

#include "titles/orvik/guest_ram.hpp"
#include "titles/orvik/render/guest_depth_bins.hpp"
#include "titles/orvik/render/projected_vertex.hpp"
#include "titles/orvik/render/terrain/guest_span.hpp"
#include "titles/orvik/render/terrain/terrain_draw_context.hpp"
#include "titles/orvik/render/terrain/terrain_scratchpad.hpp"

namespace orvik {

namespace {

// The cut reuses the split grid's 16-byte entries with its own layout: the screen word, then
// these.
constexpr std::uint32_t kEntries = terrain_scratchpad::kSplitEntries;
constexpr std::uint32_t kColour = 4, kTexture = 8, kClip = 15;  // within a link entry
// The tag's top byte counts the words after it: 9 * 4 + 4 = 40 bytes for a triangle, and 12 * 4 +
// 4 = 52 for a quad.
constexpr std::uint32_t kTriangleTag = 0x09000000, kTriangleBytes = 40, kQuadBytes = 52;
constexpr std::uint32_t kQuadSize = 0x0C;
constexpr std::uint32_t kQuadToTriangleCommand = 0x08000000;  // 0x3C less this is 0x34
constexpr std::uint32_t kLinkMask = 0xFFFFFF;

// The grid a cut fills: its corners, then each midpoint {entry, corner a, corner b}.
struct Grid {
    std::span<const std::uint32_t> corners;
    std::span<const std::array<std::uint32_t, 3>> midpoints;
    std::uint32_t entries;
    std::uint32_t pieces;
};
// The quad's entries form a 3 by 3 grid numbered row by row, with the packet's four vertices at
// its corners. Entry 4, the centre, is the middle of the 2-6 diagonal.
constexpr std::array<std::uint32_t, 4> kQuadCorners{0, 2, 6, 8};
constexpr std::array<std::array<std::uint32_t, 3>, 5> kQuadMidpoints{
    {{1, 0, 2}, {3, 0, 6}, {4, 2, 6}, {5, 2, 8}, {7, 6, 8}}};
// The triangle's entries form rows of three, two and one: 0 1 2, 3 4, 5.
constexpr std::array<std::uint32_t, 3> kTriangleCorners{0, 2, 5};
constexpr std::array<std::array<std::uint32_t, 3>, 3> kTriangleMidpoints{{{1, 0, 2}, {3, 0, 5}, {4, 2, 5}}};
constexpr Grid kQuadGrid{kQuadCorners, kQuadMidpoints, 9, 12};
constexpr Grid kTriangleGrid{kTriangleCorners, kTriangleMidpoints, 6, 7};

constexpr std::uint32_t entryAt(std::uint32_t index) { return terrain_scratchpad::splitEntry(index); }
constexpr std::int32_t lowHalf(std::uint32_t word) { return static_cast<std::int16_t>(word & 0xFFFF); }
constexpr std::int32_t highHalf(std::uint32_t word) { return static_cast<std::int16_t>(word >> 16); }

std::uint64_t refusals = 0;

bool inRam(std::uint32_t address, std::uint32_t bytes, const char* what) {
    if (inMainRam(address, bytes)) return true;
    guest_terrain::refuseThrottled(refusals, "the polygon cut stops: {} at 0x{:08X} lies outside main RAM", what,
                                   address);
    return false;
}

// Halves are averaged as signed values and rounded down: -3 and 0 give -2. The mask on x keeps the
// sign bits of a negative x out of y.
std::uint32_t midpointScreenWord(std::uint32_t a, std::uint32_t b) {
    const auto y = static_cast<std::uint32_t>((highHalf(a) + highHalf(b)) >> 1);
    const auto x = static_cast<std::uint32_t>((lowHalf(a) + lowHalf(b)) >> 1);
    return y << 16 | (x & 0xFFFF);
}

// Averages the four bytes in one addition. Clearing the low bit of bytes 1 and 2 keeps it from
// sliding into the byte below on the shift, so 3 and 1 in byte 1 give 1, not 2.
std::uint32_t midpointColour(std::uint32_t a, std::uint32_t b) { return ((a & 0xFFFEFEFF) + (b & 0xFFFEFEFF)) >> 1; }

// Each coordinate is averaged on its own, so no carry crosses between them: 0x10FF and 0x2001 give
// 0x1880.
std::uint32_t midpointTexture(std::uint32_t a, std::uint32_t b) {
    return (((a & 0xFF) + (b & 0xFF)) >> 1) | ((((a >> 8) & 0xFF) + ((b >> 8) & 0xFF)) >> 1) << 8;
}

// Averages the reciprocals, since 1/depth is what runs linearly across the screen: depths 2 and 6
// give 3, not 4. A zero, negative or NaN depth gives 0, and so do two infinite ones, whose sum is
// 0.
float midpointDepth(float a, float b) {
    if (!(a > 0 && b > 0)) return 0;
    const float sum = 0.5f / a + 0.5f / b;
    return sum > 0 ? 1 / sum : 0;
}

class Cut {
public:
    Cut(TerrainDrawContext& context, const CutTables& tables)
        : c_(context), w_(context.writer), tables_(tables) {}

    void run() {
        std::uint32_t pos = c_.workArea + c_.viewport.oversizedListOffset;
        cursor_ = w_.readWord(terrain_scratchpad::kOversizedCursor);
        // The order matters: the length is an unsigned difference, which would wrap if the end lay
        // before the start.
        if (cursor_ < pos || !inRam(pos, cursor_ - pos, "the oversized list")) return;
        // emitPiece moves cursor_ while this loop runs, so the end is compared afresh on each
        // pass.
        while (pos != cursor_) {
            if (!cutOne(w_.readWord(pos))) return;
            pos += 4;
        }
    }

private:
    // False when the run must stop.
    bool cutOne(std::uint32_t packet) {
        // The kind is not known yet, so a triangle must also have the quad's 52 bytes inside main
        // RAM.
        if (!inRam(packet, kQuadBytes, "a recorded packet")) return false;
        const bool quad = w_.readByte(packet + 3) == kQuadSize;
        const Grid& grid = quad ? kQuadGrid : kTriangleGrid;
        const std::uint32_t table = quad ? tables_.quads : tables_.triangles;
        if (!inRam(table, 4 * grid.pieces, "a cut table")) return false;
        w_.write8(packet + 3, 0);  // an empty link node that still passes the chain on

        fillCorners(packet, grid, quad);
        // Midpoints read corner entries only, so their order among themselves does not matter, but
        // the corners must be filled first.
        for (const auto& [target, a, b] : grid.midpoints) fillMidpoint(target, a, b);
        for (std::uint32_t i = 0; i < grid.entries; ++i)
            w_.write8(entryAt(i) + kClip, static_cast<std::uint8_t>(screenEdges(w_.readWord(entryAt(i)), c_.bounds)));

        // Pieces written before a stop still pass the chain on.
        const std::uint32_t link = w_.readWord(packet) & kLinkMask;
        // The old link had to be read before this loop, because the first piece linked overwrites
        // it in the packet. The chain then runs packet, pieces in table order, old link.
        std::uint32_t prev = packet;
        bool whole = true;
        for (std::uint32_t i = 0; i < grid.pieces && whole; ++i) {
            const std::optional<std::uint32_t> piece = emitPiece(w_.readWord(table + 4 * i), prev);
            whole = piece.has_value();
            // A stop yields no piece, so prev stays on the last one linked and the chain can still
            // be closed below.
            prev = piece.value_or(prev);
        }
        // A link of 0 means the packet was its chain's last, so the bucket's tail has to move
        // instead.
        if (link != 0) {
            w_.setLink(prev, link);
        } else {
            handTailTo(packet, prev);
        }
        return whole;
    }

    // Vertex i has its colour at 4 + 12 * i, its screen word at 8 + 12 * i and its texture word at
    // 12 + 12 * i within the packet.
    void fillCorners(std::uint32_t packet, const Grid& grid, bool quad) {
        for (std::uint32_t i = 0; i < grid.corners.size(); ++i) {
            const std::uint32_t e = entryAt(grid.corners[i]), slot = packet + 12 * i;
            writeVertex(w_, e, readProjectedVertex(w_, slot + 8));
            // A piece takes its command byte from the colour word of whichever entry leads it, so
            // each corner is adjusted, not just the first. Midpoints between two 0x34 corners
            // average to 0x34 again.
            w_.write32(e + kColour, w_.readWord(slot + 4) - (quad ? kQuadToTriangleCommand : 0));
            w_.write16(e + kTexture, static_cast<std::uint16_t>(w_.readWord(slot + 12)));
        }
        // The upper halves of the first two texture words carry the palette and the texture page,
        // which the pieces share.
        clut_ = w_.readWord(packet + 12) >> 16;
        page_ = w_.readWord(packet + 24) >> 16;
    }

    void fillMidpoint(std::uint32_t target, std::uint32_t a, std::uint32_t b) {
        const ProjectedVertex va = readProjectedVertex(w_, entryAt(a)), vb = readProjectedVertex(w_, entryAt(b));
        const VertexCompanion companion{.x = (va.companion.x + vb.companion.x) * 0.5f,
                                        .y = (va.companion.y + vb.companion.y) * 0.5f,
                                        .depth = midpointDepth(va.companion.depth, vb.companion.depth),
                                        .layer = va.companion.layer,
                                        .w = 0};
        writeVertex(w_, entryAt(target), {midpointScreenWord(va.word, vb.word), companion});
        w_.write32(entryAt(target) + kColour,
                   midpointColour(w_.readWord(entryAt(a) + kColour), w_.readWord(entryAt(b) + kColour)));
        const std::uint32_t uv = midpointTexture(texture(entryAt(a)), texture(entryAt(b)));
        w_.write16(entryAt(target) + kTexture, static_cast<std::uint16_t>(uv));
    }

    // The texture coordinates of the link entry at entry.
    std::uint32_t texture(std::uint32_t entry) const {
        // Starts at 0 because only two bytes are read; the upper half must be clear for emitPiece
        // to add the palette or page there.
        std::uint32_t value = 0;
        w_.readGuest(entry + kTexture, value, 2);
        return value;
    }

    // The piece's packet, linked after prev; prev itself when the piece lies beyond one edge.
    std::optional<std::uint32_t> emitPiece(std::uint32_t word, std::uint32_t prev) {
        // The top three bytes are byte offsets into the 16-byte entries, and bit 0 is a flag
        // tested below: 0x00104001 names entries 0, 1 and 4 with the flag set.
        const std::array<std::uint32_t, 3> e{kEntries + (word >> 24), kEntries + ((word >> 16) & 0xFF),
                                             kEntries + ((word >> 8) & 0xFF)};
        // Set ahead of the clip test, so a skipped piece leaves its values here too.
        c_.resultV0 = e[1];
        c_.resultV1 = e[2];
        // The AND keeps an edge only if all three vertices are beyond it: flags 4, 5 and 6 leave 4
        // and the piece is skipped, while 4, 8 and 1 leave 0 and it is drawn.
        if ((w_.readByte(e[0] + kClip) & w_.readByte(e[1] + kClip) & w_.readByte(e[2] + kClip)) != 0) return prev;
        const std::uint32_t q = c_.packetCursor;
        if (!inRam(q, kTriangleBytes, "the packet cursor")) return std::nullopt;
        std::array<ProjectedVertex, 3> v{};
        std::array<std::uint32_t, 3> words{};
        for (std::uint32_t i = 0; i < 3; ++i) {
            v[i] = readProjectedVertex(w_, e[i]);
            words[i] = v[i].word;
            w_.write32(q + 4 + 12 * i, w_.readWord(e[i] + kColour));
        }
        w_.write32(q + 12, texture(e[0]) + (clut_ << 16));
        w_.write32(q + 24, texture(e[1]) + (page_ << 16));
        w_.write32(q + 36, texture(e[2]));
        // With bit 0 clear, a piece that still has a nonzero size class is queued for another cut;
        // a set bit prevents that.
        if ((word & 1) == 0 && TerrainDrawContext::sizeClass(words) != 0) {
            // Stopping here leaves the packet unlinked and the packet cursor unmoved, so the chain
            // never reaches the partly written piece.
            if (!inRam(cursor_, 4, "the oversized list")) return std::nullopt;
            w_.write32(cursor_, q);
            cursor_ += 4;
        }
        for (std::uint32_t i = 0; i < 3; ++i) writeVertex(w_, q + 8 + 12 * i, v[i]);
        // This writes the whole first word, link included, so it must come before anything is
        // linked after this piece.
        w_.write32(q, kTriangleTag);
        w_.setLink(prev, q);
        c_.packetCursor += kTriangleBytes;
        return q;
    }

    // A packet that ended its chain hands the bucket's tail to its last piece. The walk goes no
    // further than the table's buckets (and main RAM); a table in which none ends at the packet is
    // left alone.
    void handTailTo(std::uint32_t packet, std::uint32_t last) {
        const std::uint32_t base = w_.readWord(c_.layout.binsBaseCell);
        for (std::uint32_t bucket = 0; bucket < GuestDepthBins::kMainSlots; ++bucket) {
            // Held in 64 bits so that a base near the top of the address range fails the RAM check
            // instead of wrapping to a low address.
            const std::uint64_t block = std::uint64_t{base} + 8 * bucket;
            if (!inMainRam(block, 8)) return;
            if (w_.readWord(static_cast<std::uint32_t>(block)) != packet) continue;
            c_.resultV0 = packet;
            // The block's first word is the tail, so later appends to this bucket follow the last
            // piece rather than the emptied packet.
            w_.write32(static_cast<std::uint32_t>(block), last);
            return;
        }
    }

    TerrainDrawContext& c_;
    const GuestWriter& w_;
    const CutTables& tables_;
    // The end of the oversized list, one word past its last entry; emitPiece advances it.
    std::uint32_t cursor_ = 0;
    // Set by fillCorners for the packet being cut and used by its pieces alone.
    std::uint32_t clut_ = 0;
    std::uint32_t page_ = 0;
};

}  // namespace

void linkTerrainPolygons(TerrainDrawContext& context, const CutTables& tables) { Cut(context, tables).run(); }

}  // namespace orvik
