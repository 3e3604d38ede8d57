// The first title's texture scroll: sampling the game's scroll list, refusing a damaged one
// without ending the process, pairing two samples and writing the in-between scroll bytes. The
// expected bytes are worked out by hand from the game's rule.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "tests/machine/log_capture.hpp"
#include "tests/titles/render/redraw/redraw_machine.hpp"
#include "titles/orvik1/facts.hpp"
#include "titles/orvik1/texture_scroll.hpp"
#include "titles/render/redraw/guest_redraw.hpp"

namespace {

using orvik1::TextureScroll;
using psx::game::GuestRedraw;
using Counts = std::pair<std::uint64_t, std::uint64_t>;

Counts counts(const psx::game::MotionCounts& c) { return {c.total, c.unpaired}; }

constexpr std::uint32_t kList = 0x80100000;
constexpr std::uint32_t kNodes = 0x80100100;  // 8 bytes per node
constexpr std::uint32_t kTextures = 0x80110000;
constexpr std::uint32_t kPolygons = 0x80120000;
constexpr std::uint32_t kRamEnd = 0x80200000;

// Every record word starts with byte 1 = 0xEE and the other bytes telling word and record apart.
std::uint32_t recordWord(std::uint32_t address) { return 0xA500EE00u | ((address & 0xFFF) << 16) | 0x3C; }

struct TextureScrollTest : redraw_test::RedrawMachine {
    TextureScroll scroll;

    TextureScrollTest() { bases(kTextures, kPolygons); }

