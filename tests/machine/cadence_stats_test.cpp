#include "machine/perf/cadence_stats.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "log_capture.hpp"
#include "perf_log_lines.hpp"

namespace {

using psx::host::CadenceStats;
using psx::host::TickPosition;
using testing::ElementsAre;

constexpr double kVsync = 16.67;

std::vector<std::string> reportOf(const CadenceStats& stats) {
    return machine_test::linesOn(machine_test::captureLog("", [&] { stats.report(); }), "playcheck");
}

std::string presentsLine(const CadenceStats& stats) { return reportOf(stats).at(0); }
std::string cadenceLine(const CadenceStats& stats) { return reportOf(stats).at(1); }

// Shows presents at the given gaps in milliseconds after a first one at 1 s, each covering
// `fields` display fields of the pacer.
void showAtGaps(CadenceStats& stats, std::initializer_list<double> gapsMs, double vsyncMs, double fields = 0) {
    std::int64_t now = 1'000'000'000;
    stats.notePresent(now, vsyncMs);
    for (double gap : gapsMs) {
        if (fields > 0) stats.addFields(fields);
        now += static_cast<std::int64_t>(gap * 1'000'000.0 + 0.5);
        stats.notePresent(now, vsyncMs);
    }
}

TickPosition at(std::uint64_t ticks) { return {.ticks = ticks, .ticksKnown = true}; }
TickPosition between(std::uint64_t previous, std::uint64_t ticks, float t) {
    return {.ticks = ticks, .ticksKnown = true, .previous = previous, .previousKnown = true, .t = t};
}
TickPosition unknown() { return {}; }

// Plans one present per step, each covering `fields` fields of `fieldMs`.
void planAll(CadenceStats& stats, std::initializer_list<TickPosition> positions, double fieldMs, double fields) {
    bool first = true;
    for (const TickPosition& position : positions) {
        if (!first) stats.addFields(fields);
        first = false;
        stats.planPresent(position, fieldMs);
    }
}

TEST(CadenceStats, EmptyReport) {
    CadenceStats stats;
    EXPECT_THAT(
        reportOf(stats),
        ElementsAre("presents: intervals=0 p50=0.00ms p99=0.00ms worst=0.00ms vsync=0.00ms missed=0 (0.00%) "
                    "longest_miss_run=0 beyond_range=0",
                    "cadence: vblanks=0 planned_presents=0 unknown=0 logic ticks advanced per 60.00 Hz vblank:"));
}

TEST(CadenceStats, FirstPresentAfterARestartStartsTheIntervals) {
    CadenceStats stats;
    stats.notePresent(5'000'000, kVsync);
    EXPECT_THAT(presentsLine(stats), testing::StartsWith("presents: intervals=0 "));
    stats.notePresent(21'000'000, kVsync);
    EXPECT_THAT(presentsLine(stats), testing::StartsWith("presents: intervals=1 p50=16.25ms "));

    // Across the restart (a state was loaded, the machine paused) no interval is taken.
    stats.restart();
    stats.notePresent(900'000'000, kVsync);
    EXPECT_THAT(presentsLine(stats), testing::StartsWith("presents: intervals=1 "));
    stats.notePresent(917'000'000, kVsync);
    EXPECT_THAT(presentsLine(stats), testing::StartsWith("presents: intervals=2 "));
}

TEST(CadenceStats, IntervalQuantilesAndMissedPresents) {
    CadenceStats stats;
    showAtGaps(stats, {16.6, 16.7, 33.4}, kVsync);
    EXPECT_EQ(presentsLine(stats),
              "presents: intervals=3 p50=16.75ms p99=33.50ms worst=33.40ms vsync=16.67ms missed=1 (33.33%) "
              "longest_miss_run=1 beyond_range=0");
}

TEST(CadenceStats, MissedIsHalfAVsyncBeyondTheExpectedFields) {
    struct Case {
        double fields;  // the pacer's fields for the present; 0 = none counted
        double gapMs;
        bool missed;
    } cases[] = {
        {1, 25.1, true},    {1, 25.0, false},  // 1.5 x 16.67 = 25.005
        {0, 25.1, true},    {0, 25.0, false},  // no fields counted: one and a half vsyncs
        {2, 41.6, false},   {2, 41.7, true},   // 2.5 x 16.67 = 41.675
        {0.5, 16.6, false}, {0.5, 16.7, true},
    };
    for (const Case& c : cases) {
        CadenceStats stats;
        showAtGaps(stats, {c.gapMs}, kVsync, c.fields);
        EXPECT_THAT(presentsLine(stats), testing::HasSubstr(c.missed ? " missed=1 " : " missed=0 "))
            << c.fields << " fields, " << c.gapMs << " ms";
    }
}

TEST(CadenceStats, PlanningConsumesOnlyItsOwnFieldCount) {
    CadenceStats stats;
    stats.notePresent(0, kVsync);
    stats.addFields(2);
    stats.planPresent(at(1), 16.0);  // the planned present takes its fields, the shown one keeps its own
    stats.notePresent(40'000'000, kVsync);
    EXPECT_THAT(presentsLine(stats), testing::HasSubstr(" missed=0 "));
}

TEST(CadenceStats, LongestRunOfMissedPresents) {
    CadenceStats stats;
    showAtGaps(stats, {33.4, 33.4, 16.7, 33.4, 33.4, 33.4, 16.7, 33.4}, kVsync);
    EXPECT_THAT(presentsLine(stats), testing::HasSubstr(" missed=6 (75.00%) longest_miss_run=3 "));
}

TEST(CadenceStats, UnknownVsyncFallsBackToTheLastKnownOne) {
    {
        CadenceStats stats;
        showAtGaps(stats, {100, 100, 100}, 0);  // no vsync ever known: nothing can be missed
        EXPECT_THAT(presentsLine(stats), testing::HasSubstr(" vsync=0.00ms missed=0 (0.00%) longest_miss_run=0 "));
    }
    {
        CadenceStats stats;
        stats.notePresent(0, kVsync);
        stats.notePresent(16'700'000, kVsync);
        stats.notePresent(50'000'000, 0);  // 33.3 ms against the 16.67 ms known before
        stats.notePresent(60'000'000, -1);
        EXPECT_THAT(presentsLine(stats), testing::HasSubstr(" vsync=16.67ms missed=1 (33.33%) longest_miss_run=1 "));
    }
}

TEST(CadenceStats, IntervalsOf128MsAndMoreAreBeyondRange) {
    CadenceStats stats;
    showAtGaps(stats, {16.6, 130}, kVsync);
    // The 0.99 quantile falls among the long intervals, so it reports the worst one.
    EXPECT_EQ(presentsLine(stats),
              "presents: intervals=2 p50=16.75ms p99=130.00ms worst=130.00ms vsync=16.67ms missed=1 (50.00%) "
              "longest_miss_run=1 beyond_range=1");
}

// A 30 Hz title on 32 ms presents (two 16 ms fields) advancing two ticks a picture: each picture
// spans two virtual vblanks, so they alternate between two ticks and none.
TEST(CadenceStats, TicksAdvancedPerVirtualVblank) {
    CadenceStats stats;
    planAll(stats, {at(0), at(2), at(4), at(6), at(8), at(10)}, 16.0, 2);
    EXPECT_EQ(
        cadenceLine(stats),
        "cadence: vblanks=10 planned_presents=6 unknown=0 logic ticks advanced per 60.00 Hz vblank: 0.00x5 2.00x4");
}

// In-between pictures stand part way between their ticks; a picture with no known tick makes
// the vblank on either side of it unknown.
TEST(CadenceStats, InBetweenAndUnknownPictures) {
    CadenceStats stats;
    planAll(stats, {at(0), between(0, 1, 0.5f), between(0, 1, 1.0f), between(1, 2, 0.5f), unknown(), at(3), at(4)},
            16.0, 1);
    EXPECT_EQ(cadenceLine(stats),
              "cadence: vblanks=6 planned_presents=7 unknown=2 logic ticks advanced per 60.00 Hz vblank: 0.50x3");
}

TEST(CadenceStats, RestartDropsThePreviousVblank) {
    CadenceStats stats;
    planAll(stats, {at(100), at(101), at(102)}, 16.0, 1);
    EXPECT_EQ(cadenceLine(stats),
              "cadence: vblanks=2 planned_presents=3 unknown=0 logic ticks advanced per 60.00 Hz vblank: 1.00x1");

    // A loaded state puts the title back at tick 0: the jump is not a vblank's advance.
    stats.restart();
    planAll(stats, {at(0), at(1), at(2)}, 16.0, 1);
    EXPECT_EQ(cadenceLine(stats),
              "cadence: vblanks=4 planned_presents=6 unknown=0 logic ticks advanced per 60.00 Hz vblank: 1.00x2");
}

}  // namespace
