// The first title's draw section on the synthetic executable, booted headless through its real
// runtime at 60 fps with the synthetic terrain level drawn every frame and the draws two fields
// apart: the driver replays each frame into the display buffer the next draw will use, the
// replay's walk holds the level's packets as the guest's table links them, and once warm an
// in-between takes nothing from the heap, as it runs up to three times in every real frame.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/config/knob_test_support.hpp"
#include "tests/support_title/orvik1_terrain_level.hpp"
#include "tests/support_title/orvik_programs.hpp"
#include "tests/titles/orvik1/title1_fixture.hpp"
#include "tests/titles/render/redraw/counted_allocations.hpp"
#include "titles/orvik1/draw/draw_facts.hpp"
#include "titles/render/replay/draw_section_replay.hpp"

namespace {

namespace level = synthetic::orvik1_terrain;

// The nodes of the chain from head to its end, as a DMA walk takes them.
std::vector<std::uint32_t> chainFrom(psx::Core& core, std::uint32_t head) {
    std::vector<std::uint32_t> nodes;
    for (std::uint32_t p = head, guard = 0; guard < 100000; ++guard) {
        const std::uint32_t tag = core.read32(p);
        if ((tag >> 24) != 0) nodes.push_back(p & 0x1FFFFF);
        if ((tag & 0xFFFFFF) == 0xFFFFFF) break;
        p = 0x80000000 | (tag & 0xFFFFFF);
    }
    return nodes;
}

TEST(Title1DrawSectionLevel, EachFrameIsReplayedIntoTheNextDrawsBufferAndAWarmInBetweenAllocatesNothing) {
    const knob_test::RuntimeKnob fps60("fps60", "1");
    title1_test::Title1 title;
    ASSERT_NO_FATAL_FAILURE(title.boot());
    title.stepThroughBoot();
    psx::Core& core = title.core();
    const level::Level sectors = level::writeLevel(core);
    title.poke(synthetic::orvik::kDrawWaits, 2);
    title.poke(synthetic::orvik::kTerrainDraws, 1);
    auto* replay = dynamic_cast<psx::game::DrawSectionReplay*>(title.driver().replayState());
    ASSERT_NE(replay, nullptr);
    title.step(6);
    EXPECT_GE(replay->counters().inBetweensMade, 3u) << "a replay a frame once two frames were captured";
    EXPECT_EQ(replay->counters().refusedBySection, 0u);

    // The replay draws into the buffer that is not current, which the next real draw fills alike.
    psx::game::InBetweenChains chains;
    const auto inBetween = [&] { ASSERT_TRUE(replay->makeInBetween(core, 0.5f, chains)); };
    inBetween();
    std::vector<std::uint32_t> walked;
    for (const psx::game::ChainPacket& item : chains.items) walked.push_back(item.node & 0x1FFFFF);
    title.step();
    const std::uint32_t head = chains.items.empty() ? 0 : chains.items.front().node;
    EXPECT_EQ(walked, chainFrom(core, head)) << level::describe(sectors);
    EXPECT_GT(walked.size(), sectors.polygons);

    inBetween();
    EXPECT_EQ(redraw_test::countAllocations(inBetween), 0u);
}

}  // namespace
