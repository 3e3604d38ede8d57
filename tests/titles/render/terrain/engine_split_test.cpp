// What the later titles' split passes share: the sector frame of either address segment, the
// neighbour flags the polygon words name, the texture words of a split triangle and the fogged
// colours.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "devices/gte/gte.hpp"
#include "tests/titles/render/terrain/terrain_machine.hpp"
#include "titles/orvik/render/gte_words.hpp"
#include "titles/orvik/render/terrain/split_polygon_pass.hpp"

namespace {

using namespace orvik::gte_words;
using terrain_test::kWorkArea;
using terrain_test::TerrainMachine;

constexpr std::uint32_t kSector = 0x80160000;

// The same sector read through the cached segment (the word's bit 29 set) and through the
// user segment: only the vertical scale differs.
TEST(EngineSplitPass, TheSectorFrameTakesItsVerticalScaleFromTheSegment) {
    const struct {
        std::uint32_t header;
        std::int32_t vertical;  // of a vertex whose y field is 0x3FF
    } cases[] = {{kSector, 0x1FF8}, {kSector & 0x1FFFFFFF, 0x3FF}};
    for (const auto& c : cases) {
        TerrainMachine m;
        m.gte().writeControl(8, static_cast<std::uint32_t>(-50));
        m.gte().writeControl(9, 1000);
        m.gte().writeControl(10, 2000);
        m.poke(kSector + 8, 3u << 16 | 7);          // z 12, x 7 (times 4)
        m.poke(kSector + 12, 9u << 16 | 0xFFFF);    // vertical 9 (times 4) in the upper half
        m.poke(kSector + 16, 0x80000000);           // no fog
        m.poke(kSector + 20, 2u << 24 | 4u << 8 | 6);  // skip 2 words, 4 colours, 6 vertices
        m.poke(kSector + 28 + 8 + 4, 5u << 21 | 10u << 10 | 0x3FF);

        const orvik::guest_terrain::SectorFrame frame = orvik::guest_terrain::beginEngineSector(m.context, c.header >> 2);
        ASSERT_TRUE(frame.readable) << std::hex << c.header;
        EXPECT_EQ(frame.origin.vz, 12 + 50);
        EXPECT_EQ(frame.origin.vx, 1000 - 28);
        EXPECT_EQ(frame.origin.vy, 2000 - 36);
        EXPECT_EQ(frame.vertexList, c.header + 36);
        EXPECT_EQ(frame.colourList, c.header + 36 + 24);
        EXPECT_EQ(m.gte().readControl(kNoFogSwitch), 1u);
        EXPECT_EQ(m.context.resultV0, 2u << 24 | 4u << 8 | 6);
        EXPECT_EQ(m.context.resultV1, 9u);

        const orvik::guest_terrain::VertexTerms corner = orvik::guest_terrain::cornerPosition(m.writer, frame, 1);
        EXPECT_EQ(corner.vz, 20 + 62);
        EXPECT_EQ(corner.vx, 972 - 40);
        EXPECT_EQ(corner.vy, 1964 - c.vertical) << std::hex << c.header;
    }
}

TEST(EngineSplitPass, NeighbourMasksReadTheFlagsTheWordsName) {
    // a: first offset 100 (bits 19..), second 200 (bits 6..18), low six bits 5.
    constexpr std::uint32_t a = 100u << 19 | 200u << 6 | 5;
    TerrainMachine m;
    const auto flag = [&](std::uint32_t offset, std::uint8_t value) {
        m.core.write8(kWorkArea + offset, value, psx::InvalidationSource::Debugger);
    };
    flag(100, 0x11);
    flag(200, 0x12);
    flag(3 << 6 | 5, 0x14);  // the third neighbour: bits 6.. from the second word, low bits from the first
    flag(300, 0x18);
    // Quads take the third offset's upper bits from bits 12..18 of b and the fourth from bits 19..
    EXPECT_EQ(m.context.engineQuadNeighbourMask(a, 300u << 19 | 3u << 12, 0x1F), 0x18141211u);
    EXPECT_EQ(m.context.engineQuadNeighbourMask(a, 300u << 19 | 3u << 12, 0x03), 0x00000201u);
    // Triangles take them from bits 1.. of b.
    EXPECT_EQ(m.context.engineTriangleNeighbourMask(a, 3u << 1, 0xFF), 0x141211u);
}

TEST(EngineSplitPass, TriangleTextureWordsAddTheChosenOffsets) {
    constexpr std::uint32_t kTable = 0x80150000, kPacket = terrain_test::kPackets;
    const struct {
        std::uint32_t w, selector, mask, shift, entry;
    } cases[] = {
        {0x6Cu << 25 | 0x1234, 6, 0x38, 6, 0x28 + 2 * 64},   // the later titles
        {0x6Cu << 25 | 0x1234, 7, 0x78, 7, 0x68 + 3 * 128},  // the first
    };
    for (const auto& c : cases) {
        TerrainMachine m;
        m.poke(kTable + c.entry, 0xFFFE0003);  // w offset -2, u offset 3
        m.poke(kTable + c.entry + 4, 0x7777FFFF);  // last u offset -1
        orvik::guest_terrain::writeTriangleTexture(m.writer, kPacket, {.u = 0x00400020, .w = c.w}, kTable, c.selector,
                                                   c.mask, c.shift);
        EXPECT_EQ(m.peek(kPacket + 12), 0x00400023u) << c.mask;
        EXPECT_EQ(m.peek(kPacket + 24), c.w - 2) << c.mask;
        EXPECT_EQ(m.peek(kPacket + 36), 0x0040001Fu) << c.mask;
    }
}

TEST(EngineSplitPass, FogDarkensEachColourUnlessTheSectorIsUnfogged) {
    const std::array<std::uint32_t, 3> original{0x3C102030, 0x3C405060, 0x3C708090};
    const struct {
        std::uint32_t fog, noFog;
        bool result, fogged;
    } cases[] = {{0, 0, false, false}, {0x800, 1, true, false}, {0x800, 0, false, true}};
    for (const auto& c : cases) {
        TerrainMachine m;
        m.gte().writeControl(kFogWord, c.fog);
        m.gte().writeControl(kNoFogSwitch, c.noFog);
        m.gte().writeControl(21, 0x100);  // the far colour's red
        std::array<std::uint32_t, 3> colours = original;
        EXPECT_EQ(m.context.fogColours(colours), c.result) << c.fog << " " << c.noFog;
        for (std::size_t i = 0; i < colours.size(); ++i) {
            std::uint32_t expected = original[i];
            if (c.fogged) {
                // The GTE fogging this colour alone.
                psx::Gte& gte = m.gte();
                gte.writeData(kIr0, c.fog);
                gte.writeData(kRgbc, original[i]);
                gte.execute(kDpcs);
                expected = gte.readData(kRgb2);
                ASSERT_NE(expected, original[i]);
            }
            EXPECT_EQ(colours[i], expected) << c.fog << " " << c.noFog << " colour " << i;
        }
    }
}

}  // namespace
