// The watchdog's reports and exit codes, seen from outside: each scenario runs in the guard probe,
// a process of its own, with the log sent to a file so that standard error holds the report alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "guard_probe_run.hpp"

namespace {

using guard_probe::Outcome;
using guard_probe::Probe;
using guard_probe::read_file;

constexpr char kStuck[] = "\n[watchdog] STUCK: no frame presented within the timeout — backtrace:\n";
constexpr char kBeforeReady[] =
    "[watchdog] (tripped before the main presenter became ready — likely cold GPU initialization, not a hang; "
    "re-run, or raise TANDREL_WATCHDOG_BOOT)\n";
constexpr char kGuest[] = "[watchdog] guest pc=80010ABC ra=80012345 sp=801FFF00\n";
constexpr char kFault[] = "\n[watchdog] FAULT: backtrace:\n";
constexpr char kInterrupt[] = "\n[watchdog] INTERRUPT (SIGINT/SIGTERM) — where it was stuck:\n";

// The fixed-size header of each report, as the probe writes them.
static_assert(sizeof kStuck - 1 == 72 && sizeof kBeforeReady - 1 == 147 && sizeof kGuest - 1 == 53);
static_assert(sizeof kFault - 1 == 30 && sizeof kInterrupt - 1 == 63);

class WatchdogTest : public testing::Test {
protected:
    Outcome run(std::vector<std::string> arguments, std::string watchdog = "1", std::string boot = "1") {
        return probe_.run(std::move(arguments), {{"TANDREL_WATCHDOG", watchdog},
                                                 {"TANDREL_WATCHDOG_BOOT", boot},
                                                 {"TANDREL_LOG_FILE", log_path()}});
    }
    std::string log_path() const { return (probe_.dir() / "log.txt").string(); }
    std::string log() const { return read_file(log_path()); }

