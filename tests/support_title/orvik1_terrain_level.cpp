/*
 * Builds a small artificial terrain level in guest memory, so that terrain passes have known input
 * to draw. Functions such as nearGround and field describe sectors as host-side Sector values;
 * writeLevel lays them out one behind another with writeSector and records their addresses, names
 * and polygon counts in the Level it returns. It then writes the shared tables for splits, cuts,
 * textures and sines, places the camera, sets the projection registers and ends with resetFrame.
 * Vertex fields are relative to a sector's origin, and the origins are derived from the one fixed
 * camera position, so moving the camera moves the ground with it.
 */
#include "tests/support_title/orvik1_terrain_level.hpp"

#include <array>
#include <cmath>
#include <format>
#include <initializer_list>
#include <numbers>
#include <span>

#include "devices/gte/gte.hpp"
#include "machine/core.hpp"
#include "titles/orvik1/draw/draw_facts.hpp"
#include "titles/orvik1/render/terrain/terrain_tables.hpp"
#include "titles/orvik1/render/terrain_camera.hpp"

namespace synthetic::orvik1_terrain {

namespace {

// The game's own addresses: the tables its terrain passes read, in the game's order.
using orvik1::terrain::kTerrainTables;
using orvik1::terrain::TerrainTables;
constexpr std::uint32_t kTables = kTerrainTables[TerrainTables::kLevel];
constexpr std::uint32_t kVisibility = kTerrainTables[TerrainTables::kVisibility];
constexpr std::uint32_t kCoarseQuadPieces = kTerrainTables[TerrainTables::kCoarseQuadEntries];
constexpr std::uint32_t kFineQuadPieces = kTerrainTables[TerrainTables::kFineQuadEntries];
constexpr std::uint32_t kCoarseQuadFillers = kTerrainTables[TerrainTables::kCoarseQuadFillers];
constexpr std::uint32_t kFineQuadFillers = kTerrainTables[TerrainTables::kFineQuadFillers];
constexpr std::uint32_t kTextureShapes = kTerrainTables[TerrainTables::kTextureShapes];
constexpr std::uint32_t kFineQuadMorph = kTerrainTables[TerrainTables::kFineQuadMorphTargets];
constexpr std::uint32_t kCoarseTrianglePieces = kTerrainTables[TerrainTables::kCoarseTriangleEntries];
constexpr std::uint32_t kFineTrianglePieces = kTerrainTables[TerrainTables::kFineTriangleEntries];
constexpr std::uint32_t kCoarseTriangleFillers = kTerrainTables[TerrainTables::kCoarseTriangleFillers];
constexpr std::uint32_t kFineTriangleFillers = kTerrainTables[TerrainTables::kFineTriangleFillers];
constexpr std::uint32_t kCoarseTriangleTextures = kTerrainTables[TerrainTables::kCoarseTriangleTextures];
constexpr std::uint32_t kFineTriangleTextures = kTerrainTables[TerrainTables::kFineTriangleTextures];
constexpr std::uint32_t kTriangleTextureOffsets = kTerrainTables[TerrainTables::kTriangleTextureOffsets];
constexpr std::uint32_t kCutTriangles = orvik1::facts::kTerrainViewport.cuts.triangles;
constexpr std::uint32_t kCutQuads = orvik1::facts::kTerrainViewport.cuts.quads;

// The level's own data.
constexpr std::uint32_t kDetailTextures = 0x8007E000;
constexpr std::uint32_t kSplitTextures = 0x8007E400;
constexpr std::uint32_t kAnimationTables = 0x8007D000;  // four tables, 0x40 apart
constexpr std::uint32_t kAnimationRecords = 0x8007D100;  // 0x100 apart
constexpr std::uint32_t kSectorTable = 0x8007F000;
constexpr std::uint32_t kSelectorLists = 0x8007F800;
constexpr std::uint32_t kSectors = 0x80080000;

// Distances here are in sixteenths of a unit, 600 * 16 = 9600, the same scale in which writeLevel
// stores the camera position.
constexpr std::uint32_t kFarDistance = 9600;  // 600 units
constexpr std::uint32_t kFarDepthLimit = 128 * 1000;
constexpr std::uint32_t kTexture = 1;  // every textured polygon's texture number
constexpr std::uint32_t kClut = 0x7800, kTexturePage = 0x0008;

// Q bits.
constexpr std::uint32_t kAlwaysFar = 0x8000, kNeverDetailed = 0x4000, kNeverFar = 0x2000;
// Polygon flag bits (w3).
constexpr std::uint32_t kDoubleSided = 0x4, kDrawNow = 0x80;

// Depth takes bits 21..31, across bits 10..20 and vertical bits 0..9. Nothing is masked, so an
// oversized field spills into its neighbour: depth and across must stay below 2048, vertical below
// 1024. For example, vertex(34, 792, 48) gives 0x044C6030.
constexpr std::uint32_t vertex(std::uint32_t depth, std::uint32_t across, std::uint32_t vertical) {
    return depth << 21 | across << 10 | vertical;
}
// Split grids are addressed in the scratchpad at 0x1F800000, 16 bytes an entry, so entry 6 is
// 0x1F800060.
constexpr std::uint32_t entry(std::uint32_t index) { return 0x1F800000 + 16 * index; }
// A piece's three entries in bits 24..31, 16..23 and 8..15.
constexpr std::uint32_t pieceWord(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t low = 0) {
    // The numbers are packed unmasked and must each fit a byte. The split tables pass plain entry
    // numbers, while writeCuts passes byte offsets, 16 times the entry number; the low byte is
    // free for flags.
    return a << 24 | b << 16 | c << 8 | low;
}

// The four words go to the guest in this order: vertex numbers, colour numbers, texture, then
// flags with the neighbour links.
struct DetailPolygon {
    std::uint32_t w0, w1, w2, w3;
};
struct FarPolygon {
    std::uint32_t w, x;
};

// Corners in corner order: a quad's P0..P3 sit in bytes 3, 2, 0, 1; a triangle's in bytes 3, 2, 1.
DetailPolygon quad(std::array<std::uint32_t, 4> v, std::array<std::uint32_t, 4> c, std::uint32_t w2,
                   std::uint32_t w3) {
    // The last two corners trade places: corners {0, 1, 2, 3} pack to 0x00010302. Each number has
    // one byte, so a sector's vertex numbers must stay below 256.
    return {v[0] << 24 | v[1] << 16 | v[3] << 8 | v[2], c[0] << 24 | c[1] << 16 | c[3] << 8 | c[2], w2, w3};
}
DetailPolygon triangle(std::array<std::uint32_t, 3> v, std::array<std::uint32_t, 3> c, std::uint32_t w2,
                       std::uint32_t w3) {
    // The third corner is repeated in byte 0, so the two low bytes are equal where a quad's
    // differ: {10, 11, 12} packs to 0x0A0B0C0C.
    return {v[0] << 24 | v[1] << 16 | v[2] << 8 | v[2], c[0] << 24 | c[1] << 16 | c[2] << 8 | c[2], w2, w3};
}
// Vertex numbers e0..e3 in 6-bit fields, colour numbers likewise; e2 = e3 makes a triangle.
constexpr FarPolygon farPolygon(std::array<std::uint32_t, 4> e, std::array<std::uint32_t, 4> c) {
    // Six-bit fields limit a far polygon to vertices and colours 0..63. The triangle {0, 2, 4, 4}
    // packs to 0x00210480, with bit 7 set as in every far polygon built here.
    return {e[0] << 26 | e[1] << 20 | e[2] << 14 | e[3] << 8 | 0x80, c[0] << 26 | c[1] << 20 | c[2] << 14 | c[3] << 8};
}

// The lists are plain host data; writeSector derives the header's counts from their sizes, so a
// list can grow without a second edit as long as its count fits the header field.
struct Sector {
    std::string name;
    std::uint32_t position = 0;  // centre: first axis high, second axis low
    std::uint32_t second = 0;    // centre's third axis high, Q bits, radius
    std::array<std::uint32_t, 3> origin{};
    std::vector<std::uint32_t> farVertices, farColours;
    std::vector<FarPolygon> farPolygons;
    // The header has no count for this list. It must be as long as detailColours, or the polygons
    // behind it start at an address that the counts do not give.
    std::vector<std::uint32_t> detailVertices, detailColours, fadeColours;
    std::vector<DetailPolygon> detailPolygons;
    // With 0xFFFFFFFF, writeLevel writes no animation records for the sector.
    std::uint32_t animation = 0xFFFFFFFF;
    // Set by hand and never written to the guest; writeLevel only adds it to the level's total of
    // split polygons.
    std::uint32_t split = 0;  // polygons near enough to be split
};

// The camera stands at (1024, 1024, 256); ground lies 8 units below it.
constexpr std::uint32_t kCamera[3] = {1024, 1024, 256};
// The origin's 200 plus 48 is 248, which is 8 below the camera's 256.
constexpr std::uint32_t kGround = 48;  // vertical field over an origin of 200

// Negative offsets work through unsigned wrap-around: a depth of -200 gives 1024 - 200 = 824. The
// origin lies 512 below the camera on the second axis, which cancels the 512 that across() adds,
// so a depth field is the distance ahead and an across field of 512 is straight ahead. The radius
// shares its half word with the Q bits and must stay below 0x2000.
Sector sphereOf(std::string name, std::int32_t depth, std::int32_t across, std::uint32_t radius, std::uint32_t q) {
    Sector s;
    s.name = std::move(name);
    s.position = (kCamera[0] + depth) << 16 | (kCamera[1] + across);
    s.second = (kCamera[2] - 8) << 16 | q | radius;
    s.origin = {kCamera[0], kCamera[1] - 512, 200};
    return s;
}

// Both lists need four entries, because writeAnimation reads 0..3 and pairs entry i of one
// keyframe with entry 3 - i of the other.
const std::vector<std::uint32_t> kColours{0x00806040, 0x00408060, 0x00604080, 0x00707070};
const std::vector<std::uint32_t> kFadeColours{0x00202020, 0x00302010, 0x00102030, 0x00181818};

// Across fields are 512 + the offset from the camera's line of sight (negative is right).
std::uint32_t across(std::int32_t units) { return static_cast<std::uint32_t>(512 + units); }

// The neighbour links in w3 count forward from the polygon's own place in the list, so inserting
// or reordering polygons changes what they refer to. Polygons 1 and 2 really share an edge,
// vertices 6 and 7 at depth 160.
Sector nearGround() {
    Sector s = sphereOf("near ground: a quad cut and linked, fine and coarse splits, fillers", 100, 0, 150, kNeverFar);
    // The first quad is 560 units wide at depth 34. At the projection distance of 256 that
    // writeLevel sets, and before any scaling in the camera matrix, that is about 4216 pixels;
    // even a quarter of it, 1054, exceeds the 1023 the GPU accepts between two vertices.
    s.detailVertices = {
        // 0..3: the quad 34 to 74 units ahead, 280 either side: its nearest pieces are too wide.
        vertex(34, across(280), kGround), vertex(34, across(-280), kGround), vertex(74, across(280), kGround),
        vertex(74, across(-280), kGround),
        // 4..7: a coarse quad on the left, 8..9 the unsplit quad behind it.
        vertex(100, across(80), kGround), vertex(100, across(50), kGround), vertex(160, across(80), kGround),
        vertex(160, across(50), kGround), vertex(220, across(80), kGround), vertex(220, across(50), kGround),
        // 10..12: a fine triangle; 13..15: a coarse triangle.
        vertex(40, across(-20), kGround), vertex(40, across(-35), kGround), vertex(70, across(-27), kGround),
        vertex(100, across(-50), kGround), vertex(100, across(-80), kGround), vertex(150, across(-65), kGround)};
    s.detailColours = kColours;
    s.fadeColours = kFadeColours;
    // Polygon 0's neighbours: the unsplit quad (+2) on one side, the coarse quad (+1) on another;
    // polygon 1's: the unsplit quad (+1).
    s.detailPolygons = {quad({0, 1, 2, 3}, {0, 1, 2, 3}, kTexture, 2u << 20 | 1u << 8 | kDoubleSided),
                        quad({4, 5, 6, 7}, {0, 1, 2, 3}, kTexture, 1u << 8 | kDoubleSided),
                        quad({6, 7, 8, 9}, {1, 2, 3, 0}, kTexture, kDoubleSided | kDrawNow),
                        triangle({10, 11, 12}, {0, 1, 2}, kTexture, kDoubleSided),
                        triangle({13, 14, 15}, {1, 2, 3}, kTexture, kDoubleSided)};
    // All but polygon 2, the one marked kDrawNow.
    s.split = 4;
    return s;
}

// Depths run from 520 to 580, inside the far distance of 600. The two quads share the edge 1 to 3,
// and the triangles close the strip at its left and right ends, so the plain, untextured and
// semi-transparent cases sit side by side. The split count stays 0.
Sector distant() {
    Sector s = sphereOf("distant: quads and two triangles drawn unsplit", 550, 0, 60, kNeverFar);
    s.detailVertices = {vertex(520, across(40), kGround),  vertex(520, across(0), kGround),
                        vertex(580, across(40), kGround),  vertex(580, across(0), kGround),
                        vertex(520, across(-40), kGround), vertex(580, across(-40), kGround),
                        vertex(550, across(80), kGround),  vertex(550, across(-80), kGround)};
    s.detailColours = kColours;
    s.fadeColours = kFadeColours;
    s.detailPolygons = {quad({0, 1, 2, 3}, {0, 1, 2, 3}, kTexture, kDoubleSided),
                        quad({1, 4, 3, 5}, {1, 2, 3, 0}, kTexture, kDoubleSided),
                        triangle({0, 2, 6}, {0, 1, 2}, 0xFF, kDoubleSided),         // untextured
                        triangle({4, 5, 7}, {2, 3, 0}, 0x80 | kTexture, kDoubleSided)};  // semi-transparent
    return s;
}

// The sphere begins at 730 - 60 = 670 units, past the far distance of 600. The detail lists stay
// empty, so the header counts them as zero and the far data ends the sector.
Sector far() {
    Sector s = sphereOf("far: a far quad and a far triangle", 730, 0, 60, kNeverDetailed);
    s.farVertices = {vertex(700, across(40), kGround), vertex(700, across(-40), kGround),
                     vertex(760, across(40), kGround), vertex(760, across(-40), kGround),
                     vertex(730, across(90), kGround)};
    s.farColours = kColours;
    s.farPolygons = {farPolygon({0, 1, 2, 3}, {0, 1, 2, 3}), farPolygon({0, 2, 4, 4}, {1, 2, 3, 3})};
    return s;
}

Sector behind() {
    Sector s = sphereOf("behind: rejected by its sphere", -200, 0, 40, 0);
    s.detailVertices = {vertex(0, across(10), kGround), vertex(0, across(-10), kGround),
                        vertex(20, across(10), kGround), vertex(20, across(-10), kGround)};
    s.detailColours = kColours;
    s.fadeColours = kFadeColours;
    s.detailPolygons = {quad({0, 1, 2, 3}, {0, 1, 2, 3}, kTexture, kDoubleSided)};
    // Depth fields are unsigned and cannot point behind the origin, so the origin itself moves
    // back to 1024 - 210 = 814. Fields 0 to 20 then lie 210 to 190 units behind the camera.
    s.origin[0] = kCamera[0] - 210;
    return s;
}

// It carries both a far and a detail form of the same square, since the animation kinds cover
// both. writeAnimation builds exactly four colour entries, so the colour lists must stay at four.
// The records have fixed addresses, so a second animated sector would overwrite this one's.
Sector animated() {
    Sector s = sphereOf("animated: a record of each of the four kinds", 320, 0, 40, kAlwaysFar);
    s.farVertices = {vertex(300, across(20), kGround), vertex(300, across(-20), kGround),
                     vertex(340, across(20), kGround), vertex(340, across(-20), kGround)};
    s.farColours = kColours;
    s.farPolygons = {farPolygon({0, 1, 2, 3}, {0, 1, 2, 3})};
    s.detailVertices = s.farVertices;
    s.detailColours = kColours;
    s.fadeColours = kFadeColours;
    s.detailPolygons = {quad({0, 1, 2, 3}, {0, 1, 2, 3}, kTexture, kDoubleSided | kDrawNow)};
    s.animation = 0x04030201;  // each kind's record is entry k + 1 of its table
    return s;
}

// 10 x 10 quads of 10 x 3 units, at the given depth and offset across.
Sector field(std::uint32_t index, std::uint32_t depth, std::int32_t offset) {
    // The grid is 30 units deep and 100 across, so its centre is at +15 and +50. Its half diagonal
    // is about 52, which the radius of 60 covers.
    Sector s = sphereOf(std::format("field {}", index), static_cast<std::int32_t>(depth) + 15, offset + 50, 60,
                        kNeverFar);
    // Eleven rows of eleven points make 121 vertices, numbered 0 to 120, which still fit the
    // byte-wide vertex numbers and the header's byte-wide count.
    for (std::uint32_t row = 0; row <= 10; ++row)
        for (std::uint32_t col = 0; col <= 10; ++col)
            s.detailVertices.push_back(vertex(depth + 3 * row, across(offset + 10 * static_cast<std::int32_t>(col)), kGround));
    s.detailColours = kColours;
    s.fadeColours = kFadeColours;
    for (std::uint32_t row = 0; row < 10; ++row)
        for (std::uint32_t col = 0; col < 10; ++col) {
            // The nearer right corner of the quad; v + 1 is to its left and v + 11 one row farther
            // on. Row 2, column 3 gives v = 25 and corners 26, 25, 37, 36, the same
            // left-before-right order as the hand-made quads.
            const std::uint32_t v = 11 * row + col;
            s.detailPolygons.push_back(quad({v + 1, v, v + 12, v + 11}, {0, 1, 2, 3}, kTexture, kDoubleSided));
        }
    return s;
}

struct Writer {
    psx::Core& core;
    void word(std::uint32_t address, std::uint32_t value) { core.poke32(address, value); }
    // Stored low byte first, as the little-endian guest reads a half word.
    void half(std::uint32_t address, std::uint16_t value) {
        core.poke8(address, static_cast<std::uint8_t>(value));
        core.poke8(address + 1, static_cast<std::uint8_t>(value >> 8));
    }
    void words(std::uint32_t address, std::span<const std::uint32_t> values) {
        for (std::uint32_t i = 0; i < values.size(); ++i) word(address + 4 * i, values[i]);
    }
    // A sub-triangle record of a filler: three entries and no texture deltas.
    void filler(std::uint32_t address, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        // Entries are stored as byte offsets of 16 each. filler(a, 0, 3, 6) writes 0x00000030,
        // 0x00600000 and 0, which makes a record 12 bytes long and explains the 12-byte strides of
        // the filler tables.
        words(address, std::array{16 * a << 16 | 16 * b, 16 * c << 16, 0u});
    }
};

// Returns the address after the sector.
std::uint32_t writeSector(Writer& w, std::uint32_t header, const Sector& s, std::uint32_t firstPolygon) {
    const auto n = [](const auto& list) { return static_cast<std::uint32_t>(list.size()); };
    // The length of the far data in words, with which a reader can step from the header straight
    // to the detail lists. It has only eight bits, so it must stay below 256; the animated
    // sector's is 4 + 4 + 2 = 10.
    const std::uint32_t skip = n(s.farVertices) + n(s.farColours) + 2 * n(s.farPolygons);
    w.word(header + 0, s.position);
    w.word(header + 4, s.second);
    w.word(header + 8, s.origin[0] << 16 | s.origin[1]);
    // The running number of the sector's first detail polygon shares the word with the origin, so
    // it must stay below 65536.
    w.word(header + 12, s.origin[2] << 16 | firstPolygon);
    w.word(header + 16, n(s.farPolygons) << 16 | n(s.farColours) << 8 | n(s.farVertices));
    w.word(header + 20, skip << 24 | n(s.detailPolygons) << 16 | n(s.detailColours) << 8 | n(s.detailVertices));
    w.word(header + 24, s.animation);
    std::uint32_t at = header + 28;
    // Each call moves the cursor past what it wrote, so the order of the calls below is the layout
    // itself. The far lists must come first, because the skip count measures exactly them.
    const auto put = [&](std::span<const std::uint32_t> list) {
        w.words(at, list);
        at += 4 * n(list);
    };
    put(s.farVertices);
    put(s.farColours);
    for (const FarPolygon& p : s.farPolygons) put(std::array{p.w, p.x});
    put(s.detailVertices);
    put(s.detailColours);
    put(s.fadeColours);
    for (const DetailPolygon& p : s.detailPolygons) put(std::array{p.w0, p.w1, p.w2, p.w3});
    return at;
}

void writeSineTable(Writer& w) {
    // A circle has 256 steps and 4096 stands for 1. The 64 extra entries repeat the first quarter,
    // so a cosine can be read as entry i + 64 without wrapping. Entry 64 is 0x1000, and entry 192,
    // -4096, is stored as 0xF000.
    for (std::uint32_t i = 0; i < 320; ++i)
        w.half(orvik1::facts::kSineTable + 2 * i,
               static_cast<std::uint16_t>(std::lround(4096 * std::sin(i * 2 * std::numbers::pi / 256))));
}

// The four pieces of a coarse grid and the sixteen of a fine one, as packed entry words of the
// top-left entry of each sub-quad, and the triangles of the triangle grids.
void writeSplitTables(Writer& w) {
    // Coarse entries form a 3 by 3 grid and fine ones 5 by 5, so the pieces start at entries 0, 1,
    // 3, 4 in the first case, and fine piece 5 starts at 5 * 1 + 1 = 6.
    for (std::uint32_t k = 0; k < 4; ++k) w.word(kCoarseQuadPieces + 4 * k, entry(3 * (k / 2) + k % 2));
    for (std::uint32_t k = 0; k < 16; ++k) w.word(kFineQuadPieces + 4 * k, entry(5 * (k / 4) + k % 4));

    // Coarse triangle grid rows 0,1,2 / 3,4 / 5; the low byte's bits 2..3 pick the texture pair,
    // bits 0..1 the texture offsets (0 a triangle pointing up, 1 one pointing down).
    const std::array coarse{pieceWord(0, 1, 3, 0), pieceWord(1, 2, 4, 4), pieceWord(3, 4, 5, 8),
                            pieceWord(1, 4, 3, 12 | 1)};
    w.words(kCoarseTrianglePieces, coarse);
    // The middle triangle 1, 4, 3 is the other half of the cell that holds triangle 0, so it takes
    // texture pair 0 again. The stored byte is the pair's offset, 8 bytes a pair.
    const std::array<std::uint8_t, 4> coarsePairs{0, 1, 2, 0};
    for (std::uint32_t r = 0; r < 4; ++r)
        for (std::uint32_t k = 0; k < 4; ++k) w.core.poke8(kCoarseTriangleTextures + r + 4 * k, 8 * coarsePairs[k]);

    // Fine triangle grid rows 0..4 / 5..8 / 9..11 / 12,13 / 14: the ten pointing up, then the six
    // pointing down; bits 2..5 of the low byte pick the piece's texture byte, bits 0..1 the offsets
    // (2 up, 3 down at the fine step).
    constexpr std::array<std::uint32_t, 6> rowStart{0, 5, 9, 12, 14, 15};
    // Shared by both loops below, so the pieces pointing down follow as 10..15. The low byte holds
    // 4 * k beside the two offset bits. Row 1, j = 2 pointing up is k = 6 with entries 7, 8, 11
    // and word 0x07080B1A.
    std::uint32_t k = 0;
    const auto fine = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t pair, std::uint32_t down) {
        w.word(kFineTrianglePieces + 4 * k, pieceWord(a, b, c, 4 * k | (2 + down)));
        for (std::uint32_t r = 0; r < 4; ++r) w.core.poke8(kFineTriangleTextures + r + 4 * k, static_cast<std::uint8_t>(8 * pair));
        ++k;
    };
    for (std::uint32_t row = 0; row < 4; ++row)
        for (std::uint32_t j = 0; j + row < 4; ++j)
            fine(rowStart[row] + j, rowStart[row] + j + 1, rowStart[row + 1] + j, 4 * row + j, 0);
    // Each of these fills the rest of a cell whose upper half is already a piece pointing up,
    // hence the same pair number, 4 * row + j.
    for (std::uint32_t row = 0; row < 3; ++row)
        for (std::uint32_t j = 0; j + row < 3; ++j)
            fine(rowStart[row] + j + 1, rowStart[row + 1] + j + 1, rowStart[row + 1] + j, 4 * row + j, 1);

