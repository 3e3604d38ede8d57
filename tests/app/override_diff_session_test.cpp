// The override differential in a product session of the synthetic title: its add_prim gets a
// native, TANDREL_OVERRIDE_DIFF names it, and the tester compares sampled calls through the real
// dispatch and recompiler, with a report from arming on and a summary at teardown.

#include <gtest/gtest.h>

#include <filesystem>
#include <format>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "app/game.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support_title/synthetic_session.hpp"

namespace {

// A file that cannot be opened yields an empty string, so a missing report fails the searches made
// in it.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Takes the first unsigned number stored under the quoted name. An absent name answers UINT64_MAX,
// so a lost "mismatch" counter cannot pass for the expected 0.
std::uint64_t field(const std::string& text, const std::string& name) {
    std::smatch found;
    if (!std::regex_search(text, found, std::regex("\"" + name + "\": ([0-9]+)"))) return UINT64_MAX;
    return std::stoull(found[1]);
}

TEST(OverrideDiffSession, TheSyntheticTitlesNativeIsComparedAndReportedFromArmingToTeardown) {
    const std::string path = std::string(TANDREL_TEST_BINARY_DIR) + "/override_diff/session.json";
    // A report left by an earlier run would otherwise satisfy the check that arming writes one.
    std::filesystem::remove(path);
    // Both knobs are set before the session boots, as the boot log must already hold the arming
    // line. Declared before the rig, they also outlive it.
    knob_test::RuntimeKnob selectors("TANDREL_OVERRIDE_DIFF", "add_prim");
    knob_test::RuntimeKnob report("TANDREL_OVERRIDE_DIFF_REPORT", path);
    synthetic::SessionRig rig{100000};
    ASSERT_TRUE(rig.ready()) << rig.probed.reason;
    // Has to be set before boot(), whose log is expected to count add_prim as an armed selector.
    rig.catalog.titleRuntime.nativeAddPrim = true;

    bool booted = false;
    std::string log = machine_test::captureLog("", [&] { booted = rig.session->boot(); });
    ASSERT_TRUE(booted) << log;
    EXPECT_NE(log.find("[override-diff] ARMED for 1 selector(s) [add_prim]: sampling the first 16 call(s) of each "
                       "override and every 64th after; report " +
                       path),
              std::string::npos)
        << log;
    EXPECT_NE(readFile(path).find("\"complete\": false"), std::string::npos) << "a report exists from arming on";

    psx::Game& game = *rig.session->game();
    log = machine_test::captureLog("override-diff-calls", [&] {
        for (int i = 0; i < 120; ++i) rig.session->step();
    });
    const std::uint32_t frames = game.core.read32(synthetic::kResults + synthetic::kFrames);
    EXPECT_GE(frames, 60u) << "the title ran on with its native compared";
    // Each sampled call logs one line, so counting lines gives a tally independent of the report's
    // own counters, which are checked against it after teardown.
    const std::size_t compared = machine_test::countOf(log, "[override-diff-calls] add_prim @0x80010050 call ");
    const std::size_t matched = machine_test::countOf(log, ": match — ");
    // More than 16 means that the run also reached the sparse sampling, not just the opening
    // calls.
    EXPECT_GT(compared, 16u) << "the first 16 calls and every 64th after";
    EXPECT_EQ(machine_test::countOf(log, ": mismatch — "), 0u) << log;

    // Destroying the session is what completes the report and logs the summary, so guest memory
    // has to be read before this point.
    log = machine_test::captureLog("", [&] { rig.session.reset(); });
    const std::string final = readFile(path);
    EXPECT_NE(final.find("\"complete\": true"), std::string::npos) << final;
    EXPECT_NE(final.find("  \"failures\": []\n"), std::string::npos) << final;
    const std::uint64_t calls = field(final, "calls_seen");
    EXPECT_EQ(field(final, "sampled"), compared);
    EXPECT_EQ(field(final, "match"), matched);
    EXPECT_EQ(field(final, "mismatch"), 0u);
    // Integer division counts the multiples of 64 reached. For example, 200 calls give 16 + 3 = 19
    // samples: the first 16, then calls 64, 128 and 192.
    EXPECT_EQ(compared, 16 + calls / 64) << "the first 16, then every 64th";
    // With no mismatch, the sampled calls that did not match are the incomparable ones, hence
    // compared - matched.
    EXPECT_NE(log.find(std::format("[override-diff] summary add_prim @0x80010050: {} call(s) seen, {} sampled: {} match, "
                                   "0 mismatch, {} incomparable",
                                   calls, compared, matched, compared - matched)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[override-diff] summary: 1 selector(s), 1 override key(s) called, 0 failure(s); report " + path),
              std::string::npos)
        << log;
}

}  // namespace
