// The transitions of the main loop on both titles' tables, over guest RAM laid out by the test:
// which transition is active, Start/Cross shortening it, the earliest skip point, and the
// transitions that only cover a load.

#include "titles/orvik/holds/transition_skip.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <format>
#include <optional>
#include <string>

#include "machine/core.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/titles/orvik/holds/hold_fixtures.hpp"
#include "titles/orvik2/facts.hpp"
#include "titles/orvik3/facts.hpp"

namespace {

using machine_test::captureLog;
using machine_test::countOf;
using testing::HasSubstr;

// Title 2's words.
constexpr std::uint32_t kCounter2 = 0x800698EC;
constexpr std::uint32_t kFadeIn2 = 0x80066F68;
constexpr std::uint32_t kLevelLoading2 = 0x800698F8;
constexpr std::uint32_t kLoadKind2 = 0x800698F4;
constexpr std::uint32_t kLevel2 = 0x80066F90;
constexpr std::uint32_t kPending2 = 0x80063278;
constexpr std::uint32_t kSkyBlock2 = 0x8006B2F8;
// Title 3's words.
constexpr std::uint32_t kCounter3 = 0x8006FBC4;
constexpr std::uint32_t kFadeIn3 = 0x8006C598;
constexpr std::uint32_t kLevelExitB3 = 0x8007056C;
constexpr std::uint32_t kLoadKind3 = 0x8006FBCC;

struct Machine : holds_test::GuestRam {
    explicit Machine(const orvik::BootPrefixDescription& tables) : record(tables.transitions), skip(record) {}
    void state(std::int32_t state, std::int32_t subState) {
        set(record.gameStateWord, state);
        set(record.subStateWord, subState);
    }
    std::string update(bool pressed) {
        return captureLog("", [&] { skip.beforeUpdate(core, pressed); });
    }

