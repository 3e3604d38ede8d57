// Terrain animation: one sector with a record of each kind, values blended by hand from the
// keyframe rules (each component A + (B - A) x weight / 256).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>

#include "tests/machine/log_capture.hpp"
#include "tests/titles/render/render_machine.hpp"
#include "titles/orvik/render/terrain/terrain_animation.hpp"

namespace {

using orvik::guest_terrain::AnimationKind;
using orvik::guest_terrain::AnimationTables;

constexpr std::uint32_t kHeader = 0x80030000;
constexpr std::uint32_t kFarVertices = kHeader + 28;       // 2 words
constexpr std::uint32_t kFarColours = kHeader + 36;        // 2 words
constexpr std::uint32_t kDetailVertices = kHeader + 44;    // skip 4
constexpr std::uint32_t kDetailColours = kHeader + 52;     // 2 words
constexpr std::uint32_t kDetailFade = kHeader + 60;        // 2 words
constexpr std::uint32_t kTableCells = 0x80031000;          // the viewport's four words
constexpr std::uint32_t kTables = 0x80031100;              // a table per kind, 0x40 apart
constexpr std::uint32_t kRecords = 0x80032000;             // a record per kind, 0x100 apart
constexpr std::uint32_t kData = 0x20;                      // keyframe data from the record

constexpr std::uint32_t packed(std::uint32_t z, std::uint32_t x, std::uint32_t v) { return z << 21 | x << 10 | v; }

struct Sector {
    render_test::RenderMachine m;
    AnimationTables tables{.kinds = {kTableCells, kTableCells + 4, kTableCells + 8, kTableCells + 12}};

    Sector() {
        m.poke(kHeader + 16, 0x00000202);  // far: 2 vertices, 2 colours
        m.poke(kHeader + 20, 0x04000202);  // detail: skip 4, 2 colours, 2 vertices
        for (std::uint32_t a = kFarVertices; a < kDetailFade + 8; a += 4) m.poke(a, 0xDEAD0000 | (a & 0xFFFF));
        for (std::uint32_t k = 0; k < 4; ++k) {
            m.poke(kTableCells + 4 * k, kTables + 0x40 * k);
            // Index k + 1 of each table names the kind's record.
            m.poke(kTables + 0x40 * k + 4 * (k + 1), kRecords + 0x100 * k);
        }
    }

    // Keyframe f of the record is {weight, A, B}; each keyframe holds the given words.
    void record(AnimationKind kind, std::uint32_t keyframeWord, std::span<const std::uint32_t> a,
                std::span<const std::uint32_t> b) {
        const std::uint32_t rec = kRecords + 0x100 * static_cast<std::uint32_t>(kind);
        const auto bytes = static_cast<std::uint32_t>(4 * a.size());
        m.core.poke8(rec + 2, 1);  // the current keyframe
        m.poke16(rec + 6, static_cast<std::uint16_t>(bytes));
        m.poke(rec + 8, kData);
        m.poke(rec + 16 + 8, keyframeWord);
        const std::uint32_t frameA = (keyframeWord >> 8) & 0xFF, frameB = (keyframeWord >> 16) & 0xFF;
        for (std::uint32_t i = 0; i < a.size(); ++i) m.poke(rec + kData + bytes * frameA + 4 * i, a[i]);
        for (std::uint32_t i = 0; i < b.size(); ++i) m.poke(rec + kData + bytes * frameB + 4 * i, b[i]);
    }

