// The tester's configuration, its arming from the settings, and which calls of a key it samples.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "override_diff_machine.hpp"
#include "tests/config/knob_test_support.hpp"

namespace {

using namespace override_diff_test;
using Config = OverrideDifferential::Config;

// Checks how a tester is configured, which calls it then samples, and how the settings arm it.
// Config::parse turns the selector text and counts into a configuration that carries an error
// string instead of failing, so the parsing test can check the error beside the selectors that
// were read. The sampling tests pass such a configuration to a DiffMachine and count compared
// calls, while the arming test goes through runtime knobs and judges by the log and the report
// file. This prefix is both part of the expected errors and the sign that a row was refused for
// its counts.
constexpr const char* kCountsError = "sampling counts must be non-negative 32-bit values; got ";

// When several things are wrong, one error is reported, in a fixed order: counts first, then
// selectors, then a sampling plan that selects nothing. So "0x" with first=-5 names the counts,
// but with first=0 and every=0 it names the selector.
TEST(OverrideDiffConfig, SelectorsAndCountsParseOrNameTheirFault) {
    // The hex rows show that the value decides, not the number of digits: 0x00000000F has nine
    // digits and is accepted as 0xF, while 0x123456789 does not fit in 32 bits. Commas and blanks
    // both separate selectors, and empty items are dropped.
    const struct {
        const char* selectors;
        std::int64_t first, every, deadStack;
        const char* report;
        std::vector<std::string> texts;
        std::vector<std::uint32_t> addresses;  // 0: a name selector
        std::string error;
    } rows[] = {
        {" draw,,0X8001ABCD\t", 16, 64, 8192, "r.json", {"draw", "0X8001ABCD"}, {0, 0x8001ABCD}, ""},
        {"0x00000000F", 16, 64, 8192, "r.json", {"0x00000000F"}, {0xF}, ""},
        {"0x", 16, 64, 8192, "r.json", {"0x"}, {0}, "selector '0x' starts with 0x but is not a 32-bit hex address"},
        {"0x123456789", 16, 64, 8192, "r.json", {"0x123456789"}, {0},
         "selector '0x123456789' starts with 0x but is not a 32-bit hex address"},
        {"0x8001zz00", 16, 64, 8192, "r.json", {"0x8001zz00"}, {0},
         "selector '0x8001zz00' starts with 0x but is not a 32-bit hex address"},
        {"", 0, 0, 8192, "r.json", {}, {},
         "first=0 and every=0 samples nothing, so every requested override would report zero samples"},
        {"a", 16, -1, 8192, "r.json", {"a"}, {0}, std::string(kCountsError) + "first=16 every=-1 dead-stack=8192"},
        {"a", 4294967295, 4294967296, 0, "r.json", {"a"}, {0},
         std::string(kCountsError) + "first=4294967295 every=4294967296 dead-stack=0"},
        {"0x", 0, 0, 8192, "r.json", {"0x"}, {0}, "selector '0x' starts with 0x but is not a 32-bit hex address"},
        {"0x", -5, 0, 8192, "r.json", {"0x"}, {0}, std::string(kCountsError) + "first=-5 every=0 dead-stack=8192"},
        {"a", 16, 64, 8192, "", {"a"}, {0}, "the report path is empty"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.selectors);
        const Config config = Config::parse(row.selectors, row.first, row.every, row.deadStack, row.report);
        ASSERT_EQ(config.selectors.size(), row.texts.size());
        for (std::size_t i = 0; i < row.texts.size(); ++i) {
            EXPECT_EQ(config.selectors[i].text, row.texts[i]);
            // Since 0 marks a name in the table, a selector for address 0 cannot be written as a
            // row here.
            EXPECT_EQ(config.selectors[i].isAddress, row.addresses[i] != 0);
            EXPECT_EQ(config.selectors[i].address, row.addresses[i]);
        }
        EXPECT_EQ(config.error.value_or(""), row.error);
        // The counts are refused as a group. In the row with first=4294967295, that value is valid
        // by itself, yet first stays at 16 because every is one past the 32-bit limit.
        if (config.error && config.error->starts_with(kCountsError)) {
            EXPECT_EQ(config.first, 16u) << "the defaults are kept";
            EXPECT_EQ(config.every, 64u);
            EXPECT_EQ(config.deadStack, 8192u);
        }
    }
    // The largest value that fits, 2^32 - 1, has to be accepted for all three counts.
    const Config widest = Config::parse("a", 4294967295, 4294967295, 4294967295, "r.json");
    EXPECT_FALSE(widest.error.has_value());
    EXPECT_EQ(widest.first, 0xFFFFFFFFu);
}

// Which calls of a key are compared: the native's run under a journal is the compared one.
std::vector<std::uint64_t> sampledCalls(std::int64_t first, std::int64_t every, int calls) {
    DiffMachine m;
    m.loadRoutine("jr $ra\nnop\n");
    std::vector<std::uint64_t> sampled;
    // Declared outside the loop and captured by reference, so the native can record which call it
    // is in.
    std::uint64_t call = 0;
    m.arm([&](psx::Core& core) {
              if (core.journal != nullptr) sampled.push_back(call);
          },
          Config::parse("routine", first, every, 8192, reportPath("sampling")));
    machine_test::captureLog("", [&] {
        for (call = 1; call <= static_cast<std::uint64_t>(calls); ++call) m.call();
    });
    return sampled;
}

// The periodic samples are multiples of every counted from the first call, not from the end of the
// opening run: after 16 comes 64, not 80. A zero switches off its own half of the rule and leaves
// the other working.
TEST(OverrideDiffSampling, TheFirstCallsAndThenEveryKthAreCompared) {
    std::vector<std::uint64_t> defaults;
    for (std::uint64_t i = 1; i <= 16; ++i) defaults.push_back(i);
    defaults.insert(defaults.end(), {64, 128, 192});
    EXPECT_EQ(sampledCalls(16, 64, 200), defaults);
    EXPECT_EQ(sampledCalls(0, 64, 200), (std::vector<std::uint64_t>{64, 128, 192}));
    EXPECT_EQ(sampledCalls(3, 0, 200), (std::vector<std::uint64_t>{1, 2, 3}));
}

// Two of the three selectors fit the same override, one by address and one by name. Each is
// credited with both calls, yet the key's own counter stays at 2 and does not become 4.
TEST(OverrideDiffSampling, SelectorsMatchByAddressOrExactNameAndKeysCountOncePerCall) {
    DiffMachine m;
    m.loadRoutine("jr $ra\nnop\n");
    OverrideDifferential& tester =
        m.arm([](psx::Core&) {}, Config::parse("Routine,0x80011000,routine", 16, 64, 8192, reportPath("selectors")));
    machine_test::captureLog("", [&] {
        m.call();
        m.call();
    });
    ASSERT_EQ(tester.keys().size(), 1u);
    EXPECT_EQ(tester.keys()[0].calls, 2u);
    EXPECT_EQ(tester.sampledFor(tester.config().selectors[0]), 0u) << "names match case-sensitively";
    EXPECT_EQ(tester.sampledFor(tester.config().selectors[1]), 2u);
    EXPECT_EQ(tester.sampledFor(tester.config().selectors[2]), 2u);
}

TEST(OverrideDiffSampling, TwoImagesWithAnOverrideAtOneAddressAreTwoKeys) {
    DiffMachine m;
    m.loadRoutine("jr $ra\nnop\n");
    OverrideDifferential& tester = m.arm([](psx::Core&) {}, Config::parse("0x80011000", 16, 64, 8192, reportPath("images")));
    psx::hle::OverrideKey first{m.program, kRoutine};
    psx::hle::OverrideKey second{{m.program.number + 1, m.program.generation}, kRoutine};
    // Looking up an unknown key creates its entry, and a known one returns the entry already
    // there. The image is part of the key, so the same address and name in another image get
    // separate counters.
    OverrideDifferential::KeyStats& a = tester.keyStats(first, "routine");
    OverrideDifferential::KeyStats& b = tester.keyStats(second, "routine");
    EXPECT_NE(&a, &b);
    EXPECT_EQ(&tester.keyStats(first, "routine"), &tester.keys()[0]);
    EXPECT_EQ(tester.keys().size(), 2u);
}

// An empty selector list with usable counts is the normal switched-off case and must log nothing.
// Counts that sample nothing are refused even when no override was requested.
TEST(OverrideDiffArming, TheSettingsArmATesterOrRefuseWithOneLine) {
    const struct {
        const char* selectors;
        const char* first;
        const char* every;
        std::string expected;  // a line of the log; empty: none at all
        bool armed;
    } rows[] = {
        {"", "16", "64", "", false},
        {"", "0", "0",
         "[override-diff:error] REFUSED, not armed: first=0 and every=0 samples nothing, so every requested override "
         "would report zero samples",
         false},
        {"routine", "16", "-1",
         "REFUSED, not armed: sampling counts must be non-negative 32-bit values; got first=16 every=-1 "
         "dead-stack=8192",
         false},
        {"routine 0x8001", "2", "0",
         "ARMED for 2 selector(s) [routine, 0x8001]: sampling the first 2 call(s) of each override and every 0th after; "
         "report ",
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.selectors);
        const std::string path = reportPath("arming");
        // The rows share one path, so a report left by an earlier row or run would make the
        // existence check below pass or fail wrongly.
        std::filesystem::remove(path);
        // The knobs have to be in place before arming, which takes its selectors, counts and
        // report path from them.
        knob_test::RuntimeKnob selectors("TANDREL_OVERRIDE_DIFF", row.selectors);
        knob_test::RuntimeKnob first("TANDREL_OVERRIDE_DIFF_FIRST", row.first);
        knob_test::RuntimeKnob every("TANDREL_OVERRIDE_DIFF_EVERY", row.every);
        knob_test::RuntimeKnob report("TANDREL_OVERRIDE_DIFF_REPORT", path);
        DiffMachine m;
        const std::string log = machine_test::captureLog("", [&] { psx::debug::armOverrideDifferential(m.core); });
        // The empty case needs its own comparison, because searching for an empty string succeeds
        // in whatever was logged.
        if (row.expected.empty())
            EXPECT_EQ(log, "");
        else
            EXPECT_NE(log.find(row.expected), std::string::npos) << log;
        EXPECT_EQ(std::filesystem::exists(path), row.armed) << "a report exists from arming on, and only then";
        // Detaches the tester before the machine and the knobs leave scope, under capture so that
        // anything it logs stays out of the test output.
        machine_test::captureLog("", [&] { m.registry.setDifferentialTester(nullptr); });
    }
}

}  // namespace
