// The first title's transition skips on a bare machine: the game's words set by each case, the
// routines it calls laid in RAM as small guest stubs that log their calls, and a field clock that
// hands out the presses the test chooses.

#include "titles/orvik1/transition_skips.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <format>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hle/override_registry.hpp"
#include "machine/code_images.hpp"
#include "machine/game_hardware.hpp"
#include "machine/invalidation.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support_mips/mips_assembler.hpp"
#include "titles/runtime/title_machine.hpp"

namespace {

using psx::InvalidationSource;

constexpr std::uint32_t kGameState = 0x800757D8;
constexpr std::uint32_t kTally = 0x800756B0;
constexpr std::uint32_t kTitleMode = 0x80078D78;
constexpr std::uint32_t kTitleState = 0x80078D7C;
constexpr std::uint32_t kSubState = 0x80078D94;
constexpr std::uint32_t kLoadStage = 0x80075864;
constexpr std::uint32_t kFlags = 0x800774B4;
constexpr std::uint32_t kResumeTrack = 0x800761D8;
constexpr std::uint32_t kFadeLevel = 0x80076230;
constexpr std::uint32_t kBalloonist = 0x800777E8;
constexpr std::uint32_t kTimer = 0x800777EC;
constexpr std::uint32_t kPlayingTrack = 0x80075F18;

constexpr std::uint32_t kReturnHome = 0x8002C664;
constexpr std::uint32_t kResetOrvik = 0x8004AC24;
constexpr std::uint32_t kLoadLevel = 0x80015370;
constexpr std::uint32_t kIntroCardExit = 0x8003304C;

// Each stub appends (its id << 16 | a0) to the call log: a count word, then the entries.
constexpr std::uint32_t kCallLog = 0x80100000;
constexpr std::uint32_t kStack = 0x801FFF00;
constexpr std::uint32_t kUntouched = 0xAAAA;

class FakeClock final : public psx::game::FieldClock {
public:
    bool press = false;
    void publish() override {}
    void arm() override {}
    bool deliver(std::string_view, bool, bool) override { return true; }
    void presentFrame() override {}
    bool takeStartOrCross() override { return std::exchange(press, false); }
    std::uint64_t fieldCount() const override { return 0; }
    std::uint64_t stepFieldCount() const override { return 0; }
    void setStepFieldCount(std::uint64_t) override {}
    std::uint64_t presentCount() const override { return 0; }
};

std::string loggingStub(std::uint32_t id, std::string_view effect = "") {
    return std::format(R"(
        lui $t0, 0x8010
        lw $t1, 0($t0)
        nop
        addiu $t1, $t1, 1
        sw $t1, 0($t0)
        sll $t2, $t1, 2
        addu $t2, $t2, $t0
        andi $t3, $a0, 0xFFFF
        lui $t4, {}
        or $t3, $t3, $t4
        sw $t3, 0($t2)
        {}
        jr $ra
        nop
    )", id, effect);
}

// The intro card's exit path as the test lays it: it scrambles s0-s2, then restores them and ra
// from the frame and returns; its release of the frame is the test's to choose.
std::string introCardExit(std::uint32_t frameRelease) {
    return std::format(R"(
        lui $s0, 0xDEAD
        lui $s1, 0xDEAD
        lui $s2, 0xDEAD
        lw $ra, 52($sp)
        lw $s2, 48($sp)
        lw $s1, 44($sp)
        lw $s0, 40($sp)
        jr $ra
        addiu $sp, $sp, {}
    )", frameRelease);
}

struct SkipMachine {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    FakeClock clock;
    orvik1::TransitionSkips skips{clock};

    explicit SkipMachine(std::uint32_t introCardRelease = 56) {
        psx::hle::attachOverrideRegistry(core);
        core.codeImages().add("orvik1", psx::packRange(0x10000, 0x80000), 0);
        lay(kReturnHome, loggingStub(1, "lui $t5, 0x8007\n li $t6, 2\n sw $t6, 0x57D8($t5)"));
        lay(kResetOrvik, loggingStub(2));
        lay(kLoadLevel, loggingStub(3, "lui $t5, 0x8007\n li $t6, 14\n sw $t6, 0x5864($t5)"));
        lay(kIntroCardExit, introCardExit(introCardRelease));
        core.regs[psx::kRegSp] = kStack;
        core.write16(kPlayingTrack, kUntouched, InvalidationSource::MappedStore);
    }