    // Texture offsets {f, h} for shape 0: up uses (u, w, u + step rows), down (u + step, w + step
    // rows, u + step rows).
    const auto offsets = [&](std::uint32_t variant, std::uint32_t f, std::uint16_t h) {
        w.word(kTriangleTextureOffsets + 128 * variant, f);
        w.half(kTriangleTextureOffsets + 128 * variant + 4, h);
    };
    // The steps match writeTextures: 0x1F reaches the last texel of a 32-texel quarter, 0x0F that
    // of a 16-texel one. In f the low half moves the first corner and the high half the second; h
    // moves the third.
    offsets(0, 0, 0x1F00);
    offsets(1, 0x1F00 << 16 | 0x1F, 0x1F00);
    offsets(2, 0, 0x0F00);
    offsets(3, 0x0F00 << 16 | 0x0F, 0x0F00);

    // Fillers close an edge shared with a less split neighbour: (end, midpoint, end) pieces.
    const std::array<std::array<std::uint32_t, 3>, 4> coarseQuadEdges{{{0, 1, 2}, {0, 3, 6}, {2, 5, 8}, {6, 7, 8}}};
    for (std::uint32_t g = 0; g < 4; ++g)
        w.filler(kCoarseQuadFillers + 12 * g, coarseQuadEdges[g][0], coarseQuadEdges[g][1], coarseQuadEdges[g][2]);
    const std::array<std::array<std::uint32_t, 5>, 4> fineQuadEdges{
        {{0, 1, 2, 3, 4}, {0, 5, 10, 15, 20}, {4, 9, 14, 19, 24}, {20, 21, 22, 23, 24}}};
    // An edge takes three records, 36 bytes. The first two close its halves against a neighbour
    // split once, the third closes the whole edge; for the top edge they are 0, 1, 2, then 2, 3,
    // 4, then 0, 2, 4.
    for (std::uint32_t g = 0; g < 4; ++g) {
        const auto& e = fineQuadEdges[g];
        w.filler(kFineQuadFillers + 36 * g, e[0], e[1], e[2]);
        w.filler(kFineQuadFillers + 36 * g + 12, e[2], e[3], e[4]);
        w.filler(kFineQuadFillers + 36 * g + 24, e[0], e[2], e[4]);  // only for an unsplit neighbour
    }
    const std::array<std::array<std::uint32_t, 3>, 3> coarseTriangleEdges{{{0, 1, 2}, {0, 3, 5}, {2, 4, 5}}};
    const std::array<std::array<std::uint32_t, 5>, 3> fineTriangleEdges{
        {{0, 1, 2, 3, 4}, {0, 5, 9, 12, 14}, {4, 8, 11, 13, 14}}};
    // All four sets are alike. A set holds three edges, which is 36 bytes at one record an edge
    // for the coarse grid and 108 at three for the fine one.
    for (std::uint32_t r = 0; r < 4; ++r) {
        for (std::uint32_t g = 0; g < 3; ++g) {
            const auto& c = coarseTriangleEdges[g];
            w.filler(kCoarseTriangleFillers + 36 * r + 12 * g, c[0], c[1], c[2]);
            const auto& e = fineTriangleEdges[g];
            const std::uint32_t at = kFineTriangleFillers + 108 * r + 36 * g;
            w.filler(at, e[0], e[1], e[2]);
            w.filler(at + 12, e[2], e[3], e[4]);
            w.filler(at + 24, e[0], e[2], e[4]);
        }
    }
    // The fine quad's quarter-diagonal points move toward the coarse shape with distance.
    w.words(kFineQuadMorph, std::array{entry(6), entry(8), entry(16), entry(18)});
    // Shape 0 for all, the only shape whose texture offsets are filled in above.
    for (std::uint32_t i = 0; i < 32; ++i) w.word(kTextureShapes + 4 * i, 0);
}

// The cut's pieces: the grid's triangles, then one (end, midpoint, end) filler per edge, which is
// never cut again (bit 0).
void writeCuts(Writer& w) {
    // The numbers are byte offsets into a 3 by 3 grid: corners at 0, 32, 96 and 128, the centre at
    // 64. Two triangles for each of the four cells and one filler an edge make twelve words; the
    // triangle table needs four and three.
    w.words(kCutQuads, std::array{pieceWord(0, 16, 48), pieceWord(16, 32, 64), pieceWord(48, 64, 96),
                                  pieceWord(16, 64, 48), pieceWord(32, 80, 64), pieceWord(80, 128, 112),
                                  pieceWord(64, 112, 96), pieceWord(64, 80, 112), pieceWord(0, 16, 32, 1),
                                  pieceWord(32, 80, 128, 1), pieceWord(128, 112, 96, 1), pieceWord(96, 48, 0, 1)});
    w.words(kCutTriangles, std::array{pieceWord(0, 16, 48), pieceWord(16, 32, 64), pieceWord(48, 64, 80),
                                      pieceWord(16, 64, 48), pieceWord(0, 16, 32, 1), pieceWord(32, 64, 80, 1),
                                      pieceWord(80, 48, 0, 1)});
}

// A 64-texel tile: the whole polygon, its four coarse and sixteen fine pairs.
void writeTextures(Writer& w) {
    const std::uint32_t clut = kClut << 16, page = kTexturePage << 16;
    // A record is 168 bytes: one pair for the whole tile, four coarse and sixteen fine, 21 pairs
    // of 8 bytes.
    const std::uint32_t record = kSplitTextures + 168 * kTexture;
    w.word(record, clut);
    w.word(record + 4, page | 63);
    for (std::uint32_t k = 0; k < 4; ++k) {
        // The tile's quarter k as v in the high byte and u in the low one; k = 3 gives 0x2020, and
        // the pair's second word adds 31 to u for the other end of the row.
        const std::uint32_t uv = 32 * (k % 2) | 32 * (k / 2) << 8;
        w.word(record + 8 + 8 * k, clut | uv);
        w.word(record + 12 + 8 * k, page | (uv + 31));
    }
    for (std::uint32_t k = 0; k < 16; ++k) {
        const std::uint32_t uv = 16 * (k % 4) | 16 * (k / 4) << 8;
        w.word(record + 40 + 8 * k, clut | uv);
        w.word(record + 44 + 8 * k, page | (uv + 15));
    }
    // The detail pass's texture: the near half, then the half it takes beyond its fade.
    const std::uint32_t detail = kDetailTextures + 16 * kTexture;
    w.words(detail, std::array{clut, page | 31, clut | 0x2020, page | 0x203F});
}

// Each kind's record blends between keyframes 0 and 1 at weight 128 (half way).
void writeAnimation(Writer& w, const Sector& s) {
    for (std::uint32_t k = 0; k < 4; ++k) {
        const std::uint32_t table = kAnimationTables + 0x40 * k, record = kAnimationRecords + 0x100 * k;
        w.word(orvik1::facts::kTerrainViewport.animation.kinds[k], table);
        w.word(table + 4 * (k + 1), record);
        std::vector<std::uint32_t> a, b;
        // Kinds 0 and 2 blend vertices, far and detail; kinds 1 and 3 blend colours, and kind 3
        // interleaves each detail colour with its fade colour.
        if (k == 0 || k == 2) {
            a = k == 0 ? s.farVertices : s.detailVertices;
            // Adding to the packed word changes only the vertical field: 48 + 16 = 64 stays well
            // below 1024, so nothing carries into the across field.
            for (const std::uint32_t v : a) b.push_back(v + 16);  // the surface rises 16 units
        } else {
            for (std::uint32_t i = 0; i < 4; ++i) {
                // The colours use only the low 24 bits, so the top byte can carry this value, 0
                // for the first entry and 1 for those after it.
                const std::uint32_t step = i == 0 ? 0 : 1u << 24;
                if (k == 1) {
                    a.push_back(step | kColours[i]);
                    b.push_back(kColours[3 - i]);
                } else {
                    a.insert(a.end(), {step | kColours[i], kFadeColours[i]});
                    b.insert(b.end(), {kColours[3 - i], kFadeColours[3 - i]});
                }
            }
        }
        // The size of one keyframe, which is also the distance from A to B. Records are 0x100
        // apart and the data starts at 0x20 with one word behind it, so a keyframe may hold at
        // most 27 words.
        const auto bytes = static_cast<std::uint32_t>(4 * a.size());
        w.core.poke8(record + 2, 0);
        w.half(record + 6, static_cast<std::uint16_t>(bytes));
        w.word(record + 8, 0x20);
        w.word(record + 16, 0x00010080);  // weight 128, A = keyframe 0, B = keyframe 1
        w.words(record + 0x20, a);
        w.words(record + 0x20 + bytes, b);
        w.word(record + 0x20 + 2 * bytes, 0);  // read ahead by the vertex blend
    }
}

}  // namespace