    Probe probe_;
};

// The offsets of the raw back-trace lines that follow `header`; a failure when anything else is
// there.
std::vector<std::uint64_t> raw_frames(const std::string& err, const std::string& header) {
    std::vector<std::uint64_t> offsets;
    if (!err.starts_with(header)) {
        ADD_FAILURE() << "report begins otherwise:\n" << err;
        return offsets;
    }
    static const std::regex kFrame("\\[watchdog\\]   exe\\+0x([0-9A-F]{16})\n");
    const std::string rest = err.substr(header.size());
    for (std::size_t at = 0; at < rest.size(); at += 36) {
        std::smatch match;
        const std::string line = rest.substr(at, 36);
        if (!std::regex_match(line, match, kFrame)) {
            ADD_FAILURE() << "not a frame line: " << line;
            return offsets;
        }
        offsets.push_back(std::stoull(match[1].str(), nullptr, 16));
    }
    return offsets;
}

// The probe prints "<name>=<hex offset in the executable>" of the function that meets the guard.
std::uint64_t site(const std::string& out, const std::string& name) {
    const std::size_t at = out.find(name + "=");
    if (at == std::string::npos) {
        ADD_FAILURE() << name << " not printed";
        return 0;
    }
    return std::stoull(out.substr(at + name.size() + 1), nullptr, 16);
}

// A frame must return into that function: executable-relative offsets are right.
void expect_frame_in(const std::vector<std::uint64_t>& frames, std::uint64_t function) {
    bool found = false;
    for (std::uint64_t offset : frames) found = found || (offset > function && offset < function + 256);
    EXPECT_TRUE(found) << "no frame inside the function at exe+0x" << std::hex << function;
}

TEST_F(WatchdogTest, StuckBeforeThePresenterIsReadyNamesTheGraceAndTheGuestButNoHostFrame) {
    const Outcome outcome = run({"stuck"});
    EXPECT_EQ(outcome.exitCode, 134);
    EXPECT_EQ(outcome.err, std::string(kStuck) + kBeforeReady + kGuest);
    EXPECT_THAT(log(), testing::HasSubstr(
                           "[watchdog] armed: 1s frame-progress timeout (1s grace until the main presenter is ready)\n"));
}

TEST_F(WatchdogTest, StuckAfterThePresenterIsReadyHasNoGraceLine) {
    const Outcome outcome = run({"stuck-ready"});
    EXPECT_EQ(outcome.exitCode, 134);
    EXPECT_EQ(outcome.err, std::string(kStuck) + kGuest);
}

TEST_F(WatchdogTest, ArmingAgainForgetsTheFirstPictureAndReusesTheThread) {
    const Outcome outcome = run({"rearm"});
    EXPECT_EQ(outcome.exitCode, 134);
    EXPECT_EQ(outcome.err, std::string(kStuck) + kBeforeReady + kGuest);
}

// Each is held 2.4 s under a 1 s timeout and must end normally.
TEST_F(WatchdogTest, HeartbeatsAndDisarmingKeepTheTimerFromTripping) {
    for (const char* mode : {"heartbeat", "disarmed"}) {
        const Outcome outcome = run({mode});
        EXPECT_EQ(outcome.exitCode, 0) << mode;
        EXPECT_EQ(outcome.err, "") << mode;
    }
}

// Paused for 2.4 s without tripping; after resume the timeout applies again, with no grace line.
TEST_F(WatchdogTest, APauseSuspendsTheTimerUntilResume) {
    const Outcome outcome = run({"paused-then-stuck"});
    EXPECT_EQ(outcome.exitCode, 134);
    EXPECT_EQ(outcome.err, std::string(kStuck) + kGuest);
}

// The port forwards each call to the watchdog: heartbeats keep it quiet, and a pause holds it
// until resume, after which the frame timeout (not the boot grace) applies.
TEST_F(WatchdogTest, TheGuardPortForwardsHeartbeatsAndPauses) {
    const Outcome kept = run({"port-heartbeat"});
    EXPECT_EQ(kept.exitCode, 0);
    EXPECT_EQ(kept.err, "");
    const Outcome paused = run({"port-paused-then-stuck"});
    EXPECT_EQ(paused.out, "resumed\n") << "tripped while paused";
    EXPECT_EQ(paused.exitCode, 134);
    EXPECT_EQ(paused.err, std::string(kStuck) + kGuest);
}

// The first-run setup on the selector's path, where the watchdog is armed before it: a player who
// takes longer over the file dialog than the grace gets the setup's own result (closed), not a
// report of a stuck program.
TEST_F(WatchdogTest, TheFirstRunSetupHoldsTheTimerWhileThePlayerChooses) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
        GTEST_SKIP() << "no display server: the setup screen needs DISPLAY (tools/test starts Xvfb)";
    const Outcome outcome = probe_.run({"setup"}, {{"TANDREL_WATCHDOG", "1"},
                                                   {"TANDREL_WATCHDOG_BOOT", "1"},
                                                   {"TANDREL_ASSET_DIR", TANDREL_SOURCE_DIR},
                                                   {"TANDREL_LOG_FILE", log_path()}});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err << log();
    EXPECT_EQ(outcome.out, "setup=1\n") << log();
    EXPECT_THAT(outcome.err, testing::Not(testing::HasSubstr("[watchdog]")));  // the display's own lines aside
}

// A zero boot grace waits without limit for the first picture.
TEST_F(WatchdogTest, ZeroBootGraceNeverTripsBeforeThePresenterIsReady) {
    const Outcome outcome = run({"heartbeat"}, "1", "0");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_THAT(log(), testing::HasSubstr("armed: 1s frame-progress timeout (0s grace until the main presenter is ready)"));
}

TEST_F(WatchdogTest, DefaultGraceIsTheTimeoutButAtLeast45Seconds) {
    struct Case {
        const char* timeout;
        const char* line;
    };
    for (const Case& c : {Case{"3", "armed: 3s frame-progress timeout (45s grace"},
                          Case{"60", "armed: 60s frame-progress timeout (60s grace"}}) {
        const Outcome outcome = run({"disarmed"}, c.timeout, "-1");
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_THAT(log(), testing::HasSubstr(c.line)) << c.timeout;
    }
}

TEST_F(WatchdogTest, AbortGivesTheFaultReportWithHostFramesAndNoGuestLine) {
    const Outcome outcome = run({"abort"});
    EXPECT_EQ(outcome.exitCode, 139);
    expect_frame_in(raw_frames(outcome.err, std::string(kFault) + "[watchdog] abort\n"), site(outcome.out, "fault_site"));
}