    // Assembled once per process: the tools take longer than the machine.
    void lay(std::uint32_t address, const std::string& source) {
        static std::map<std::pair<std::uint32_t, std::string>, std::vector<std::uint32_t>> assembled;
        auto [at, added] = assembled.try_emplace({address, source});
        if (added) at->second = psx::testing::assembleMips(source, address);
        const std::vector<std::uint32_t>& words = at->second;
        ASSERT_FALSE(words.empty());
        for (std::size_t i = 0; i < words.size(); ++i) core.poke32(address + 4 * static_cast<std::uint32_t>(i), words[i]);
    }
    void set(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> words) {
        for (const auto& [address, value] : words) core.write32(address, value, InvalidationSource::MappedStore);
    }
    std::uint32_t word(std::uint32_t address) { return core.read32(address); }
    // One service with or without a press; what it logged on its channel.
    std::string service(bool press) {
        clock.press = press;
        return machine_test::captureLog("transition", [&] { skips.service(core); });
    }
    std::vector<std::uint32_t> calls() {
        std::vector<std::uint32_t> entries;
        for (std::uint32_t i = 1; i <= word(kCallLog) && i < 16; ++i) entries.push_back(word(kCallLog + 4 * i));
        return entries;
    }
};

using Words = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

constexpr std::uint32_t kFading = 1u << 9;
const Words kFlyby = {{kGameState, 13}, {kTitleMode, 3}, {kTitleState, 2}};
const Words kCruise = {{kGameState, 12}, {kBalloonist, 5}};

Words with(Words base, const Words& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

struct CaseRow {
    const char* name;
    Words words;
    Words expected;          // words after the service
    std::uint32_t track;     // the halfword at 0x80075F18 after it
    std::vector<std::uint32_t> calls;
    std::string line;        // empty: nothing logged and nothing counted
};

TEST(TransitionSkips, EachCaseEndsItsTransitionAsItsLastFrameWould) {
    const CaseRow rows[] = {
        {"tally with a track waiting behind a fade",
         {{kGameState, 1}, {kTally, 5}, {kLoadStage, 11}, {kFlags, kFading}, {kResumeTrack, 7}, {kFadeLevel, 0xFFFFFFF0}},
         {{kTally, 0}}, 7, {}, "level-transition tally cancelled (1); load continues from stage 11"},
        {"tally while the music is not fading",
         {{kGameState, 1}, {kTally, 5}, {kLoadStage, 11}, {kResumeTrack, 7}, {kFadeLevel, 0xFFFFFFF0}},
         {{kTally, 0}}, kUntouched, {}, "level-transition tally cancelled (1)"},
        {"tally with no track to resume",
         {{kGameState, 1}, {kTally, 5}, {kFlags, kFading}, {kResumeTrack, 0xFFFFFFFF}, {kFadeLevel, 0xFFFFFFF0}},
         {{kTally, 0}}, kUntouched, {}, "level-transition tally cancelled (1)"},
        {"tally with the fade already at full level",
         {{kGameState, 1}, {kTally, 5}, {kFlags, kFading}, {kResumeTrack, 7}, {kFadeLevel, 0}},
         {{kTally, 0}}, kUntouched, {}, "level-transition tally cancelled (1)"},
        {"return home", {{kGameState, 10}, {kLoadStage, 4}}, {{kGameState, 2}}, kUntouched, {0x00010000},
         "return-home glide cancelled (1); guest 0x8002C664 left stage 2 load stage 4"},
        {"loading music fade", {{kGameState, 1}, {kLoadStage, 9}, {kFlags, kFading}, {kResumeTrack, 0x12345},
                                {kFadeLevel, 0xFFFFFF00}},
         {}, 0x2345, {}, "loading music fade finished (1) at load stage 9"},
        {"loading without a fade", {{kGameState, 1}, {kLoadStage, 9}, {kResumeTrack, 3}}, {}, kUntouched, {}, ""},
        {"level fly-by at load stage 13", with(kFlyby, {{kSubState, 1}, {kLoadStage, 13}}), {{kLoadStage, 14}},
         kUntouched, {0x00020001, 0x00030001},
         "level flyby cancelled (1); guest 0x8004AC24 then 0x80015370 left stage 13 load stage 14 title mode 3 state 2"},
        {"fly-by past its skippable part", with(kFlyby, {{kSubState, 2}, {kLoadStage, 13}}), {}, kUntouched, {}, ""},
        {"intro card at load stage 7", with(kFlyby, {{kSubState, 0}, {kLoadStage, 7}}), {}, kUntouched, {},
         "intro card cancelled (1); guest terminal 0x8003304C left stage 13 load stage 7"},
        {"balloonist cruise", with(kCruise, {{kLoadStage, 13}, {kTimer, 0x80}}), {{kTimer, 0x100}}, kUntouched, {},
         "balloonist cruise ended (1) at timer 0x80; its own test leaves for the descent"},
        {"cruise already at its end", with(kCruise, {{kLoadStage, 13}, {kTimer, 0x100}}), {{kTimer, 0x100}},
         kUntouched, {}, ""},
        {"a state with no transition", {{kGameState, 5}, {kTally, 5}, {kLoadStage, 13}}, {{kTally, 5}}, kUntouched,
         {}, ""},
    };
    for (const CaseRow& row : rows) {
        SCOPED_TRACE(row.name);
        SkipMachine m;
        for (const auto& [address, value] : row.words) m.set({{address, value}});
        const std::string log = m.service(true);
        for (const auto& [address, value] : row.expected) EXPECT_EQ(m.word(address), value) << std::format("{:08X}", address);
        EXPECT_EQ(m.core.read16(kPlayingTrack), row.track);
        EXPECT_EQ(m.calls(), row.calls);
        EXPECT_EQ(m.skips.count(), row.line.empty() ? 0u : 1u);
        if (row.line.empty())
            EXPECT_EQ(log, "");
        else
            EXPECT_NE(log.find("[transition] " + row.line), std::string::npos) << log;
    }
}

TEST(TransitionSkips, WithoutAPressNothingHappens) {
    SkipMachine m;
    m.set({{kGameState, 1}, {kTally, 5}});
    EXPECT_EQ(m.service(false), "");
    EXPECT_EQ(m.word(kTally), 5u);
    EXPECT_EQ(m.skips.count(), 0u);
}

TEST(TransitionSkips, TheIntroCardLeavesThroughItsOwnExitWithItsFrameAndRegistersBack) {
    SkipMachine m;
    for (const auto& [address, value] : with(kFlyby, {{kSubState, 0}, {kLoadStage, 7}})) m.set({{address, value}});
    m.core.regs[psx::kRegS0] = 0x11111111;
    m.core.regs[psx::kRegS0 + 1] = 0x22222222;
    m.core.regs[psx::kRegS0 + 2] = 0x33333333;
    m.service(true);
    EXPECT_EQ(m.skips.count(), 1u);
    EXPECT_EQ(m.core.regs[psx::kRegSp], kStack);
    EXPECT_EQ(m.core.regs[psx::kRegS0], 0x11111111u);
    EXPECT_EQ(m.core.regs[psx::kRegS0 + 1], 0x22222222u);
    EXPECT_EQ(m.core.regs[psx::kRegS0 + 2], 0x33333333u);
    EXPECT_EQ(m.word(kStack - 4), 0x800339F4u);
    EXPECT_EQ(m.word(kStack - 56 + 40), 0x11111111u);
    EXPECT_EQ(m.word(kStack - 56 + 48), 0x33333333u);
}

TEST(TransitionSkipsDeathTest, AnIntroCardExitThatLeavesSpElsewhereAborts) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            SkipMachine m(48);
            for (const auto& [address, value] : with(kFlyby, {{kSubState, 0}, {kLoadStage, 7}})) m.set({{address, value}});
            m.clock.press = true;
            m.skips.service(m.core);
        },
        "transition-intro-card left sp at 0x801FFEF8, not 0x801FFF00");
}

