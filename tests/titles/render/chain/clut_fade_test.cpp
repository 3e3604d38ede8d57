// CLUT resolution and the cross-fade of cycled CLUT rows: records and VRAM made by hand, and a
// cycle source that declares rows in guest RAM.

#include "titles/render/chain/clut_fade.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "tests/machine/log_capture.hpp"
#include "tests/titles/render/chain/chain_machine.hpp"

namespace {

using psx::game::captureClutCycle;
using psx::game::ClutCycleCapture;
using psx::game::ClutCycleSource;
using psx::game::ClutFade;
using psx::game::ClutKeyEntry;
using psx::game::crossFadeClut;
using psx::game::cycleHoldsBoth;
using psx::game::prepareClutFade;
using psx::gpu::FrameRecord;
using psx::gpu::RecordEntry;
using psx::gpu::RecordPrimitive;

constexpr std::uint16_t attribute(std::uint32_t x, std::uint32_t y) {
    return static_cast<std::uint16_t>(x / 16 | y << 6);
}

RecordPrimitive textured(std::uint16_t clut, std::int32_t depth, std::int32_t clutIndex = -1) {
    RecordPrimitive p;
    p.textured = true;
    p.clutAttribute = clut;
    p.drawState.texDepth = depth;
    p.clutIndex = clutIndex;
    return p;
}

// A record whose primitive draws with the CLUT appended to its pool.
FrameRecord recordWith(std::uint16_t clut, std::span<const std::uint16_t> colours, std::int32_t depth = 0) {
    FrameRecord record;
    record.entries.push_back(RecordEntry{textured(clut, depth, record.appendClut(colours))});
    return record;
}

std::vector<std::uint16_t> ramp(std::uint16_t first, std::size_t n = 16) {
    std::vector<std::uint16_t> colours(n);
    std::iota(colours.begin(), colours.end(), first);
    return colours;
}

struct ClutTest : testing::Test {
    std::vector<std::uint16_t> vram = std::vector<std::uint16_t>(0x80000);
    ClutFade fade;
    ClutTest() { std::iota(vram.begin(), vram.end(), std::uint16_t{1}); }
    std::uint16_t at(std::uint32_t x, std::uint32_t y) const { return vram[y * 1024 + x]; }
};

// 256 colours from column 1008 run on from column 0 of the same row.
TEST_F(ClutTest, An8BitClutAtColumn1008WrapsWithinItsRow) {
    FrameRecord to;
    prepareClutFade(fade, to, nullptr, 0.5f, nullptr);
    FrameRecord inBetween = to;
    RecordPrimitive p = textured(attribute(1008, 7), 1);
    ASSERT_TRUE(crossFadeClut(fade, inBetween, p, vram));
    ASSERT_EQ(p.clutIndex, 0);
    const std::span<const std::uint16_t> clut = inBetween.clutOf(p);
    ASSERT_EQ(clut.size(), 256u);
    for (std::uint32_t k = 0; k < 16; ++k) EXPECT_EQ(clut[k], at(1008 + k, 7)) << k;
    for (std::uint32_t k = 16; k < 256; ++k) EXPECT_EQ(clut[k], at(k - 16, 7)) << k;
}

// The new frame's CLUT for the same position and depth is taken over without reading VRAM; a
// key it never drew with is read once, and every later primitive with that key shares it.
TEST_F(ClutTest, KeysShareOneClutAndTheNewFramesOwnIsKept) {
    const std::vector<std::uint16_t> recorded = ramp(0x7000);
    const FrameRecord to = recordWith(attribute(32, 2), recorded);
    prepareClutFade(fade, to, nullptr, 0.5f, nullptr);
    FrameRecord inBetween = to;
    RecordPrimitive own = textured(attribute(32, 2), 0);
    ASSERT_TRUE(crossFadeClut(fade, inBetween, own, vram));
    EXPECT_EQ(own.clutIndex, 0);
    EXPECT_EQ(inBetween.clutPool.size(), 16u);

    RecordPrimitive first = textured(attribute(64, 3), 0), second = textured(attribute(64, 3), 0);
    RecordPrimitive deeper = textured(attribute(64, 3), 1);
    ASSERT_TRUE(crossFadeClut(fade, inBetween, first, vram));
    ASSERT_TRUE(crossFadeClut(fade, inBetween, second, vram));
    ASSERT_TRUE(crossFadeClut(fade, inBetween, deeper, vram));
    EXPECT_EQ(first.clutIndex, 16);
    EXPECT_EQ(second.clutIndex, 16);
    EXPECT_EQ(deeper.clutIndex, 32);
    EXPECT_EQ(inBetween.clutPool.size(), 16u + 16u + 256u);
    EXPECT_EQ(inBetween.clutOf(first)[5], at(69, 3));
    ASSERT_EQ(fade.to.size(), 3u);
    EXPECT_TRUE(std::is_sorted(fade.to.begin(), fade.to.end(),
                               [](const ClutKeyEntry& a, const ClutKeyEntry& b) { return a.key < b.key; }));
}

TEST_F(ClutTest, UntexturedAnd15BitPrimitivesAreLeftAlone) {
    FrameRecord to;
    prepareClutFade(fade, to, nullptr, 0.5f, nullptr);
    RecordPrimitive direct = textured(attribute(0, 0), 2);
    RecordPrimitive flat = textured(attribute(0, 0), 0);
    flat.textured = false;
    ASSERT_TRUE(crossFadeClut(fade, to, direct, vram));
    ASSERT_TRUE(crossFadeClut(fade, to, flat, vram));
    EXPECT_EQ(direct.clutIndex, -1);
    EXPECT_EQ(flat.clutIndex, -1);
    EXPECT_TRUE(to.clutPool.empty());
}

TEST_F(ClutTest, AFullPoolRefusesTheClut) {
    FrameRecord to;
    prepareClutFade(fade, to, nullptr, 0.5f, nullptr);
    FrameRecord inBetween;
    inBetween.clutPool.resize(psx::gpu::kMaxPoolHalfwords - 8);
    RecordPrimitive p = textured(attribute(0, 0), 0);
    EXPECT_FALSE(crossFadeClut(fade, inBetween, p, vram));
    EXPECT_FALSE(inBetween.complete);
}

// Declares one group of rows in guest RAM.
class RowsSource final : public ClutCycleSource {
public:
    explicit RowsSource(std::vector<ClutCycleCapture::Declared> groups) : groups_(std::move(groups)) {}
    void collect(psx::Core&, ClutCycleCapture& capture) override {
        capture.declared.insert(capture.declared.end(), groups_.begin(), groups_.end());
    }

private:
    std::vector<ClutCycleCapture::Declared> groups_;
};

constexpr std::uint32_t kRows = 0x80060000;
constexpr std::uint32_t kClutX = 16, kClutY = 5;

// Two rows of a cycle and the two real frames that drew with one each.
struct CycleTest : ClutTest {
    chain_test::ChainMachine m;
    ClutCycleCapture capture;
    std::vector<std::uint16_t> before = ramp(0x0100), after = ramp(0x0200);