// A crash reports its signal number where a Windows build reports its exception code.
TEST_F(WatchdogTest, CrashSignalsGiveTheFaultReportWithTheirNumber) {
    struct Case {
        std::vector<std::string> arguments;
        const char* code;
    };
    const Case cases[] = {
        {{"segv"}, "0000000B"},  // a real invalid store, not a raised signal
        {{"raise", std::to_string(SIGBUS)}, "00000007"},
        {{"raise", std::to_string(SIGILL)}, "00000004"},
        {{"raise", std::to_string(SIGFPE)}, "00000008"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.exitCode, 139) << c.arguments[0];
        const std::string header = std::string(kFault) + "[watchdog] exception = 0x" + c.code + "\n";
        expect_frame_in(raw_frames(outcome.err, header), site(outcome.out, "fault_site"));
    }
}

// The report is written from a stack of its own: the overflowed one has no room left for it.
TEST_F(WatchdogTest, AStackOverflowGivesTheFaultReport) {
    const Outcome outcome = run({"overflow"});
    EXPECT_EQ(outcome.exitCode, 139);
    const std::string header = std::string(kFault) + "[watchdog] exception = 0x0000000B\n";
    expect_frame_in(raw_frames(outcome.err, header), site(outcome.out, "overflow_site"));
}

// The handlers are installed when the timer is off, too.
TEST_F(WatchdogTest, WithTheTimerOffACrashStillGivesTheFaultReport) {
    for (const char* off : {"0", "-2"}) {
        const Outcome outcome = run({"abort"}, off);
        EXPECT_EQ(outcome.exitCode, 139) << off;
        EXPECT_TRUE(outcome.err.starts_with(std::string(kFault) + "[watchdog] abort\n")) << outcome.err;
        EXPECT_THAT(log(), testing::Not(testing::HasSubstr("armed:"))) << off;
    }
}

// A fuzz target's crash must reach the fuzzer, which keeps the input that caused it.
TEST_F(WatchdogTest, UnderAFuzzerACrashReachesTheFuzzersOwnHandler) {
    for (const char* crash : {"abort", "segv"}) {
        const Outcome outcome = run({"under-fuzzer", crash});
        EXPECT_EQ(outcome.exitCode, 77) << crash;
        EXPECT_EQ(outcome.err, "[fuzzer] input kept\n") << crash;
    }
}

TEST_F(WatchdogTest, InterruptAndTerminationGiveTheInterruptReportWithGuestAndHostFrames) {
    for (int signal : {SIGINT, SIGTERM}) {
        const Outcome outcome = run({"interrupt", std::to_string(signal)});
        EXPECT_EQ(outcome.exitCode, 130) << signal;
        expect_frame_in(raw_frames(outcome.err, std::string(kInterrupt) + kGuest), site(outcome.out, "interrupt_site"));
    }
}

TEST_F(WatchdogTest, AClearedGuestContextLeavesNoGuestLine) {
    const Outcome outcome = run({"interrupt-cleared"});
    EXPECT_EQ(outcome.exitCode, 130);
    expect_frame_in(raw_frames(outcome.err, kInterrupt), site(outcome.out, "interrupt_site"));
}

TEST_F(WatchdogTest, SpinReportLogsTheSpinAndTheHostBacktraceAndExits137) {
    const Outcome outcome = run({"spin"});
    EXPECT_EQ(outcome.exitCode, 137);
    EXPECT_EQ(outcome.err, "");
    const std::string text = log();
    EXPECT_THAT(text, testing::HasSubstr(
                          "[spin:error] FATAL: guest burned instruction time without yielding to the host — likely "
                          "polling an unmodeled device/status; anchor pc=0x80031000, last pc=0x80031010, ~384000000 "
                          "instructions\n"));
    EXPECT_THAT(text, testing::ContainsRegex("\\[spin:error\\] host backtrace: [0-9]+ frame\\(s\\) captured \\| \\[0\\] "
                                             "guard_probe\\+0x[0-9a-f]+ \\| \\[1\\] "));
}

}  // namespace
