/*
 * Turns the sectors of the far list, which must already be filled and ended with a 0, into GPU
 * packets chained in the ordering table. drawFarSectors reads the camera and depth limits once
 * into a FarPass and hands each listed word to drawSector, which projects the sector's vertices
 * into 8-byte entries from kListEntries on. drawPolygon picks entries by index, culls by clip
 * code, winding and depth, and passes the survivors to emitFarPolygon. Polygons of each sector
 * index the entries from the same base, so a sector has to be drawn before the next one is
 * projected.
 */
#include "titles/orvik1/render/terrain/far_sector_pass.hpp"

#include "devices/gte/gte.hpp"
#include "titles/orvik/guest_ram.hpp"
#include "titles/orvik/render/gte_depth_guard.hpp"
#include "titles/orvik/render/gte_words.hpp"
#include "titles/orvik/render/terrain/guest_span.hpp"
#include "titles/orvik/render/terrain/vertex_list_projector.hpp"
#include "titles/orvik/render/terrain/word_runs.hpp"
#include "titles/orvik1/render/terrain/listed_sectors.hpp"

namespace orvik1::terrain {

namespace {

namespace gw = orvik::gte_words;

// A projected vertex takes 8 bytes from here on: its screen word, then its depth word.
constexpr std::uint32_t kListEntries = 0x1F800000;
constexpr float kFarDepthScale = 4.0f, kFarDepthBias = -2048.0f;
constexpr std::uint32_t kOutsideAnEdge = 0xF;
constexpr std::uint32_t kDoubleSided = 0x80;  // in a far polygon's vertex word

std::uint64_t refusals = 0;

std::int32_t signedOf(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// Gives twice the signed area of the triangle in SXY0 to SXY2, so the sign tells its winding and 0
// means it has no area.
std::int32_t nclip(psx::Gte& gte) {
    gte.execute(gw::kNclip);
    return signedOf(gte.readData(gw::kMac0));
}

struct FarPass {
    orvik::TerrainDrawContext& context;
    // In units of a polygon's depth value, about an eighth of its mean vertex depth; values at or
    // above it are dropped.
    std::uint32_t limit = 0;
    std::int32_t nearReach = 0;  // U
    std::array<std::int32_t, 3> camera{};
};

// M = v + L - U: kept when not negative, or a little negative while some vertex reaches the
// near distance.
bool passesNearTest(const FarPass& pass, std::uint32_t w, std::int32_t value, std::span<const std::uint32_t> depths) {
    const std::int32_t l = static_cast<std::int32_t>(w & 0x1F) * 8;
    const std::int32_t m = value + l - pass.nearReach;
    if (m >= 0) return true;
    // The vertex test below multiplies by 8 because value is an eighth of the mean depth. With U
    // 100, L 8 and value 80, M is -12, and the polygon stays only if some vertex has a depth of at
    // least 736.
    if (m < -31) return false;
    for (const std::uint32_t z : depths)
        if (signedOf(z) + 8 * (l - pass.nearReach) >= 0) return true;
    return false;
}

void drawPolygon(const FarPass& pass, const FarSector& sector, bool clipCodes, std::uint32_t w, std::uint32_t x) {
    const orvik::GuestWriter& wr = pass.context.writer;
    psx::Gte& gte = pass.context.gte;
    const std::array<std::uint32_t, 4> entries{kListEntries + 8 * (w >> 26), kListEntries + 8 * ((w >> 20) & 0x3F),
                                               kListEntries + 8 * ((w >> 14) & 0x3F),
                                               kListEntries + 8 * ((w >> 8) & 0x3F)};
    // A triangle repeats its third index as the fourth.
    const std::uint32_t count = entries[2] != entries[3] ? 4 : 3;
    std::array<std::uint32_t, 4> words{}, depths{};
    std::uint32_t all = 0xFFFFFFFF;
    for (std::uint32_t i = 0; i < count; ++i) {
        words[i] = wr.readWord(entries[i]);
        depths[i] = wr.readWord(entries[i] + 4);
        all &= words[i];
    }
    if (clipCodes) {
        // The clip code sits in the low five bits of a screen word, and the AND keeps a bit only
        // if all vertices share it: codes 1, 3 and 5 leave 1 and are dropped, 1, 2 and 4 leave 0
        // and stay. The arithmetic shift then removes the code and keeps the sign of the upper
        // coordinate.
        if ((all & (count == 4 ? kOutsideAnEdge : 0x1F)) != 0) return;
        for (std::uint32_t& word : words) word = static_cast<std::uint32_t>(signedOf(word) >> 5);
    }
    for (std::uint32_t i = 0; i < 3; ++i) gte.writeData(gw::kSxy0 + i, words[i]);
    const std::int32_t a1 = nclip(gte);
    const std::span<const std::uint32_t> used = std::span(depths).first(count);
    std::int32_t value = 0;
    if (count == 4) {
        // With the fourth corner in place of the first, the second half winds the other way, hence
        // the a2 < 0 test. It is worked out only when the first half fails, so a quad stays if
        // either half faces the viewer.
        gte.writeData(gw::kSxy0, words[3]);
        const std::int32_t a2 = a1 <= 0 ? nclip(gte) : 0;
        const bool facing = (w & kDoubleSided) != 0 || a1 > 0 || a2 < 0;
        value = static_cast<std::int32_t>((depths[0] + depths[1] + depths[2] + depths[3]) >> 5);
        if (value >= signedOf(pass.limit) || !facing || !passesNearTest(pass, w, value, used)) return;
    } else {
        // For a double-sided polygon the bias lifts small areas of either sign above 0: -500
        // becomes 0x3FFFFE0C and passes, as does 0 itself.
        if (signedOf(static_cast<std::uint32_t>(a1) + ((w & kDoubleSided) != 0 ? 0x40000000u : 0)) <= 0) return;
        // Counting the third depth twice gives four terms, which puts triangles on the same scale
        // as quads: three depths of 1600 sum to 6400 and give 200.
        value = static_cast<std::int32_t>((depths[0] + depths[1] + 2 * depths[2]) >> 5);
        if (value >= signedOf(pass.limit) || !passesNearTest(pass, w, value, used)) return;
    }
    emitFarPolygon(sector, x, static_cast<std::uint32_t>(value), std::span(entries).first(count),
                   std::span(words).first(count));
}

void drawSector(const FarPass& pass, std::uint32_t listWord) {
    const orvik::GuestWriter& w = pass.context.writer;
    const bool clipCodes = (listWord & 1) != 0;
    const std::uint32_t header = listWord & ~1u;
    const std::uint32_t a = w.readWord(header + 8);
    std::uint32_t m = 0;
    w.readGuest(header + 14, m, 2);
    const std::uint32_t counts = w.readWord(header + 16);
    const orvik::guest_terrain::VertexList list{
        .address = header + 28,
        .count = counts & 0xFF,
        .origin = {.vz = signedOf((a >> 16) - static_cast<std::uint32_t>(pass.camera[0])),
                   .vx = signedOf(static_cast<std::uint32_t>(pass.camera[1]) - (a & 0xFFFF)),
                   .vy = signedOf(static_cast<std::uint32_t>(pass.camera[2]) - m)}};
    if (!orvik::guest_terrain::projectVertexList(pass.context, list,
                                                  {.clipCodes = clipCodes, .screenTest = clipCodes}, 0))
        return;
    // After the 28-byte header come the vertices, colours and polygons back to back. Counts of 32
    // vertices and 8 colours put the colours at 156 and the polygons at 188.
    const FarSector sector{.context = pass.context, .colourList = header + 28 + 4 * (counts & 0xFF)};
    const std::uint32_t polygons = sector.colourList + 4 * ((counts >> 8) & 0xFF);
    const std::uint32_t count = (counts >> 16) & 0xFF;
    if (!orvik::inMainRam(polygons, 8 * count)) {
        orvik::guest_terrain::refuseThrottled(refusals, "far sector 0x{:08X} is skipped: its polygons lie outside main RAM",
                                              header);
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i)
        drawPolygon(pass, sector, clipCodes, w.readWord(polygons + 8 * i), w.readWord(polygons + 8 * i + 4));
}

}  // namespace

void drawFarSectors(orvik::TerrainDrawContext& context, const TerrainTables& tables) {
    const orvik::GteDepthGuard depth(context.gte, kFarDepthScale, kFarDepthBias);
    const orvik::GuestWriter& w = context.writer;
    const std::uint32_t level = tables[TerrainTables::kLevel];
    FarPass pass{.context = context,
                 .limit = w.readWord(level + 40) >> 7,
                 .nearReach = signedOf(w.readWord(level + 36) >> 7) - 32};
    for (std::uint32_t i = 0; i < 3; ++i)
        pass.camera[i] = signedOf(w.readWord(context.layout.cameraPosition + 4 * i)) >> 4;
    forEachListedSector(w, context.workArea + 0x2000, "far", refusals, [&](std::uint32_t word) {
        if (orvik::inMainRam(word & ~1u, 28)) {
            drawSector(pass, word);
        } else {
            orvik::guest_terrain::refuseThrottled(refusals, "far sector 0x{:08X} lies outside main RAM", word);
        }
    });
}

void emitFarPolygon(const FarSector& sector, std::uint32_t x, std::uint32_t depth,
                    std::span<const std::uint32_t> entries, std::span<const std::uint32_t> words) {
    orvik::TerrainDrawContext& c = sector.context;
    const orvik::GuestWriter& w = c.writer;
    const bool quad = words.size() == 4;
    std::uint32_t command = quad ? 0x38000000 : 0x30000000;
    // Bits 3 to 7 of x add 0 to 248 buckets to the depth: a depth of 200 and an offset of 8 give
    // bucket 272, 2176 bytes into the table.
    const std::uint32_t block = c.orderingTable + 8 * (depth + (x & 0xF8) + 64);
    // The draw-mode packet, when there is one, and the polygon's packet after it go to the guest
    // in one store, then join the chain in that order.
    orvik::PacketWords out;
    std::uint32_t at = 0;
    if ((x & 4) != 0) {
        // A draw-mode packet first: the polygon's semi-transparency mode.
        out.set(0, 0x02000000);
        out.set(4, 0xE1000600 | ((x & 3) << 5));
        out.set(8, 0);
        at = 12;
        command += 0x02000000;
    }
    out.set(at, quad ? 0x08000000 : 0x06000000);
    constexpr std::array<std::uint32_t, 4> kColourShift{24, 18, 12, 6};
    for (std::uint32_t i = 0; i < words.size(); ++i) {
        // Each shift leaves a 6-bit colour number already multiplied by 4. The command goes only
        // into the first colour word, by addition, so that colour's top byte has to be 0.
        const std::uint32_t colour = w.readWord(sector.colourList + ((x >> kColourShift[i]) & 0xFC));
        out.set(at + 4 + 8 * i, colour + (i == 0 ? command : 0));
        std::array<orvik::ShadowRecord, 1> shadow{};
        w.readShadows(entries[i], shadow);
        out.setVertex(at + 8 + 8 * i, words[i],
                      shadow[0].valid != 0 ? shadow[0].companion : orvik::deriveCompanion(words[i]));
    }
    const std::uint32_t start = c.packetCursor;
    out.store(w, start);
    if (at != 0) w.appendToChain(block, start, start);
    w.appendToChain(block, start + at, start + at);
    c.packetCursor += at + (quad ? 36 : 28);
}

}  // namespace orvik1::terrain
