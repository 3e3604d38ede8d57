/*
 * Feeds known numbers into the guest execution counters and compares the text they produce. For
 * the executor, lines() turns one set of counters into five lines, and log() writes those lines to
 * the log behind a reason. For guest calls, record() is called once per completed call and adds to
 * running totals, logging a line itself only when the call took more than one host turn.
 * reportRunEnd() then picks its wording from the totals gathered so far. The expected strings are
 * exact, so a change to a label or to the order of the fields shows up here.
 */
#include <gtest/gtest.h>

#include "executor_fakes.hpp"
#include "machine/executor/stats.hpp"
#include "machine/guest_call/stats.hpp"

namespace {

using executor_test::captureLog;
using executor_test::countOf;

TEST(ExecutorStatsReport, FiveLinesWithEveryCounterInItsPlace) {
    psx::ExecutorStats stats;
    // Every counter gets its own value so that a swapped field shows.
    stats.calls = 1;
    stats.translatedBlocks = 2;
    stats.executedBlocks = 3;
    stats.executedInstructions = 4;
    stats.hostDispatches = 5;
    stats.cacheHits = 6;
    stats.cacheMisses = 7;
    // The total is printed as stored and not summed from the sources, which would add up to 10 +
    // 11 + ... + 16 = 91.
    stats.invalidations = 8;
    // The seven sources get 10 to 16 by index, so the expected line also pins the order of the
    // sources in the array: index 0 is cpu and index 6 is native.
    for (std::size_t i = 0; i < stats.invalidationsBySource.size(); ++i) stats.invalidationsBySource[i] = 10 + i;
    stats.faults = 20;
    stats.recompilerCalls = 30;
    stats.wordsExamined = 31;
    stats.guardedCalls = 12;
    stats.blockScans = 33;
    stats.revokedBlocks = 34;
    stats.memoryCallbacks = 40;
    stats.deviceClockCommits = 41;
    stats.deviceClockCommitInstructions = 42;
    stats.budgetExits = 50;
    stats.budgetExitsInCodeImage = 51;
    stats.budgetExitsOutsideCodeImage = 52;
    stats.fallbackCalls = 60;
    stats.fallbackInstructions = 61;
    stats.refusedCalls = 62;
    // Both arrays share one order of reasons, from compilation failed to unsafe instruction fetch.
    // The report lists the fallbacks first and then the refusals under a refused_ prefix.
    stats.fallbacksByReason = {63, 64, 65, 66, 67};
    stats.refusalsByReason = {70, 71, 72, 73, 74};
    // A negative limit is printed as the plain number -1, not as a large unsigned value or a word.
    stats.maxBlocksPerExecution = -1;

    const std::vector<std::string> lines = stats.lines();
    // This has to stop the test on failure, because the checks below index into the lines.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0],
              "guest: calls=1 translated_blocks=2 executed_blocks=3 executed_instructions=4 host_dispatches=5 "
              "cache_hits=6 cache_misses=7 memory_callbacks=40 device_clock_commits=41 "
              "device_clock_commit_instructions=42 invalidations=8 faults=20");
    EXPECT_EQ(lines[1],
              "invalidations_by_source: cpu=10 mapped_store=11 dma=12 module_load=13 debugger=14 savestate=15 native=16");
    // walks = recompiler_calls - guarded_calls
    EXPECT_EQ(lines[2],
              "invalidation_work: recompiler_calls=30 words_examined=31 guarded_calls=12 walks=18 block_scans=33 "
              "revoked_blocks=34");
    EXPECT_EQ(lines[3], "budget_exit: exits=50 pc_in_code_image=51 pc_outside_code_image=52");
    EXPECT_EQ(lines[4],
              "fallback: max_blocks_per_execution=-1 calls=60 instructions=61 refused_calls=62 compilation_failed=63 "
              "self_modifying_code=64 unsupported_block=65 load_delay_hazard=66 unsafe_instruction_fetch=67 "
              "refused_compilation_failed=70 refused_self_modifying_code=71 refused_unsupported_block=72 "
              "refused_load_delay_hazard=73 refused_unsafe_instruction_fetch=74");
}

TEST(ExecutorStatsReport, LogPrefixesEveryLineWithTheReasonOnChannelGuest) {
    psx::ExecutorStats stats;
    const std::string log = captureLog("", [&] { stats.log("run-end", vantor::log::kWarn); });
    EXPECT_EQ(countOf(log, "[guest:warn] run-end: "), 5u) << log;
    // Counters that are still zero are printed too, so a run without events gives the same five
    // lines.
    EXPECT_NE(log.find("run-end: budget_exit: exits=0"), std::string::npos) << log;
}

TEST(GuestCallStatsReport, OneTurnCountsQuietlyAndTwoTurnsLogTheirLine) {
    psx::GuestCallStats stats;
    std::string log = captureLog("", [&] { stats.record(0x80010000, 0x80020008, 1, 900); });
    EXPECT_EQ(log, "");
    EXPECT_EQ(stats.completed, 1u);
    EXPECT_EQ(stats.resumed, 0u);
    // A call that finishes in its first turn does not count towards the depth, so deepest stays 0
    // and not 1.
    EXPECT_EQ(stats.deepest, 0u);

    // This is the second completed call and the first that needed a resume, hence "1 of 2" in the
    // line. The totals are updated before the line is written.
    log = captureLog("", [&] { stats.record(0x80010000, 0x80020008, 2, 1000000); });
    EXPECT_NE(log.find("[guest-call] guest call 0x80010000 to return address 0x80020008 outlived one host turn: 2 "
                       "turn(s), 1000000 guest cycles. Denominator so far: 1 of 2 completed guest call(s) needed a "
                       "resume; deepest 2 turn(s)"),
              std::string::npos)
        << log;
    EXPECT_EQ(stats.deepest, 2u);
    // Only calls that needed a resume add their cycles. The 900 of the first call are left out,
    // otherwise the sum would be 1000900.
    EXPECT_EQ(stats.resumedCycles, 1000000u);
}

TEST(GuestCallStatsReport, RunEndLineForEachShapeOfRun) {
    psx::GuestCallStats none;
    EXPECT_NE(captureLog("", [&] { none.reportRunEnd("product loop ended"); })
                  .find("run-end (product loop ended): NO resumable guest call completed, so this run measured nothing"),
              std::string::npos);

    psx::GuestCallStats quick;
    quick.completed = 4;
    EXPECT_NE(captureLog("", [&] { quick.reportRunEnd("r"); })
                  .find("run-end (r): 4 resumable guest call(s) completed, 0 needed a resume - every call returned "
                        "inside the one display field its host turn allows"),
              std::string::npos);

    psx::GuestCallStats mixed;
    captureLog("", [&] {
        // The calls of 3 and 2 turns are the resumed ones: 300 + 200 = 500 cycles, and 5 - 2 = 3
        // calls finished in one turn. The 3 comes before the 2, so deepest has to be a maximum and
        // not the latest value.
        for (std::uint32_t turns : {1u, 3u, 1u, 2u, 1u}) mixed.record(0x80010000, 0x80020000, turns, 100 * turns);
    });
    EXPECT_NE(captureLog("", [&] { mixed.reportRunEnd("r"); })
                  .find("run-end (r): 5 resumable guest call(s) completed, 2 needed a resume (deepest 3 host turn(s), "
                        "500 guest cycles over those calls); the other 3 finished inside one field"),
              std::string::npos);
}

}  // namespace
