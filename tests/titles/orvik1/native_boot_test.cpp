// The first title's native boot on its synthetic executable: the routines the boot body calls, in
// its order and with its arguments, the fade levels, the two holds and the presses that end them,
// the load stage, and the first gameplay frame in the step that finishes the boot. The expected
// logs are written from the boot's description, field by field.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/titles/orvik1/title1_fixture.hpp"

namespace {

using title1_test::LogEntry;
using title1_test::Title1;

constexpr std::uint32_t kStaticConstructors = 0x8005B988;
constexpr std::uint32_t kDisplayOn = 0x8005F6C8;
constexpr std::uint32_t kFill = 0x80016914;
constexpr std::uint32_t kFade = 0x80017F24;
constexpr std::uint32_t kLoadImage = 0x8005FA28;
constexpr std::uint32_t kClearImage = 0x8005F8F8;
constexpr std::uint32_t kPutDisplay = 0x80060030;
constexpr std::uint32_t kLoadState = 0x80014564;
// The CD loader is the real native; what it leaves in the log is its call of the game's routine
// that turns the read's sector into the CD position.
constexpr std::uint32_t kCdPosition = 0x80064094;
constexpr std::uint32_t kCopyWords = 0x80016958;
constexpr std::uint32_t kUpdate = 0x8003385C;
constexpr std::uint32_t kDraw = 0x8001ED5C;
constexpr std::uint32_t kLoadStageWord = 0x80075864;

// A fade field at vblank count v: the fade with its level, the rectangle's transfer, the field,
// then the display record. (The draw sync between is one of the platform's own services.)
void fade(std::vector<LogEntry>& log, std::uint32_t v, std::int32_t level) {
    log.insert(log.end(),
               {{kFade, v}, {static_cast<std::uint32_t>(level), v}, {kLoadImage, v}, {kPutDisplay, v + 1}});
}

// The log of a boot whose first hold ends at vblank count firstEnd and whose second ends at
// secondEnd, followed by the first gameplay frame.
std::vector<LogEntry> expectedBoot(std::uint32_t firstEnd, std::uint32_t secondEnd) {
    std::vector<LogEntry> log{{kStaticConstructors, 0}};
    for (const std::uint32_t first : {0x800122A8u, 0x80012460u, 0x800123C8u, 0x8005595Cu, 0x80012480u, 0x8001256Cu,
                                      0x80062350u})
        log.push_back({first, 0});
    log.insert(log.end(), {{kDisplayOn, 0}, {0, 0}, {kFill, 0}});
    for (std::uint32_t i = 0; i < 8; ++i) {
        fade(log, i, -224 + 32 * static_cast<std::int32_t>(i));
        if (i == 0) log.insert(log.end(), {{kDisplayOn, 1}, {1, 1}});
    }
    log.insert(log.end(), {{0x8001250C, 8}, {kCdPosition, 8}, {kCopyWords, 8}, {kCdPosition, 8}, {kCdPosition, 8},
                           {kCdPosition, 8}});
    log.push_back({kFill, firstEnd});
    for (std::uint32_t i = 0; i < 8; ++i) fade(log, firstEnd + i, -32 * static_cast<std::int32_t>(i + 1));
    const std::uint32_t secondStart = firstEnd + 8;
    log.push_back({kFill, secondStart});
    for (std::uint32_t i = 0; i < 8; ++i) fade(log, secondStart + i, -224 + 32 * static_cast<std::int32_t>(i));
    // Load stage 3 to 10, one field per stage below 10.
    for (std::uint32_t v = secondStart + 8; v <= secondStart + 14; ++v) log.push_back({kLoadState, v});
    for (std::uint32_t i = 0; i < 8; ++i) fade(log, secondEnd + i, -32 * static_cast<std::int32_t>(i + 1));
    const std::uint32_t end = secondEnd + 8;
    log.insert(log.end(), {{kDisplayOn, end}, {0, end}, {kPutDisplay, end}, {kClearImage, end}, {kDisplayOn, end},
                           {1, end}, {kLoadImage, end}, {0x8005B7D8, end}, {0x8002D338, end}, {0x8002D170, end},
                           {kUpdate, end}, {kDraw, end}});
    return log;
}

TEST(Title1NativeBoot, RunsTheBootBodysCallsFieldByFieldAndEndsEachHoldAtItsBoundOrAtAPress) {
    struct Case {
        const char* what;
        std::uint32_t pressAt;  // the field whose pad service sees the press; 0: none
        std::uint16_t buttons;
        std::uint32_t firstEnd;
        std::uint32_t secondEnd;
        const char* ended;  // the hold the press ends, or null
    };
    // Unpressed, the first hold ends 210 fields after the boot began, the second once more than 209
    // fields passed since the first screen faded out (at field 218).
    const Case cases[] = {
        {"no press", 0, 0, 210, 428, nullptr},
        {"Start in the first fade-in", 3, psx::host::PadService::kStart, 8, 226, "first"},
        {"Start in the first hold", 100, psx::host::PadService::kStart, 100, 318, "first"},
        {"Cross in the second fade-in", 220, psx::host::PadService::kCross, 210, 232, "second"},
        {"Start in the last fade-out", 430, psx::host::PadService::kStart, 210, 428, nullptr},
    };
    for (const Case& c : cases) {
        Title1 title;
        title.pad->pressAt = c.pressAt;
        title.pad->buttons = c.buttons;
        ASSERT_NO_FATAL_FAILURE(title.boot());
        EXPECT_NE(title.bootLog.find("native boot 0x800127C0/0x8001286C initialized at field 0"), std::string::npos);
        std::string log;
        std::uint32_t steps = 0;
        while (!title.driver().bootFinished() && steps < 1000) {
            log += title.step();
            ++steps;
        }
        // The fields of the boot and the step that finishes it, which runs the first gameplay frame.
        EXPECT_EQ(steps, c.secondEnd + 8 + 1) << c.what;
        EXPECT_EQ(title.machine.log(), expectedBoot(c.firstEnd, c.secondEnd)) << c.what;
        EXPECT_EQ(title.driver().fieldClock().presentCount(), steps) << c.what;
        EXPECT_EQ(title.driver().productStep(), 1u) << c.what;
        EXPECT_EQ(title.word(kLoadStageWord), 10u) << c.what;
        EXPECT_NE(log.find("native boot reached the gameplay frame boundary"), std::string::npos) << c.what;
        for (const char* hold : {"first", "second"}) {
            const std::string line = std::string("Start/Cross ends Orvik 1's ") + hold + " presentation hold";
            const bool expected = c.ended != nullptr && std::string(c.ended) == hold;
            EXPECT_EQ(log.find(line) != std::string::npos, expected) << c.what << ": " << hold;
        }
    }
}

TEST(Title1NativeBoot, TheLoadStageIsThreeOnceTheSecondScreenHasFadedIn) {
    Title1 title;
    ASSERT_NO_FATAL_FAILURE(title.boot());
    // 8 + 202 + 8 + 8 steps: the first screen in, held, out; the second in.
    title.step(225);
    EXPECT_EQ(title.driver().boot().state(), orvik1::NativeBoot::kSecondFadeIn);
    EXPECT_EQ(title.word(kLoadStageWord), 0u);
    title.step();
    EXPECT_EQ(title.driver().boot().state(), orvik1::NativeBoot::kLoading);
    EXPECT_EQ(title.word(kLoadStageWord), 3u);
}

TEST(Title1NativeBoot, TheBootsFieldsAreBootFieldsOfTheSkipMapAndTheBootRestoresTheStack) {
    Title1 title;
    ASSERT_NO_FATAL_FAILURE(title.boot());
    const std::uint32_t sp = title.core().regs[psx::kRegSp];
    EXPECT_TRUE(title.driver().skipMap().armed());
    title.step(436);
    EXPECT_TRUE(title.driver().skipMap().armed());
    // The step that finishes the boot draws the first gameplay frame, whose field is a stage field.
    const std::string log = title.step(1, "skipmap");
    EXPECT_NE(log.find("field=437 start_edge=0 region=stage load_stage=10 gamestate=0"), std::string::npos) << log;
    EXPECT_FALSE(title.driver().skipMap().armed());
    EXPECT_EQ(title.driver().skipMap().bootFields(), 436u);
    EXPECT_EQ(title.driver().skipMap().stageFields(), 1u);
    EXPECT_EQ(title.core().regs[psx::kRegSp], sp + 72);
}

using Title1NativeBootDeathTest = testing::Test;

TEST(Title1NativeBootDeathTest, MisuseAborts) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            Title1 title;
            title.machine.game->frameDriver().step(title.core(), 1);
        },
        "boot step called before initialization");
    EXPECT_DEATH(
        {
            Title1 title;
            title.boot();
            title.driver().initialize(title.core());
        },
        "Orvik 1 boot sequence initialized twice");
}

}  // namespace