    void bases(std::uint32_t textures, std::uint32_t polygons) {
        core.poke32(orvik1::facts::kScrollTextures, textures);
        core.poke32(orvik1::facts::kScrollPolygons, polygons);
    }
    void list(std::uint32_t count, std::uint32_t at = kList) {
        core.poke32(orvik1::facts::kScrollNodeCount, count);
        core.poke32(orvik1::facts::kScrollNodeList, at);
    }
    // Node i of the list at kNodes + 8i, with its records filled.
    void node(std::uint32_t i, std::uint16_t texture, std::uint16_t value) {
        const std::uint32_t at = kNodes + 8 * i;
        core.poke32(kList + 4 * i, at);
        core.poke32(at + 4, texture | (std::uint32_t{value} << 16));
        fillRecord(kTextures + 16 * texture, 16);
        fillRecord(kPolygons + 168 * texture, 168);
    }
    void fillRecord(std::uint32_t at, std::uint32_t bytes) {
        for (std::uint32_t j = 0; j < bytes; j += 4) core.poke32(at + j, recordWord(at + j));
    }
    // {total, unpaired} of an apply in a scope of its own.
    Counts applyAt(float t) {
        GuestRedraw redraw(core);
        return counts(scroll.apply(redraw, t));
    }
};

// Without the mend the sample aborted the process here, and the test with it.
TEST_F(TextureScrollTest, ADamagedListIsWarnedAboutAndDroppedAndTheNextSamplesPairAgain) {
    struct Case {
        const char* what;
        std::uint32_t count;
        std::uint32_t at;
        const char* warning;
    };
    const std::array<Case, 2> cases{{
        {"too many nodes", 0x80001, kList,
         "scroll list 0x80078568 counts 524289 nodes from 0x80100000, past guest storage"},
        {"a list past the end of RAM", 3, kRamEnd - 8,
         "scroll list 0x80078568 counts 3 nodes from 0x801FFFF8, past guest storage"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scroll = TextureScroll{};
        node(0, 1, 0x10);
        list(1);
        scroll.sample(core);
        list(c.count, c.at);
        const std::string log = machine_test::captureLog("", [&] { scroll.sample(core); });
        EXPECT_NE(log.find(c.warning), std::string::npos) << log;
        EXPECT_EQ(applyAt(0.5f), Counts(0, 0)) << "the earlier sample must not stand in for the dropped one";

        list(1);
        scroll.sample(core);
        EXPECT_EQ(applyAt(0.5f), Counts(1, 1));
        node(0, 1, 0x20);
        scroll.sample(core);
        GuestRedraw redraw(core);
        EXPECT_EQ(counts(scroll.apply(redraw, 0.5f)), Counts(1, 0));
        EXPECT_EQ(core.read32(kTextures + 16) & 0xFF00, 0x0600u) << "scroll 0x18: (0x18 >> 2) & 0x1F = 6";
    }
}

TEST_F(TextureScrollTest, ADamagedListMetEveryFrameIsLoggedAtPowersOfTwo) {
    list(0x80001);
    const std::string log = machine_test::captureLog("", [&] {
        for (int frame = 0; frame < 4; ++frame) scroll.sample(core);
    });
    EXPECT_EQ(machine_test::countOf(log, "past guest storage"), 3u) << log;
}

// Polygon words (counted from 1) by the byte-1 group they belong to.
enum Group : std::uint8_t { kTex, kS, kSx20, kS10, kS30 };
constexpr std::array<Group, 42> kPolygonGroups = [] {
    std::array<Group, 42> groups{};
    struct Range {
        int first, last;
        Group group;
    };
    for (const Range r : {Range{1, 2, kTex}, {3, 6, kS}, {7, 10, kSx20}, {11, 18, kS}, {19, 26, kS10},
                          {27, 34, kSx20}, {35, 42, kS30}})
        for (int w = r.first; w <= r.last; ++w) groups[w - 1] = r.group;
    return groups;
}();

TEST_F(TextureScrollTest, AnInBetweenWritesByteOneOfEveryRecordWordFromTheInterpolatedScroll) {
    struct Case {
        const char* what;
        std::uint16_t old, now;
        float t;
        std::array<std::uint32_t, 5> bytes;  // by Group
    };
    const std::array<Case, 5> cases{{
        // d = 4 forwards across the ring; v = 0x7E + 2 = 0x80, which is 0 on the ring.
        {"0x7E -> 0x02 at 0.5", 0x7E, 0x02, 0.5f, {0x00, 0x00, 0x20, 0x10, 0x30}},
        // v = 0x7E + 1 = 0x7F: byte (0x7F >> 2) = 0x1F, s = 0x3F.
        {"0x7E -> 0x02 at 0.25", 0x7E, 0x02, 0.25f, {0x1F, 0x3F, 0x1F, 0x0F, 0x2F}},
        // Only the low 7 bits scroll; d = 64 goes forwards: v = 0x10 + 32 = 48, s = 24.
        {"0x8010 -> 0x0050 at 0.5", 0x8010, 0x0050, 0.5f, {0x0C, 0x18, 0x38, 0x28, 0x08}},
        // d = 0x43 - 128 = -61 backwards: 16 - 30.5 = -14.5 rounds to even, -14, which is 114 on
        // the ring: byte 28, s = 57.
        {"0x10 -> 0x53 at 0.5", 0x10, 0x53, 0.5f, {0x1C, 0x39, 0x19, 0x09, 0x29}},
        // d = 0x7B - 128 = -5, in double precision: 0.1f lies a little above 0.1, so -5t lies
        // just below -0.5 and rounds to -1, 0x7F on the ring: byte 0x1F, s = 0x3F. (Worked in
        // float, -5t rounds to exactly -0.5, which goes to 0.)
        {"0x00 -> 0x7B at 0.1", 0x00, 0x7B, 0.1f, {0x1F, 0x3F, 0x1F, 0x0F, 0x2F}},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scroll = TextureScroll{};
        constexpr std::uint16_t kTexture = 3;
        const std::uint32_t texture = kTextures + 16 * kTexture;
        const std::uint32_t polygon = kPolygons + 168 * kTexture;
        node(0, kTexture, c.old);
        list(1);
        scroll.sample(core);
        node(0, kTexture, c.now);
        scroll.sample(core);
        // The words written are those sampled with the real frame, whatever the guest holds since.
        core.poke32(texture, 0);
        core.poke32(polygon + 4 * 20, 0);

        GuestRedraw redraw(core);
        EXPECT_EQ(counts(scroll.apply(redraw, c.t)), Counts(1, 0));
        for (std::uint32_t j = 0; j < 4; ++j)
            EXPECT_EQ(core.read32(texture + 4 * j), (recordWord(texture + 4 * j) & ~0xFF00u) | (c.bytes[kTex] << 8))
                << "texture word " << j + 1;
        for (std::uint32_t w = 1; w <= 42; ++w) {
            const std::uint32_t at = polygon + 4 * (w - 1);
            EXPECT_EQ(core.read32(at), (recordWord(at) & ~0xFF00u) | (c.bytes[kPolygonGroups[w - 1]] << 8))
                << "polygon word " << w;
        }
    }
}

TEST_F(TextureScrollTest, RecordsPairByNodeTextureAndPolygonRecordAndEqualScrollsWriteNothing) {
    node(0, 1, 0x10);
    node(1, 2, 0x10);
    list(2);
    scroll.sample(core);
    EXPECT_EQ(applyAt(0.5f), Counts(2, 2)) << "a first sample has nothing to pair with";

    // Node 0 keeps its scroll, node 1 moves, node 2 is new.
    node(1, 2, 0x14);
    node(2, 4, 0x10);
    list(3);
    scroll.sample(core);
    core.poke32(kTextures + 16, 0x11111111);
    core.poke32(kTextures + 64, 0x22222222);
    {
        GuestRedraw redraw(core);
        EXPECT_EQ(counts(scroll.apply(redraw, 0.5f)), Counts(3, 1));
        EXPECT_EQ(core.read32(kTextures + 16), 0x11111111u) << "equal scroll values write nothing";
        EXPECT_EQ(core.read32(kTextures + 64), 0x22222222u) << "an unpaired record writes nothing";
        EXPECT_EQ(core.read32(kTextures + 32) & 0xFF00, 0x0400u) << "scroll 0x12: (0x12 >> 2) & 0x1F = 4";
    }

    // The same node with another texture index, and the same index over another polygon table,
    // are other records.
    node(0, 5, 0x10);
    scroll.sample(core);
    EXPECT_EQ(applyAt(0.5f), Counts(3, 1));
    bases(kTextures, kPolygons + 0x1000);
    scroll.sample(core);
    EXPECT_EQ(applyAt(0.5f), Counts(3, 3));
}

TEST_F(TextureScrollTest, NodesOrRecordsOutsideGuestStorageAreSkipped) {
    struct Case {
        const char* what;
        std::uint32_t node;
        std::uint32_t textures, polygons;
        std::uint64_t total;
    };
    const std::array<Case, 6> cases{{
        {"a node inside RAM", kNodes, kTextures, kPolygons, 1},
        {"a node with 4 of its 8 bytes in RAM", kRamEnd - 4, kTextures, kPolygons, 0},
        {"a node outside guest storage", 0x1F000000, kTextures, kPolygons, 0},
        {"a texture record past the end of RAM", kNodes, kRamEnd - 8, kPolygons, 0},
        {"a polygon record past the end of RAM", kNodes, kTextures, kRamEnd - 160, 0},
        {"a texture record whose address wraps", kNodes, 0xFFFFFFF0, kPolygons, 0},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scroll = TextureScroll{};
        const std::uint32_t k = c.textures == 0xFFFFFFF0 ? 1 : 0;  // 0xFFFFFFF0 + 16 wraps to 0
        core.poke32(kNodes + 4, k);
        core.poke32(kList, c.node);
        list(1);
        bases(c.textures, c.polygons);
        scroll.sample(core);
        EXPECT_EQ(applyAt(0.5f).first, c.total);
    }

    // A skipped node does not end the list.
    bases(kTextures, kPolygons);
    node(1, 2, 0x10);
    core.poke32(kList, kRamEnd - 4);
    list(2);
    scroll.sample(core);
    EXPECT_EQ(applyAt(0.5f).first, 1u);
}

}  // namespace
