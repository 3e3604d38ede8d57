// The first title's level-transition update on a bare machine: the three per-frame routines, then
// load steps repeated while each one moves the load on. A scripted load step sets the load stage,
// its sub-word, the tally word and the game state from a table, one row a step.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/titles/orvik1/native_machine.hpp"
#include "titles/orvik1/facts.hpp"
#include "titles/orvik1/level_transition_native.hpp"

namespace orvik1_test {
namespace {

using namespace orvik1;

constexpr std::uint32_t kScriptIndex = 0x80100200;
constexpr std::uint32_t kStepArgument = 0x80100204;
constexpr std::uint32_t kScript = 0x80110000;  // rows of {stage, sub-word, tally, game state}, above the log

struct Words {
    std::int32_t stage = 0;
    std::uint32_t sub = 0;
    std::uint32_t tally = 0;
    std::uint32_t state = 1;
};

struct Case {
    const char* what;
    Words before;
    std::vector<Words> steps;  // what each scripted step leaves
    std::uint32_t expectedSteps;
};

struct LevelTransitionNative : NativeMachine {
    void SetUp() override {
        for (const std::uint32_t step : {kTransitionStepA, kTransitionStepB, kTransitionStepC})
            load(step, loggingStub(step));
        load(kLoadStep, loggingStub(kLoadStep, R"(
    lw    $t4, 0x200($t0)
    sw    $a0, 0x204($t0)
    sll   $t5, $t4, 4
    lui   $t6, 0x8011
    addu  $t5, $t5, $t6
    lw    $t6, 0($t5)
    lw    $t7, 4($t5)
    lw    $t8, 8($t5)
    lw    $t9, 12($t5)
    lui   $t5, 0x8007
    sw    $t6, 0x5864($t5)
    sw    $t7, 0x576C($t5)
    sw    $t8, 0x56B0($t5)
    sw    $t9, 0x57D8($t5)
    addiu $t4, $t4, 1
    sw    $t4, 0x200($t0))"));
        installLevelTransitionNative(core);
    }

    void set(const Words& words) {
        poke(kLoadStage, static_cast<std::uint32_t>(words.stage));
        poke(kLoadSubStage, words.sub);
        poke(kTallyWord, words.tally);
        poke(facts::kGameState, words.state);
    }

    // The steps taken; the log holds the per-frame routines once each, in order, before them.
    std::uint32_t run(const Case& c) {
        set(c.before);
        poke(kScriptIndex, 0);
        for (std::uint32_t i = 0; i < c.steps.size(); ++i) {
            const Words& w = c.steps[i];
            const std::uint32_t row = kScript + 16 * i;
            poke(row, static_cast<std::uint32_t>(w.stage));
            poke(row + 4, w.sub);
            poke(row + 8, w.tally);
            poke(row + 12, w.state);
        }
        EXPECT_EQ(call(kLevelTransitionUpdate).kind, psx::ExitKind::GuestReturn) << c.what;
        const std::uint32_t steps = core.read32(kScriptIndex);
        std::vector<std::uint32_t> expected{kTransitionStepA, kTransitionStepB, kTransitionStepC};
        expected.insert(expected.end(), steps, kLoadStep);
        EXPECT_EQ(guestLog(), expected) << c.what;
        if (steps != 0) EXPECT_EQ(core.read32(kStepArgument), 1u) << c.what;
        poke(kLog, 0);
        return steps;
    }
};

TEST_F(LevelTransitionNative, StepsRepeatWhileTheyMakeProgress) {
    const Case cases[] = {
        {"a step that leaves the key unchanged ends the update", {3}, {{3}, {4}}, 1},
        {"progress continues until a step stalls", {1}, {{2}, {3}, {4}, {4}, {5}}, 4},
        {"stage 5's sub-word is progress", {5, 0}, {{5, 1}, {5, 2}, {5, 2}, {6}}, 3},
        {"stage 5 to 6 is progress from the highest sub-step", {5, 255}, {{6, 0}, {6, 0}}, 2},
        {"the sub-word counts only at stage 5", {4, 9}, {{4, 10}, {5}}, 1},
        {"the stage is signed", {-1}, {{0}, {0}}, 2},
        {"no step starts while the tally shows at stage 11", {11, 0, 1}, {{12}}, 0},
        {"no step starts while the tally shows past stage 11", {14, 0, 1}, {{15}}, 0},
        {"a step that reaches the tally is the last", {10}, {{11, 0, 1}, {12}}, 1},
        {"stage 11 without the tally goes on", {10}, {{11}, {12}, {13}}, 2},
        {"no repeat past stage 11", {11}, {{12}, {13}}, 1},
        {"no repeat outside the loading state", {2}, {{3, 0, 0, 0}, {4}}, 1},
        {"the first step runs in any game state", {2, 0, 0, 7}, {{2, 0, 0, 7}}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c), c.expectedSteps) << c.what;
}

// The sub-word is a whole guest word: a load that keeps raising it must not hold the frame for
// billions of steps. The frame stops at its step bound and the next frame goes on loading.
TEST_F(LevelTransitionNative, ALoadThatNeverStopsRaisingTheSubWordIsCutShortEachFrame) {
    Case endless{"the sub-word rises at every step", {5, 0}, {}, 0};
    for (std::uint32_t sub = 1; sub <= 1500; ++sub) endless.steps.push_back({5, sub});
    EXPECT_EQ(run(endless), 1024u);
    EXPECT_EQ(core.read32(kLoadSubStage), 1024u);
}

}  // namespace
}  // namespace orvik1_test
