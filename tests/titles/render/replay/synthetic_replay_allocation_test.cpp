// The synthetic title's own in-betweens on the heap: once warm, an in-between made by opening the
// redraw, interpolating the motion table, replaying the guest's draw section through the
// recompiler and walking the chain it linked takes nothing from the heap, as the 60 fps replay
// runs it up to three times in every real frame.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/game.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support_title/synthetic_session.hpp"
#include "tests/titles/render/redraw/counted_allocations.hpp"
#include "titles/render/replay/draw_section_replay.hpp"

namespace {

TEST(SyntheticReplayHeap, AWarmInBetweenOfTheGuestsDrawSectionAllocatesNothing) {
    const knob_test::RuntimeKnob fps60("fps60", "1");
    synthetic::SessionRig rig{1000};
    ASSERT_TRUE(rig.ready()) << rig.probed.reason;
    synthetic::Runtime& runtime = rig.catalog.titleRuntime;
    runtime.inBetweens = true;
    runtime.frameFields = 3;
    runtime.angleStep = 53;
    runtime.triangles = 40;
    bool booted = false;
    const std::string log = machine_test::captureLog("", [&] { booted = rig.session->boot(); });
    ASSERT_TRUE(booted) << log;
    psx::Game& game = *rig.session->game();
    auto* replay = dynamic_cast<psx::game::DrawSectionReplay*>(runtime.replayState(game.core));
    ASSERT_NE(replay, nullptr);

    psx::game::InBetweenChains chains;
    const auto inBetween = [&] { ASSERT_TRUE(replay->makeInBetween(game.core, 1.0f / 3.0f, chains)); };
    for (int frame = 0; frame < 6; ++frame) rig.session->step();
    ASSERT_GT(replay->counters().inBetweensMade, 0u) << "the session replays its frames";
    inBetween();
    inBetween();
    EXPECT_EQ(redraw_test::countAllocations(inBetween), 0u);
    EXPECT_GT(chains.items.size(), 20u) << "the counted in-between walked the rows it drew";
}

}  // namespace