// The five hand-made sectors come first and hold 14 polygons, 4 of them split; the field sectors
// requested in the options follow. The totals in Level also count the sector that its sphere
// rejects.
Level writeLevel(psx::Core& core, const LevelOptions& options) {
    Writer w{core};
    std::vector<Sector> sectors{nearGround(), distant(), far(), behind(), animated()};
    std::uint32_t splitFields = 0;
    for (std::uint32_t i = 0; i < options.fieldSectors; ++i) {
        // The test for zero comes first and keeps the remainder from dividing by zero; zero means
        // no split fields. With splitEvery 2 and five fields, numbers 0, 2 and 4 are split.
        const bool split = options.splitEvery != 0 && i % options.splitEvery == 0;
        if (split) {
            sectors.push_back(field(i, 100, -100 + 100 * static_cast<std::int32_t>(splitFields % 2)));
            sectors.back().split = 100;
            ++splitFields;
        } else {
            // Ten fields stand side by side, 100 units apart, in two bands at depths 520 and 550.
            // The pattern repeats after twenty, and all of it ends by depth 580, short of the far
            // distance.
            const std::uint32_t band = (i / 10) % 2;
            sectors.push_back(field(i, 520 + 30 * band, -500 + 100 * static_cast<std::int32_t>(i % 10)));
        }
    }

    Level level;
    // Only detail polygons advance the number: the hand-made sectors start at 0, 5, 9, 9 and 10,
    // and the first field at 11.
    std::uint32_t at = kSectors, polygonNumber = 0;
    for (std::uint32_t i = 0; i < sectors.size(); ++i) {
        const Sector& s = sectors[i];
        w.word(kSectorTable + 4 * i, at);
        level.headers.push_back(at);
        level.names.push_back(s.name);
        level.polygons += static_cast<std::uint32_t>(s.detailPolygons.size() + s.farPolygons.size());
        level.splitPolygons += s.split;
        if (s.animation != 0xFFFFFFFF) writeAnimation(w, s);
        at = writeSector(w, at, s, polygonNumber);
        polygonNumber += static_cast<std::uint32_t>(s.detailPolygons.size());
    }
    w.words(kTables, std::array{kSectorTable, static_cast<std::uint32_t>(sectors.size()), kSelectorLists, 0u, 0u, 0u,
                                kDetailTextures, kSplitTextures, 0u, kFarDistance, kFarDepthLimit});
    // Selector 0 lists every sector.
    w.word(kSelectorLists, kSelectorLists + 16);
    // Sector numbers are single bytes and 0xFF ends the list, so a level can hold at most 255
    // sectors, 250 of them fields.
    for (std::uint32_t i = 0; i < sectors.size(); ++i) core.poke8(kSelectorLists + 16 + i, static_cast<std::uint8_t>(i));
    core.poke8(kSelectorLists + 16 + static_cast<std::uint32_t>(sectors.size()), 0xFF);
    for (std::uint32_t i = 0; i < 64; ++i) w.word(kVisibility + 4 * i, 0);

    writeSineTable(w);
    writeSplitTables(w);
    writeCuts(w);
    writeTextures(w);

    orvik::guest_camera::CameraMatrices camera{};
    // Called with core after writeSineTable has filled the guest's table; keep that order. The
    // first five words of the result are the camera rotation and the rest the sector rotation.
    orvik1::terrain::buildCamera(camera, core, {0, 0, 0});
    w.words(orvik1::facts::kCameraRotation, std::span(camera).first(5));
    w.words(orvik1::facts::kTerrainViewport.sectorRotation, std::span(camera).subspan(5));
    w.words(orvik1::facts::kCameraPosition, std::array{kCamera[0] * 16, kCamera[1] * 16, kCamera[2] * 16});
    w.word(orvik1::facts::kFarSectorsOff, 0);
    // The cast is unchecked: core.gte must be set and must be a psx::Gte. Control registers 24 and
    // 25 are the screen centre in 16.16 fixed point, here (256, 120), and 26 is the projection
    // distance.
    auto& gte = static_cast<psx::Gte&>(*core.gte);
    gte.writeControl(24, 256u << 16);
    gte.writeControl(25, 120u << 16);
    gte.writeControl(26, 256);
    resetFrame(core);
    return level;
}

// For callers that need the cut pieces without a whole level; nothing else in memory is touched.
void writeCutTables(psx::Core& core) {
    Writer w{core};
    writeCuts(w);
}

// Run this before each further pass over the same level. It rewinds the packet cursor and clears
// two words a bucket, which leaves every chain empty; the old packet bytes stay in the buffer
// until they are overwritten.
void resetFrame(psx::Core& core) {
    core.poke32(orvik1::facts::kPacketCursor, kPacketBuffer);
    core.poke32(orvik1::facts::kOrderingTableBase, kOrderingTable);
    for (std::uint32_t i = 0; i < 2 * kBuckets; ++i) core.poke32(kOrderingTable + 4 * i, 0);
}

// Headers and names are filled in step by writeLevel, so one index serves both. The first line
// begins "sector 0 at 0x80080000: near ground".
std::string describe(const Level& level) {
    std::string text;
    for (std::size_t i = 0; i < level.headers.size(); ++i)
        text += std::format("sector {} at 0x{:08X}: {}\n", i, level.headers[i], level.names[i]);
    return text;
}

}  // namespace synthetic::orvik1_terrain
