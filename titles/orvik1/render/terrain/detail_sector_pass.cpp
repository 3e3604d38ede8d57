/*
 * Projects each listed terrain sector and sends each of its polygons one of three ways: dropped,
 * drawn at once as a GPU packet, or queued for a coarse or fine split. drawDetailSectors() opens
 * both queues and closes them with a zero word, drawDetailSector() walks one sector's 16-byte
 * polygon records, and queueSplit() makes the choice. DetailState carries what they share: the
 * current sector, its colour lists, a flag pointer that moves one byte per polygon, and the fade
 * base, which must be set for a polygon before its colours and texture words are worked out.
 */
#include "titles/orvik1/render/terrain/detail_sector_pass.hpp"

#include <algorithm>
#include <array>

#include "devices/gte/gte.hpp"
#include "titles/orvik/guest_ram.hpp"
#include "titles/orvik/render/gte_words.hpp"
#include "titles/orvik/render/terrain/guest_span.hpp"
#include "titles/orvik/render/terrain/sector_projector.hpp"
#include "titles/orvik/render/terrain/word_runs.hpp"
#include "titles/orvik1/render/terrain/detail_projector.hpp"
#include "titles/orvik1/render/terrain/listed_sectors.hpp"

namespace orvik1::terrain {

namespace {

namespace gw = orvik::gte_words;

constexpr std::uint32_t kScreenWords = 0x1F800000, kDepths = 0x1F8002A8;
// Tested as the pointer's sign. On the PlayStation this bit only selects the memory segment, so
// flag bytes written with it cleared still reach the same RAM.
constexpr std::uint32_t kClipCodeFlag = 0x80000000;  // on the flag pointer
// Kept in the low two bits of the sector's header address, which are masked to 0 when the sector
// starts.
constexpr std::uint32_t kInCoarseList = 1, kInFineList = 2;
constexpr std::uint8_t kDrawn = 1, kQueuedCoarse = 2, kQueuedFine = 4;
// The first is compared with single depths, the second with the sum of four, so 8192 stands for a
// mean depth of 2048.
constexpr std::uint32_t kNearSplitDepth = 320, kDrawNowSum = 8192;
constexpr std::uint32_t kDrawNow = 0x80, kCoarseOnly = 0x40;  // w3 bits
constexpr std::uint8_t kUntextured = 0xFF;

std::uint64_t refusals = 0;

std::int32_t signedOf(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// One 16-byte record: vertex numbers in the bytes of w[0], colour numbers in those of w[1], the
// texture and its turn in w[2], flags in w[3].
struct Polygon {
    std::uint32_t address = 0;
    std::array<std::uint32_t, 4> w{};
    // Four buckets for each step of bits 3 to 5. A bucket covers 128 of a four-depth sum, so four
    // of them equal 128 of depth per vertex, the same step the packets' layer value takes.
    std::uint32_t bucketBase() const { return (w[3] >> 1) & 0x1C; }
    // Moves bit 1 of w[3] to bit 8 and bit 2 to bit 0.
    std::uint32_t windingFlags() const { return ((w[3] & 2) << 7) | ((w[3] >> 2) & 1); }
    std::uint32_t vertex(std::uint32_t byte) const { return (w[0] >> (8 * byte)) & 0xFF; }
    std::uint32_t colourOffset(std::uint32_t byte) const { return 4 * ((w[1] >> (8 * byte)) & 0xFF); }
};

std::uint32_t depthOf(const orvik::GuestWriter& w, std::uint32_t vertex) {
    std::uint32_t depth = 0;
    w.readGuest(kDepths + 2 * vertex, depth, 2);
    return depth;
}

void append(const orvik::GuestWriter& w, std::uint32_t& cursor, std::uint32_t word) {
    w.write32(cursor, word);
    cursor += 4;
}

// The screen words of the polygon's vertices in packet order, with their entries' companions.
struct Vertices {
    std::array<std::uint32_t, 4> entries{};
    std::array<std::uint32_t, 4> words{};
    std::uint32_t count = 0;
};

// False when the polygon lies wholly beyond one edge; ovf gets the projection overflow bit.
bool readVertices(const orvik::GuestWriter& w, bool clipCodes, Vertices& v, bool& ovf) {
    // The AND finds a clip bit that all vertices share, the OR an overflow on any one of them.
    std::uint32_t all = 0xFFFFFFFF, any = 0;
    for (std::uint32_t i = 0; i < v.count; ++i) {
        v.words[i] = w.readWord(v.entries[i]);
        all &= v.words[i];
        any |= v.words[i];
    }
    ovf = false;
    if (!clipCodes) return true;
    // The low five bits are four edge bits and the overflow bit. One edge bit common to all
    // vertices puts the whole polygon beyond that edge.
    if ((all & 0xF) != 0) return false;
    ovf = (any & 0x10) != 0;
    // Drops those five bits. The signed shift restores the sign of y, of which 11 bits were kept:
    // -3, stored as 0x7FD, comes back as 0xFFFD.
    for (std::uint32_t i = 0; i < v.count; ++i) v.words[i] = static_cast<std::uint32_t>(signedOf(v.words[i]) >> 5);
    return true;
}

void writeVertices(const orvik::GuestWriter& w, orvik::PacketWords& out, const Vertices& v, float layer) {
    // Vertex words sit 12 bytes apart, between a colour and a texture word. Without a valid shadow
    // record the companion is derived from the screen word, and the layer is replaced in both
    // cases.
    for (std::uint32_t i = 0; i < v.count; ++i) {
        std::array<orvik::ShadowRecord, 1> shadow{};
        w.readShadows(v.entries[i], shadow);
        orvik::VertexCompanion companion =
            shadow[0].valid != 0 ? shadow[0].companion : orvik::deriveCompanion(v.words[i]);
        companion.layer = layer;
        out.setVertex(8 + 12 * i, v.words[i], companion);
    }
}

// The texture words of the polygon's texture at this depth sum: nearer the fade the second half
// of its entry, its CLUT row moved on with the distance.
std::array<std::uint32_t, 2> textureWords(const DetailState& state, std::uint8_t texture, std::uint32_t depthSum) {
    const orvik::GuestWriter& w = state.context.writer;
    // A quarter of the sum in steps of 32, measured from 4096 before the fade base. With a base of
    // 6000, a sum of 4096 gives -880 and the second half of the entry; a sum of 10240 gives 656 in
    // the first half, and since each full 256 moves the CLUT one row, two rows on.
    const std::int32_t l = static_cast<std::int32_t>(depthSum / 128) * 32 - signedOf(state.fadeBase) + 4096;
    const std::uint32_t entry = state.textures + 16 * (texture & 0x7F) + (l <= 0 ? 8 : 0);
    return {w.readWord(entry) + ((static_cast<std::uint32_t>(std::max(l, 0)) << 14) & 0xFFC00000), w.readWord(entry + 4)};
}

// The packet's words, gathered since its start, go to the guest with its tag in one store.
void finishPacket(orvik::TerrainDrawContext& c, orvik::PacketWords& out, std::uint32_t packet, std::uint32_t tag,
                  std::uint32_t bytes, std::uint32_t bucket) {
    // The tag's top byte counts the words after it, so the byte size passed in has to be four
    // times that count plus 4.
    out.set(0, tag);
    out.store(c.writer, packet);
    c.writer.appendToChain(c.orderingTable + 8 * bucket, packet, packet);
    c.packetCursor += bytes;
}

void drawTriangle(DetailState& state, const Polygon& p) {
    orvik::TerrainDrawContext& c = state.context;
    const orvik::GuestWriter& w = c.writer;
    // Packet order takes the bytes from the top down. Byte 0 is left out because in a triangle it
    // repeats byte 1.
    const std::uint32_t vp = p.vertex(3), vq = p.vertex(2), vr = p.vertex(1);
    const std::uint32_t f = state.flagPointer;
    // Moved on before any early return, so that the next polygon finds its own flag byte even when
    // this one is dropped.
    state.flagPointer += 1;
    Vertices v{.entries = {kScreenWords + 4 * vp, kScreenWords + 4 * vq, kScreenWords + 4 * vr}, .count = 3};
    bool ovf = false;
    if (!readVertices(w, signedOf(f) < 0, v, ovf)) return;
    const std::array<std::uint32_t, 3> z{depthOf(w, vp), depthOf(w, vq), depthOf(w, vr)};
    const bool facing = c.facingTriangle(std::span(v.words).first<3>(), p.windingFlags(), ovf);
    c.resultV0 = z[1];
    if (!facing) {
        c.resultV1 = kDepths + 2 * vr;
        return;
    }
    c.resultV1 = z[2];
    // The third depth counts twice, which keeps the sum on a quad's scale: three depths of 1000
    // give 4000, and the same limits and buckets serve both shapes.
    const std::uint32_t sum = z[1] + 2 * z[2] + z[0];
    // The queued word carries the polygon's address with bit 1 for a triangle and bit 0 for a
    // projection overflow. False means the polygon was dropped or queued and nothing is drawn
    // here.
    if (!queueSplit(state, z, {sum, p.w[3], (p.address + (ovf ? 1 : 0)) | 2}, f)) return;

    const std::uint32_t packet = c.packetCursor;
    orvik::PacketWords out;
    writeVertices(w, out, v, static_cast<float>(128 * ((p.w[3] >> 3) & 7)));
    // Set before detailColour() and textureWords(), which both read it. A far distance of 40000
    // gives 10000, or 18192 when bit 0 of w[3] is set.
    state.fadeBase = state.farDistance / 4 + 8192 * (p.w[3] & 1);
    out.set(4, detailColour(state, p.colourOffset(3), z[0]) | 0x34000000);
    out.set(16, detailColour(state, p.colourOffset(2), z[1]));
    out.set(28, detailColour(state, p.colourOffset(1), z[2]));
    w.write8(f, kDrawn);
    const std::uint8_t texture = w.readByte(p.address + 8);
    // Byte 7 is the command byte above the first colour, and 0x36 is the semi-transparent form of
    // 0x34.
    if ((texture & 0x80) != 0) out.setByte(7, 0x36);
    const std::uint32_t bucket = sum / 128 + p.bucketBase();
    if (texture == kUntextured) {
        // Without texture words the colours and vertices close up; the moved vertex words carry no
        // companion, and the last vertex word, past the packet's end, keeps its own.
        const std::array<std::uint32_t, 4> moved{out.word(16), out.word(20), out.word(28), out.word(32)};
        for (std::uint32_t i = 0; i < moved.size(); ++i) out.set(12 + 4 * i, moved[i]);
        // The untextured mark 0xFF also has bit 7 set, so this replaces the 0x36 written above
        // with the opaque command.
        out.setByte(7, 0x30);
        c.resultV0 = packet >> 16;
        c.resultV1 = moved[0];
        finishPacket(c, out, packet, 0x06000000, 28, bucket);
        return;
    }
    const auto [t0, t1] = textureWords(state, texture, sum);
    std::array<std::uint32_t, 3> uv{};
    // Two bits turn the 32-texel tile. Every case builds its first word from t0 and its second
    // from t1, as the GPU takes the CLUT from the first and the texture page from the second.
    // 0x1EE1 is 0x1F00 - 0x1F: it adds 31 to v and takes 31 from u.
    switch ((p.w[2] >> 8) & 3) {
        case 0: uv = {t0, t1, t0 + 0x1F00}; c.resultV1 = t0 + 0x1F00; break;
        case 1: uv = {t0 + 0x1F, t1 + 0x1F00, t0}; c.resultV1 = t0 + 0x1F; break;
        case 2: uv = {t0 + 0x1F1F, t1 + 0x1EE1, t1}; c.resultV1 = t1 + 0x1EE1; break;
        default: uv = {t0 + 0x1F00, t1 - 0x1F, t0 + 0x1F1F}; c.resultV1 = t0 + 0x1F00; break;
    }
    for (std::uint32_t i = 0; i < 3; ++i) out.set(12 + 12 * i, uv[i]);
    c.resultV0 = packet >> 16;
    finishPacket(c, out, packet, 0x09000000, 40, bucket);
}

// Follows drawTriangle() step by step with four vertices, a plain sum of the depths and a separate
// facing test.
void drawQuad(DetailState& state, const Polygon& p) {
    orvik::TerrainDrawContext& c = state.context;
    const orvik::GuestWriter& w = c.writer;
    // Packet order p, q, s, r.
    const std::array<std::uint32_t, 4> vertex{p.vertex(3), p.vertex(2), p.vertex(0), p.vertex(1)};
    const std::uint32_t f = state.flagPointer;
    // As for triangles, the flag byte is used up even when the quad is dropped.
    state.flagPointer += 1;
    Vertices v{.count = 4};
    for (std::uint32_t i = 0; i < 4; ++i) v.entries[i] = kScreenWords + 4 * vertex[i];
    bool ovf = false;
    if (!readVertices(w, signedOf(f) < 0, v, ovf)) return;
    std::array<std::uint32_t, 4> z{};
    for (std::uint32_t i = 0; i < 4; ++i) z[i] = depthOf(w, vertex[i]);
    const bool facing = c.facingDetailQuad(v.words, p.windingFlags(), ovf);
    c.resultV0 = z[1];
    if (!facing) {
        c.resultV1 = kDepths + 2 * p.vertex(1);
        return;
    }
    c.resultV1 = z[3];
    const std::uint32_t sum = z[0] + z[1] + z[2] + z[3];
    if (!queueSplit(state, z, {sum, p.w[3], p.address + (ovf ? 1 : 0)}, f)) return;

    const std::uint32_t packet = c.packetCursor;
    orvik::PacketWords out;
    writeVertices(w, out, v, static_cast<float>(128 * ((p.w[3] >> 3) & 7)));
    state.fadeBase = state.farDistance / 4 + 8192 * (p.w[3] & 1);
    // The same byte order as the vertices above, so each corner gets its own colour.
    constexpr std::array<std::uint32_t, 4> kColourByte{3, 2, 0, 1};
    for (std::uint32_t i = 0; i < 4; ++i)
        out.set(4 + 12 * i, detailColour(state, p.colourOffset(kColourByte[i]), z[i]) | (i == 0 ? 0x3C000000 : 0));
    w.write8(f, kDrawn);
    const std::uint8_t texture = w.readByte(p.address + 8);
    if ((texture & 0x80) != 0) out.setByte(7, 0x3E);
    const std::uint32_t bucket = sum / 128 + p.bucketBase();
    c.resultV0 = packet >> 16;
    if (texture == kUntextured) {
        std::array<std::uint32_t, 6> moved{};
        // Closes the gaps the texture words would fill: colour and vertex pairs at 16, 28 and 40
        // move to 12, 20 and 28, making eight words after the tag.
        for (std::uint32_t i = 0; i < 3; ++i) {
            moved[2 * i] = out.word(16 + 12 * i);
            moved[2 * i + 1] = out.word(20 + 12 * i);
        }
        for (std::uint32_t i = 0; i < moved.size(); ++i) out.set(12 + 4 * i, moved[i]);
        out.setByte(7, 0x38);
        c.resultV1 = moved[5];
        finishPacket(c, out, packet, 0x08000000, 36, bucket);
        return;
    }
    const auto [t0, t1] = textureWords(state, texture, sum);
    out.set(12, t0);
    out.set(24, t1);
    // The lower two corners, 31 texels further down in v. The third packet vertex is the left one,
    // the fourth the right one.
    out.set(36, t0 + 0x1F00);
    out.set(48, t0 + 0x1F1F);
    c.resultV1 = t0 + 0x1F00;
    finishPacket(c, out, packet, 0x0C000000, 52, bucket);
}

}  // namespace

void drawDetailSectors(orvik::TerrainDrawContext& context, const TerrainTables& tables) {
    const orvik::GuestWriter& w = context.writer;
    // The cursors restart on every pass, so entries left from the last one are overwritten or cut
    // off by the closing zero.
    context.fineListCursor = context.workArea + 0x1E00;
    context.coarseListCursor = context.workArea + 0x2000;
    const std::uint32_t camera = context.layout.cameraPosition;
    // The camera position in quarter units goes to control registers 13 to 15, where
    // DetailProjector takes its origin. It must be there before the first sector is projected.
    context.resultV0 = w.readWord(camera + 4) >> 2;
    context.resultV1 = w.readWord(camera + 8) >> 2;
    context.gte.writeControl(13, w.readWord(camera) >> 2);
    context.gte.writeControl(14, context.resultV0);
    context.gte.writeControl(15, context.resultV1);

    const std::uint32_t level = tables[TerrainTables::kLevel];
    DetailState state{.context = context,
                      .tables = tables,
                      .farDistance = w.readWord(level + 36),
                      .textures = w.readWord(level + 24)};
    forEachListedSector(w, context.workArea + 0x1C00, "detail", refusals,
                        [&](std::uint32_t word) { drawDetailSector(state, word); });
    // Written after the last sector, also when nothing was queued: an empty list is a single zero
    // word.
    w.write32(context.coarseListCursor, 0);
    w.write32(context.fineListCursor, 0);
}

void drawDetailSector(DetailState& state, std::uint32_t listWord) {
    orvik::TerrainDrawContext& c = state.context;
    const orvik::GuestWriter& w = c.writer;
    // The low two bits of the list word are not part of the address. The projector still receives
    // the whole word.
    const std::uint32_t header = listWord & ~3u;
    if (!orvik::inMainRam(header, 28)) {
        orvik::guest_terrain::refuseThrottled(refusals, "detail sector 0x{:08X} lies outside main RAM", header);
        return;
    }
    state.header = header;
    // A halfword in the header places the sector's flag bytes within the work area. Only two bytes
    // are read, so the rest must start as 0.
    std::uint32_t first = 0;
    w.readGuest(header + 12, first, 2);
    state.flagPointer = c.workArea + first;
    DetailProjector projector(c);
    const std::uint64_t projected = projector.project(listWord);
    if ((projected & orvik::guest_terrain::kPossiblyVisible) == 0) return;
    // Without clip codes the screen words are plain, and readVertices() learns of it only through
    // this bit of the flag pointer.
    if ((projected & orvik::guest_terrain::kClipCodesWritten) == 0) state.flagPointer &= ~kClipCodeFlag;

    const std::uint32_t counts = w.readWord(header + 20);
    const std::uint32_t colours = (counts >> 8) & 0xFF;
    // Two colour lists of equal length lie before the polygons, near colours first. With 10
    // colours the fade list starts 40 bytes in and the polygons 80 bytes in.
    state.colourList = orvik::guest_terrain::vertexEndOf(projected) - 8;
    state.fadeList = state.colourList + 4 * colours;
    state.polygon = state.colourList + 8 * colours;
    const std::uint32_t count = (counts >> 16) & 0xFF;
    // The whole polygon array is checked once here, so the loop reads its records without further
    // range tests.
    if (!orvik::inMainRam(state.polygon, 16 * count)) {
        orvik::guest_terrain::refuseThrottled(refusals, "detail sector 0x{:08X} is skipped: its polygons lie outside main RAM",
                                              header);
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i, state.polygon += 16) {
        Polygon p{.address = state.polygon};
        w.readWords(state.polygon, p.w);
        c.resultV0 = 4 * p.vertex(2);
        c.resultV1 = 4 * p.vertex(1);
        // A repeated vertex number in the two lowest bytes is what marks a triangle.
        if (p.vertex(1) == p.vertex(0)) {
            drawTriangle(state, p);
        } else {
            drawQuad(state, p);
        }
    }
}

// Answers true when the caller should draw the polygon whole. With depths 300, 500, 500 and 500
// one is below 320, so it goes to the fine list, or to the coarse list if kCoarseOnly is set. With
// all four at 500 it goes to the coarse list, or is drawn whole if kCoarseOnly is set.
bool queueSplit(DetailState& state, std::span<const std::uint32_t> depths, const SplitCandidate& candidate,
                std::uint32_t flagByte) {
    orvik::TerrainDrawContext& c = state.context;
    const orvik::GuestWriter& w = c.writer;
    // Tested first, so kDrawNow cannot bring back a polygon beyond the far distance.
    if (candidate.depthSum >= state.farDistance) return false;
    if (candidate.depthSum >= kDrawNowSum || (candidate.flags & kDrawNow) != 0) return true;
    const bool near = std::ranges::any_of(depths, [](std::uint32_t z) { return z < kNearSplitDepth; });
    // A sum of 0 means every depth is 0, and such a polygon is neither drawn nor split.
    if (near && candidate.depthSum == 0) return false;
    if (near && (candidate.flags & kCoarseOnly) == 0) {
        // The sector's own word goes in once, ahead of its first polygon in this list. The shift
        // drops the two list marks, so the entry is the same whichever of them are set.
        if ((state.header & kInFineList) == 0) {
            append(w, c.fineListCursor, state.header >> 2);
            state.header |= kInFineList;
        }
        append(w, c.fineListCursor, candidate.polygonWord);
        w.write8(flagByte, kQueuedFine);
        return false;
    }
    if (!near && (candidate.flags & kCoarseOnly) != 0) return true;
    // The coarse list keeps its own mark, since one sector may have polygons in both lists.
    if ((state.header & kInCoarseList) == 0) {
        append(w, c.coarseListCursor, state.header >> 2);
        state.header |= kInCoarseList;
    }
    append(w, c.coarseListCursor, candidate.polygonWord);
    w.write8(flagByte, kQueuedCoarse);
    return false;
}

std::uint32_t detailColour(const DetailState& state, std::uint32_t offset, std::uint32_t depth) {
    const orvik::GuestWriter& w = state.context.writer;
    const std::uint32_t nearColour = w.readWord(state.colourList + offset);
    // The blend spans the 4096 depth units before the fade base. With a base of 10000, a depth of
    // 5904 or less keeps the near colour, 10000 or more takes the fade colour, and 8000 gives
    // 2000, a little under half near.
    const std::int32_t a = signedOf(state.fadeBase) - signedOf(depth);
    if (a >= 4096) return nearColour;
    const std::uint32_t farColour = w.readWord(state.fadeList + offset);
    if (a <= 0) return farColour;
    psx::Gte& gte = state.context.gte;
    // The near colour goes in as the GTE's far colour because the factor grows toward the viewer:
    // DPCS moves from the fade colour to this one by a / 4096.
    gte.setFarColour(nearColour);
    gte.writeData(gw::kRgbc, farColour);
    gte.writeData(gw::kIr0, static_cast<std::uint32_t>(a));
    gte.execute(gw::kDpcs);
    return gte.readData(gw::kRgb2);
}

}  // namespace orvik1::terrain