    void run(std::uint32_t animationWord) {
        m.poke(kHeader + 24, animationWord);
        orvik::guest_terrain::animateSector(m.writer, tables, kHeader, animationWord);
    }
};

TEST(TerrainAnimation, VertexKeyframesBlendEachFieldByTheWeight) {
    Sector s;
    // Keyframe A at 0, B at 1; weight 64 is a quarter of the way.
    const std::array<std::uint32_t, 2> a{packed(100, 200, 300), packed(2000, 0, 1020)};
    const std::array<std::uint32_t, 2> b{packed(200, 400, 100), packed(0, 2000, 0)};
    s.record(AnimationKind::FarVertices, 0x00010040, a, b);
    s.record(AnimationKind::DetailVertices, 0x00000100, b, a);  // weight 0: keyframe A (here b) as it is
    s.run(0x80038001);
    EXPECT_EQ(s.m.peek(kFarVertices), packed(125, 250, 250));
    EXPECT_EQ(s.m.peek(kFarVertices + 4), packed(1500, 500, 765));
    EXPECT_EQ(s.m.peek(kDetailVertices), b[0]);
    EXPECT_EQ(s.m.peek(kDetailVertices + 4), b[1]);
}

TEST(TerrainAnimation, ColourKeyframesStepBeforeEachWrite) {
    Sector s;
    // Steps of 1 and 2 words: the far colours land at d + 4 and d + 12.
    const std::array<std::uint32_t, 2> a{0x01203040, 0x02808080};
    const std::array<std::uint32_t, 2> b{0xFF405060, 0xFF000000};
    s.record(AnimationKind::FarColours, 0x00010080, a, b);
    // Detail pairs {colour, fade}: one step of 1 word moves both cursors.
    const std::array<std::uint32_t, 2> pairA{0x01102030, 0x34406080};
    const std::array<std::uint32_t, 2> pairB{0x00302010, 0x00800040};
    s.record(AnimationKind::DetailColours, 0x00010080, pairA, pairB);
    s.run(0x04800280);
    EXPECT_EQ(s.m.peek(kFarColours), 0xDEAD0000 | (kFarColours & 0xFFFF)) << "the first step lands past it";
    EXPECT_EQ(s.m.peek(kFarColours + 4), 0x00304050u) << "half way from 0x203040 to 0x405060";
    EXPECT_EQ(s.m.peek(kFarColours + 12), 0x00404040u);
    EXPECT_EQ(s.m.peek(kDetailColours + 4), 0x00202020u);
    EXPECT_EQ(s.m.peek(kDetailFade + 4), 0x34603060u) << "the fade colour keeps its own top byte";
}

TEST(TerrainAnimation, AWeightOfZeroCopiesColoursWithoutTheirSteps) {
    Sector s;
    const std::array<std::uint32_t, 2> pairA{0x01102030, 0x34406080};
    s.record(AnimationKind::DetailColours, 0x00FF0000, pairA, {});
    s.run(0x04808080);
    EXPECT_EQ(s.m.peek(kDetailColours + 4), 0x00102030u);
    EXPECT_EQ(s.m.peek(kDetailFade + 4), 0x34406080u);
}

TEST(TerrainAnimation, AByteOfEightyOrMoreSkipsItsKindAndARunKindReadsFF) {
    Sector s;
    const std::array<std::uint32_t, 1> a{packed(1, 2, 3)};
    s.record(AnimationKind::FarVertices, 0x00000000, a, {});
    s.record(AnimationKind::DetailVertices, 0x00000000, a, {});
    s.run(0x80FF8001);
    EXPECT_EQ(s.m.peek(kFarVertices), a[0]);
    EXPECT_EQ(s.m.peek(kDetailVertices), 0xDEAD0000 | (kDetailVertices & 0xFFFF)) << "byte 0xFF skips kind 2";
    EXPECT_EQ(s.m.core.read8(kHeader + 24), 0xFF) << "kind 0 ran";
    EXPECT_EQ(s.m.core.read8(kHeader + 25), 0x80) << "kind 1 was skipped";
    EXPECT_EQ(s.m.core.read8(kHeader + 27), 0x80);
}

// The later titles' fields: a flag mask switched by the keyframe word's top byte, and vertex
// lists that start past the record's own offset.
TEST(TerrainAnimation, TheFlagMaskFollowsTheKeyframeWordAndTheStartOffsetMovesTheList) {
    Sector s;
    s.tables.farVertexFlagMask = 0x0040;
    s.tables.detailVertexFlagMask = 0x0002;
    s.tables.vertexStartOffsets = 1;
    s.m.poke16(kHeader + 4, 0x0003);
    const std::array<std::uint32_t, 1> a{packed(9, 9, 9)};
    s.record(AnimationKind::FarVertices, 0x01000000, a, {});
    s.record(AnimationKind::DetailVertices, 0x00000000, a, {});
    s.m.core.poke8(kRecords + 5, 1);  // the far list's words start one further on
    s.run(0x80038001);
    EXPECT_EQ(s.m.core.read16(kHeader + 4), 0x0041) << "set by kind 0, cleared by kind 2";
    EXPECT_EQ(s.m.peek(kFarVertices + 4), a[0]);
    EXPECT_EQ(s.m.peek(kDetailVertices), a[0]);
}

TEST(TerrainAnimation, ARecordOutsideMainRamSkipsItsKindWithAWarning) {
    Sector s;
    s.m.poke(kTables + 4, 0x9FC00000);  // kind 0's record, where nothing is mapped
    const std::array<std::uint32_t, 1> a{packed(1, 2, 3)};
    s.record(AnimationKind::DetailVertices, 0x00000000, a, {});
    const std::string log = machine_test::captureLog("", [&] { s.run(0x80038001); });
    EXPECT_EQ(s.m.peek(kFarVertices), 0xDEAD0000 | (kFarVertices & 0xFFFF));
    EXPECT_EQ(s.m.peek(kDetailVertices), a[0]) << "the other kinds still run";
    EXPECT_NE(log.find("0x9FC00000"), std::string::npos) << log;
}

}  // namespace