    orvik::TransitionRecord record;
    orvik::TransitionSkip skip;
};

struct PressCase {
    const char* what;
    const orvik::BootPrefixDescription* tables;
    std::int32_t state, subState;
    std::uint32_t counterWord;
    std::int32_t counter;
    std::uint32_t flagWord;  // set to 1 when not 0
    std::optional<std::int32_t> expected;
    const char* line;
};

TEST(TransitionSkip, StartOrCrossShortensTheActiveTransition) {
    const PressCase cases[] = {
        {"title 2's portal sky", &orvik2::facts::kBootPrefix, 7, 2, kCounter2, 100, 0, 132,
         "Start/Cross ends the portal sky: 100 -> 132"},
        {"title 3's portal sky", &orvik3::facts::kBootPrefix, 7, 3, kCounter3, 100, 0, 132,
         "Start/Cross ends the portal sky: 100 -> 132"},
        {"title 2's portal flight", &orvik2::facts::kBootPrefix, 7, 0, kCounter2, 20, 0, 30,
         "Start/Cross ends the portal flight: 20 -> 30"},
        {"title 2's level fade-in", &orvik2::facts::kBootPrefix, 3, 2, kFadeIn2, 241, 0, 17,
         "Start/Cross ends the level fade-in: 241 -> 17"},
        {"title 3's level fade-in", &orvik3::facts::kBootPrefix, 3, 4, kFadeIn3, 241, 0, 17,
         "Start/Cross ends the level fade-in: 241 -> 17"},
        {"a level being left blocks the flight: the exit fade", &orvik2::facts::kBootPrefix, 7, 0, kCounter2, 0,
         kLevelLoading2, 28, "Start/Cross ends the level-exit fade: 0 -> 28"},
        {"title 3's exit fade on its second condition", &orvik3::facts::kBootPrefix, 7, 0, kCounter3, 4, kLevelExitB3,
         28, "Start/Cross ends the level-exit fade: 4 -> 28"},
        {"a flight with its counter at 0 is not active", &orvik2::facts::kBootPrefix, 7, 0, kCounter2, 0, 0,
         std::nullopt, nullptr},
        {"a blocked level-name sky", &orvik2::facts::kBootPrefix, 7, 3, kCounter2, 20, kSkyBlock2, std::nullopt,
         nullptr},
        {"title 3's level-name sky has no block", &orvik3::facts::kBootPrefix, 7, 4, kCounter3, 20, kSkyBlock2, 110,
         "Start/Cross ends the level-name sky: 20 -> 110"},
        {"a flight past its target is left alone", &orvik2::facts::kBootPrefix, 7, 0, kCounter2, 40, 0, std::nullopt,
         nullptr},
        {"a state without a transition", &orvik2::facts::kBootPrefix, 6, 0, kCounter2, 20, 0, std::nullopt, nullptr},
    };
    for (const PressCase& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m(*c.tables);
        m.state(c.state, c.subState);
        m.set(c.counterWord, c.counter);
        if (c.flagWord != 0) m.set(c.flagWord, 1);
        EXPECT_EQ(m.update(false), "");
        EXPECT_EQ(m.word(c.counterWord), c.counter) << "no press, no skip";

        const std::string log = m.update(true);
        EXPECT_EQ(m.word(c.counterWord), c.expected.value_or(c.counter));
        if (c.line != nullptr) EXPECT_THAT(log, HasSubstr(c.line));
        else EXPECT_EQ(log, "");
        EXPECT_FALSE(m.skip.onlyCoversLoad(m.core));
    }
}

TEST(TransitionSkip, APressBeforeTheEarliestPointWaitsForItWhileTheTransitionLasts) {
    Machine m(orvik2::facts::kBootPrefix);
    m.state(7, 2);
    m.set(kCounter2, 3);
    m.update(true);
    EXPECT_EQ(m.word(kCounter2), 3);
    m.set(kCounter2, 8);
    m.update(false);
    EXPECT_EQ(m.word(kCounter2), 132) << "the kept press, at the earliest point";
    m.update(false);
    EXPECT_EQ(m.word(kCounter2), 132);

    // Another transition drops a kept press.
    m.set(kCounter2, 3);
    m.update(true);
    m.state(7, 3);
    m.set(kCounter2, 8);
    m.update(false);
    EXPECT_EQ(m.word(kCounter2), 8);
}

struct LoadCase {
    const char* what;
    std::int32_t counter;
    std::int32_t kind;
    std::int32_t level;     // title 2's level word, which names some loads
    std::uint8_t pending;   // the pending byte the kind indexes
    std::int32_t expected;  // without a press
};

// Title 2's loading picture: kinds by mask or by triple, and the threshold a pending load holds it at.
TEST(TransitionSkip, ALoadOnlyCoveredEndsWithoutAPress) {
    const LoadCase cases[] = {
        {"a kind in the mask, still pending: just below the threshold", 2, 3, 0, 1, 10},
        {"a kind in the mask, done: the target", 2, 3, 0, 0, 13},
        {"past the threshold's step: the target", 10, 3, 0, 1, 13},
        {"a kind named by its triple", 2, 10, 46, 0, 13},
        {"the triple's word elsewhere: not covered", 2, 10, 45, 0, 2},
        {"the last step left", 12, 0, 0, 0, 13},
        {"no whole step left: not covered", 13, 0, 0, 0, 13},
        {"a kind beyond the mask", 2, 40, 0, 0, 2},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m(orvik2::facts::kBootPrefix);
        m.state(5, 0);
        m.set(kCounter2, c.counter);
        m.set(kLoadKind2, c.kind);
        m.set(kLevel2, c.level);
        m.core.write8(kPending2 + static_cast<std::uint32_t>(c.kind), c.pending, psx::InvalidationSource::Debugger);
        const bool covers = c.expected != c.counter;
        EXPECT_EQ(m.skip.onlyCoversLoad(m.core), covers);
        const std::string log = m.update(false);
        EXPECT_EQ(m.word(kCounter2), c.expected);
        if (covers)
            EXPECT_THAT(log, HasSubstr(std::format("the loading picture (kind {}) only covers a load: {} -> {}",
                                                   c.kind, c.counter, c.expected)));
        else EXPECT_EQ(log, "");
    }
}

TEST(TransitionSkip, TheUpdateRunsAgainUntilTheCoveredLoadReachesItsTarget) {
    Machine m(orvik3::facts::kBootPrefix);
    m.state(5, 0);
    m.set(kCounter3, 1);
    m.set(kLoadKind3, 4);
    m.update(false);
    EXPECT_EQ(m.word(kCounter3), 13) << "no threshold: straight to the target";
    EXPECT_FALSE(m.skip.onlyCoversLoad(m.core)) << "the draw may follow";
    m.set(kCounter3, 12);
    EXPECT_TRUE(m.skip.onlyCoversLoad(m.core));
    m.set(kLoadKind3, 5);
    EXPECT_FALSE(m.skip.onlyCoversLoad(m.core)) << "a kind outside title 3's mask";
}

TEST(TransitionSkip, AStillPendingLoadHoldsTheStepsFromBelowItsThreshold) {
    struct Case {
        const char* what;
        std::uint8_t pending;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"pending: four steps from 10 held", 1, 9},
        {"done: the entry's three", 0, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m(orvik2::facts::kBootPrefix);
        m.state(5, 0);
        m.set(kCounter2, 1);
        m.set(kLoadKind2, 40);  // no load this picture covers
        m.core.write8(kPending2 + 40, c.pending, psx::InvalidationSource::Debugger);
        m.update(true);
        EXPECT_EQ(m.word(kCounter2), c.expected);
    }
}

TEST(TransitionSkip, APendingByteOutsideRamIsNeverRead) {
    Machine m(orvik2::facts::kBootPrefix);
    m.state(5, 0);
    m.set(kLoadKind2, 0x1F79E588);  // the index takes the byte to the CD drive's registers
    std::string log;
    for (int frame = 0; frame < 4; ++frame) {
        m.set(kCounter2, 1);
        log += m.update(true);
        EXPECT_EQ(m.word(kCounter2), 11) << "taken as a finished load";
    }
    EXPECT_THAT(log, HasSubstr("the loading picture: load-pending byte 0x9F801800 lies outside guest RAM; no load "
                               "taken as pending (1 time(s))"));
    EXPECT_EQ(countOf(log, "lies outside guest RAM"), 3u) << "the 1st, 2nd and 4th time";
}

}  // namespace
