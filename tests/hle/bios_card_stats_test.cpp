// The card-call accounting: counts by vector and number, the per-call debug line and the summary.

#include <gtest/gtest.h>

#include <string>

#include "hle/bios_card_stats.hpp"
#include "tests/machine/log_capture.hpp"

namespace {

using machine_test::captureLog;

// Feeds a call counter by hand and reads back the text it logs. Each record call takes a flag that
// picks the B0 vector over A0, the call number and whether the call was handled; it logs a line at
// once on the "card" channel and adds to the totals that summary prints later.
TEST(BiosCardStats, TheSummaryListsCallsAndUnhandledCallsByVectorAndNumber) {
    psx::hle::BiosCardStats stats;
    const std::string calls = captureLog("card", [&] {
        stats.record(false, 0xAB, true);
        stats.record(true, 0x11, false);
        stats.record(false, 0xAB, true);
        stats.record(true, 0x100, false);  // beyond the numbers: not counted, not logged
    });
    EXPECT_NE(calls.find("[card] A0:0xAB handled\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("[card] B0:0x11 NOT HANDLED — the guest is being told this call was not taken\n"),
              std::string::npos)
        << calls;
    // Four records give three lines, since number 0x100 leaves no trace at all.
    EXPECT_EQ(machine_test::countOf(calls, "[card]"), 3u);

    const std::string summary = captureLog("", [&] { stats.summary("at shutdown"); });
    // A0:0xAB was recorded twice and B0:0x11 once, so 3 calls; the unhandled one shows up in both
    // lists.
    EXPECT_NE(summary.find("[card] BIOS card syscalls (at shutdown): 3 call(s), 1 unhandled. called: A0:0xAB=2, "
                           "B0:0x11=1. unhandled: B0:0x11=1\n"),
              std::string::npos)
        << summary;
}

// An empty list must print the word "none", not end after its colon.
TEST(BiosCardStats, AMachineThatPassedNothingReportsNone) {
    const std::string summary = captureLog("", [&] { psx::hle::BiosCardStats{}.summary("at shutdown"); });
    EXPECT_NE(summary.find("BIOS card syscalls (at shutdown): 0 call(s), 0 unhandled. called: none. unhandled: none\n"),
              std::string::npos)
        << summary;
}

}  // namespace