// Steps of one machine: the words set before the service, the press, and the skips counted after.
struct Step {
    Words words;
    bool press;
    std::uint32_t count;
};

void play(SkipMachine& m, const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(std::format("step {}", i));
        for (const auto& [address, value] : steps[i].words) m.set({{address, value}});
        m.service(steps[i].press);
        EXPECT_EQ(m.skips.count(), steps[i].count);
    }
}

TEST(TransitionSkips, APressIsKeptUntilTheTransitionCanBeSkippedAndDroppedWhenItLeaves) {
    struct Story {
        const char* name;
        std::vector<Step> steps;
    };
    const Story stories[] = {
        {"fly-by press before load stage 13 is applied at 13",
         {{with(kFlyby, {{kSubState, 1}, {kLoadStage, 12}}), true, 0}, {{}, false, 0}, {{{kLoadStage, 13}}, false, 1},
          {{{kLoadStage, 13}}, false, 1}}},
        {"intro-card press before load stage 7 is applied at 7",
         {{with(kFlyby, {{kSubState, 0}, {kLoadStage, 6}}), true, 0}, {{{kLoadStage, 7}}, false, 1}}},
        {"sub-state 2 drops a kept fly-by press",
         {{with(kFlyby, {{kSubState, 1}, {kLoadStage, 12}}), true, 0}, {{{kSubState, 2}}, false, 0},
          {{{kSubState, 1}, {kLoadStage, 13}}, false, 0}}},
        {"cruise press kept until stage 13 and a timer below 0x100",
         {{with(kCruise, {{kLoadStage, 12}, {kTimer, 0x10}}), true, 0}, {{{kLoadStage, 13}, {kTimer, 0x180}}, false, 0},
          {{{kTimer, 0xFF}}, false, 1}, {{{kTimer, 0x10}}, false, 1}}},
        {"leaving the cruise drops its press",
         {{with(kCruise, {{kLoadStage, 12}}), true, 0}, {{{kBalloonist, 4}}, false, 0},
          {{{kBalloonist, 5}, {kLoadStage, 13}, {kTimer, 0x10}}, false, 0}}},
        {"a fly-by press is not carried into the cruise",
         {{with(kFlyby, {{kSubState, 1}, {kLoadStage, 12}}), true, 0},
          {with(kCruise, {{kLoadStage, 13}, {kTimer, 0x10}}), false, 0}}},
        {"a press in another state is not kept",
         {{{{kGameState, 5}}, true, 0}, {with(kCruise, {{kLoadStage, 13}, {kTimer, 0x10}}), false, 0},
          {{{kGameState, 1}, {kTally, 3}}, false, 0}}},
        {"a press in the loading state with nothing to end is not kept",
         {{{{kGameState, 1}, {kTally, 0}}, true, 0}, {{{kTally, 3}}, false, 0}}},
        {"the count grows with every skip",
         {{{{kGameState, 1}, {kTally, 3}}, true, 1}, {{{kGameState, 10}}, true, 2},
          {with(kCruise, {{kLoadStage, 13}, {kTimer, 0}}), true, 3}, {{{kTimer, 0}}, true, 4},
          {{{kGameState, 1}, {kTally, 9}}, true, 5}}},
    };
    for (const Story& story : stories) {
        SCOPED_TRACE(story.name);
        SkipMachine m;
        play(m, story.steps);
    }
}

TEST(TransitionSkips, ClearingTheLatchesDropsAKeptPressButNotTheCount) {
    SkipMachine m;
    play(m, {{{{kGameState, 1}, {kTally, 3}}, true, 1}, {with(kCruise, {{kLoadStage, 12}}), true, 1}});
    m.skips.clearLatches();
    play(m, {{{{kLoadStage, 13}, {kTimer, 0x10}}, false, 1}, {{}, true, 2}});
}

}  // namespace