    void SetUp() override {
        before[0] = 0x0000;  // transparent in the old palette
        after[1] = 0x0000;   // transparent in the new one
        before[2] = 0x0000 | 0 | 10 << 5 | 31 << 10;
        after[2] = 0x8000 | 31 | 20 << 5 | 0 << 10;
        before[3] = 0x0001;  // red 1 and blue 1 blend to black at 0.5
        after[3] = 0x0400;
        for (std::uint32_t k = 0; k < 16; ++k) {
            m.core.write16(kRows + 2 * k, before[k], psx::InvalidationSource::Debugger);
            m.core.write16(kRows + 32 + 2 * k, after[k], psx::InvalidationSource::Debugger);
        }
    }
    // The in-between's CLUT at t, with the rows declared by the source (or none).
    std::vector<std::uint16_t> inBetweenClut(ClutCycleSource* source, float t, std::int32_t depth = 0) {
        captureClutCycle(capture, m.core, source);
        const std::uint16_t clut = attribute(kClutX, kClutY);
        const std::vector<std::uint16_t> from = depth == 0 ? before : ramp(0x0100, 256);
        const std::vector<std::uint16_t> to = depth == 0 ? after : ramp(0x0300, 256);
        const FrameRecord previous = recordWith(clut, from, depth), next = recordWith(clut, to, depth);
        prepareClutFade(fade, next, &previous, t, &capture);
        FrameRecord inBetween = next;
        RecordPrimitive p = textured(clut, depth);
        EXPECT_TRUE(crossFadeClut(fade, inBetween, p, vram));
        const std::span<const std::uint16_t> colours = inBetween.clutOf(p);
        return {colours.begin(), colours.end()};
    }
};

TEST_F(CycleTest, TwoStatesOfADeclaredCycleBlendAtT) {
    RowsSource source({{.key = kClutX | kClutY << 16, .address = kRows, .rows = 2}});
    std::vector<std::uint16_t> blended;
    const std::string log = machine_test::captureLog("clut", [&] { blended = inBetweenClut(&source, 0.5f); });
    EXPECT_NE(log.find("in-between at t=0.50 cross-fades the cycled CLUT row (16, 5)"), std::string::npos) << log;
    ASSERT_EQ(blended.size(), 16u);
    EXPECT_EQ(blended[0], after[0]);  // transparent before: the new colour
    EXPECT_EQ(blended[1], 0x0000);    // transparent now: stays so
    // Red 0 -> 31 and blue 31 -> 0 meet at 15.5, which rounds to even; green 10 -> 20 gives 15.
    EXPECT_EQ(blended[2], 0x8000 | 16 | 15 << 5 | 16 << 10);
    EXPECT_EQ(blended[3], after[3]);  // a blend that comes out black keeps the new colour
    // At 0.25: red 7.75, green 12.5 (to even) and blue 23.25.
    EXPECT_EQ(inBetweenClut(&source, 0.25f)[2], 0x8000 | 8 | 12 << 5 | 23 << 10);
}

TEST_F(CycleTest, WithoutBothStatesInTheCycleTheNewClutIsShown) {
    RowsSource oneRow({{.key = kClutX | kClutY << 16, .address = kRows, .rows = 1}});
    RowsSource elsewhere({{.key = kClutX | (kClutY + 1) << 16, .address = kRows, .rows = 2}});
    EXPECT_EQ(inBetweenClut(&oneRow, 0.5f), after);
    EXPECT_EQ(inBetweenClut(&elsewhere, 0.5f), after);
    EXPECT_EQ(inBetweenClut(nullptr, 0.5f), after);
    RowsSource both({{.key = kClutX | kClutY << 16, .address = kRows, .rows = 2}});
    EXPECT_EQ(inBetweenClut(&both, 0.5f, 1), ramp(0x0300, 256));  // only 16-colour CLUTs fade
}

// A source that names rows outside guest RAM, or more rows than VRAM holds, has that group
// skipped with a warning; its other groups are read.
TEST_F(CycleTest, GroupsOutsideGuestRamAreSkipped) {
    RowsSource source({{.key = 1, .address = 0x1F801000, .rows = 1},
                       {.key = 2, .address = kRows, .rows = 0x80001},
                       {.key = 3, .address = 0x801FFFF0, .rows = 1},
                       {.key = 4, .address = kRows + 32, .rows = 1}});
    const std::string log = machine_test::captureLog("", [&] { captureClutCycle(capture, m.core, &source); });
    EXPECT_NE(log.find("cycled CLUT group"), std::string::npos) << log;
    ASSERT_EQ(capture.groups.size(), 1u);
    EXPECT_EQ(capture.groups[0].key, 4u);
    EXPECT_EQ(capture.words, after);
    EXPECT_TRUE(cycleHoldsBoth(capture, 4, 0, after, after));
    EXPECT_FALSE(cycleHoldsBoth(capture, 4, 0, after, before));
    captureClutCycle(capture, m.core, nullptr);
    EXPECT_TRUE(capture.groups.empty());
    EXPECT_TRUE(capture.words.empty());
}

}  // namespace
