/*
 * Tests the record that splits a thread's work in each logic frame into phases and reports it at
 * the end of a run. A fake clock reads a number that the test advances by hand, so the expected
 * log lines are exact; the last test meters real thread CPU time instead. Scenarios drive the
 * record between beginLogicFrame and endLogicFrame while the log is captured, then compare the
 * lines of one channel. The first beginLogicFrame is what notices that the perf channel is on, so
 * a scenario has to begin a frame before it can expect phase or present lines.
 */
#include "machine/perf/perf_phases.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "log_capture.hpp"
#include "perf_log_lines.hpp"
#include "platform/thread_time.hpp"

namespace {

using psx::ThreadCounter;
using testing::ElementsAre;
using testing::IsEmpty;

// The work a test hands the product thread, and what the record did with its counter.
struct FakeWork {
    // The reading of the fake clock, moved forward by spend() alone, so a frame's figures depend
    // on nothing but the amounts in the test.
    std::int64_t now = 0;
    // Decides the unit in the output: kCpuTime gives cpu-ns and cpu-ms, while the tests that set 0
    // get insn and Minsn.
    std::uint8_t kind = ThreadCounter::kCpuTime;
    std::uint64_t uncounted = 0;
    // Set by start() and left alone by clear(), so a test can tell afterwards whether the clock
    // ever ran.
    bool active = false;
    bool closed = false;
};

// A work clock that reads `FakeWork::now`, with the real clock's start and clear rules.
class FakeClock {
public:
    // Holds a pointer, so the clock handed to the record still reads and marks the FakeWork that
    // the test itself looks at.
    struct Counter {
        FakeWork* work;
        std::uint8_t kind() const { return work->kind; }
        bool active() const { return work->active; }
        void close() { work->closed = true; }
    };

    explicit FakeClock(FakeWork& work) : counter_{&work} {}

    // A second start without a clear in between keeps the first reading, so the elapsed count goes
    // on instead of falling back to zero.
    void start() {
        if (started_) return;
        started_ = true;
        counter_.work->active = true;
        startReading_ = counter_.work->now;
    }
    void clear() { started_ = false; }
    // Counts from the reading taken at start: started at 1000 and read at 1005, it gives 5. A
    // clock that is not running gives 0, whatever `now` holds.
    std::int64_t elapsed() const { return started_ ? counter_.work->now - startReading_ : 0; }
    std::uint64_t uncounted() const { return counter_.work->uncounted; }
    Counter& counter() { return counter_; }
    const Counter& counter() const { return counter_; }

private:
    Counter counter_;
    bool started_ = false;
    std::int64_t startReading_ = 0;
};

using Phases = psx::host::BasicPerfPhases<FakeClock>;

// The phase codes as the record takes them. They are plain numbers to it, so tests can also pass
// codes that have no name here, such as 7.
enum Code : std::uint8_t { kPadFence = 0, kAudio = 1, kPresent = 2, kGameLogic = 3, kReplay = 4 };

class PerfPhasesTest : public testing::Test {
protected:
    // Declared before the record so that it is destroyed after it: the record may still close the
    // counter through this object in its destructor.
    FakeWork work;
    // The record is large (sixteen histograms): keep it off the stack.
    std::unique_ptr<Phases> phases = std::make_unique<Phases>(FakeClock(work));

    void spend(std::int64_t amount) { work.now += amount; }

    // The lines a block writes on one channel, with the given debug channels on.
    template <class F>
    std::vector<std::string> linesOf(std::string_view channels, std::string_view channel, F&& body) {
        // The channels to switch on and the channel to read are separate arguments, because a test
        // may expect silence on a channel that is on, or on one that is off.
        return machine_test::linesOn(machine_test::captureLog(channels, body), channel);
    }
    std::vector<std::string> reportOn(std::string_view channel) {
        // Called after the metered run, in a capture of its own, so frame lines cannot mix with
        // the report.
        return linesOf("perf", channel, [&] { phases->report(); });
    }
};

// Entering a phase suspends the one around it and leaving resumes it. So game-logic gets 100 + 30
// = 130 without the 20 of the nested present, and other gets 7 + 3 + 4 = 14. The total of 181 is
// the sum of the phases and leaves out the 1000 and 500 spent outside the frames.
TEST_F(PerfPhasesTest, WorkIsChargedToTheOpenPhase) {
    const auto lines = linesOf("perf,perfframe", "perfframe", [&] {
        spend(1000);  // before the frame: nobody's
        phases->beginLogicFrame();
        spend(5);  // pre
        phases->switchToOther();
        spend(7);  // other
        phases->enter(kGameLogic);
        spend(100);
        phases->enter(kPresent);
        spend(20);
        phases->leave(kPresent);
        spend(30);  // game-logic again
        phases->leave(kGameLogic);
        spend(3);  // other
        {
            // The phase ends at the closing brace, so the 9 goes to replay and the phases that
            // follow are again opened from other.
            Phases::ScopedPhase replay(*phases, kReplay);
            spend(9);
        }
        phases->enter(kPadFence);
        spend(1);
        phases->leave(kPadFence);
        phases->enter(kAudio);
        spend(2);
        phases->leave(kAudio);
        phases->enter(7);  // codes from 5 up open the other phase
        spend(4);
        phases->leave(7);
        phases->endLogicFrame();

        spend(500);  // between frames
        phases->beginLogicFrame();
        spend(50);  // no switch: all of it is pre
        phases->endLogicFrame();
    });
    EXPECT_THAT(
        lines,
        ElementsAre("frame 1 cpu-ns: pre=5 padfence=1 audio=2 game-logic=130 present=20 replay=9 other=14 total=181",
                    "frame 2 cpu-ns: pre=50 padfence=0 audio=0 game-logic=0 present=0 replay=0 other=0 total=50"));
}

TEST_F(PerfPhasesTest, FrameLinesNameInstructionsWhenTheClockIsNotOnCpuTime) {
    work.kind = 0;
    const auto lines = linesOf("perf,perfframe", "perfframe", [&] {
        phases->beginLogicFrame();
        spend(8);
        phases->endLogicFrame();
    });
    EXPECT_THAT(lines,
                ElementsAre("frame 1 insn: pre=8 padfence=0 audio=0 game-logic=0 present=0 replay=0 other=0 total=8"));
}

// Off, nothing is metered and nothing is checked: not even unbalanced phases abort.
TEST_F(PerfPhasesTest, NothingIsMeteredWhilePerfIsOff) {
    // The perfframe channel alone does not start metering; it only prints what the perf channel
    // has caused to be metered.
    const auto frameLines = linesOf("perfframe", "perfframe", [&] {
        for (int frame = 0; frame < 3; ++frame) {
            phases->beginLogicFrame();
            // Six open phases are more than the four allowed, and the leave below names a phase
            // that is not the innermost. With metering on, either would abort.
            for (int i = 0; i < 6; ++i) phases->enter(kGameLogic);
            spend(10);
            phases->leave(kPresent);
            phases->endLogicFrame();
            phases->recordPresentGpu(1, 1, 1, 1, 1, 1, 1, 1);
        }
    });
    EXPECT_THAT(frameLines, IsEmpty());
    EXPECT_FALSE(phases->enabled());
    EXPECT_THAT(linesOf("", "perf", [&] { phases->report(); }), IsEmpty());
    // The report depends on the perf channel at the time it is written, not on whether anything
    // was metered, so it still has its header lines with zero counts.
    const auto report = reportOn("perf");
    ASSERT_FALSE(report.empty());
    EXPECT_THAT(report.front(), testing::StartsWith("cpu run-end: 0 logic frames metered in "));
    EXPECT_THAT(report, testing::Contains("gpu run-end: 0 record presents metered"));
    EXPECT_FALSE(work.active);  // the clock was never started
}

TEST_F(PerfPhasesTest, NothingIsMeteredBeforeTheFirstLogicFrame) {
    const auto lines = linesOf("perf,perfframe", "perfframe", [&] {
        // The perf channel is already on here, but no frame has begun to notice it. If these calls
        // were counted, the fifth enter would abort, and recordPresentGpu would add a line of its
        // own.
        for (int i = 0; i < 6; ++i) phases->enter(kGameLogic);
        phases->leave(kAudio);
        phases->switchToOther();
        phases->endLogicFrame();
        phases->recordPresentGpu(1, 1, 1, 1, 1, 1, 1, 1);
        phases->beginLogicFrame();  // the open phases above were never opened
        spend(4);
        phases->endLogicFrame();
    });
    EXPECT_THAT(
        lines, ElementsAre("frame 1 cpu-ns: pre=4 padfence=0 audio=0 game-logic=0 present=0 replay=0 other=0 total=4"));
}

// The channel is asked at the first logic frame and then once every 30.
TEST_F(PerfPhasesTest, PerfIsNoticedWithinThirtyLogicFrames) {
    // The channel is asked at frames 1, 31 and 61. Frames 1 to 30 are metered although perf goes
    // off after the first, frames 31 to 60 are not, and frame 61 is. That makes 31 lines, and the
    // last is numbered 31, not 61, because the number counts metered frames.
    const auto runFrames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            phases->beginLogicFrame();
            spend(1);
            phases->endLogicFrame();
        }
    };
    const auto lines = linesOf("perf,perfframe", "perfframe", [&] {
        runFrames(1);
        vantor::log::set_channels("perfframe");
        runFrames(29);  // still on until the channel is asked again
        runFrames(1);   // the 31st logic frame sees it off
        vantor::log::set_channels("perf,perfframe");
        runFrames(29);
        runFrames(1);  // the 61st sees it on again
    });
    ASSERT_EQ(lines.size(), 31u);
    EXPECT_THAT(lines.back(), testing::StartsWith("frame 31 "));
}

TEST_F(PerfPhasesTest, PerfWithoutPerfframeMetersSilently) {
    const auto lines = linesOf("perf", "perfframe", [&] {
        phases->beginLogicFrame();
        // This is 2^21 - 1 nanoseconds, or 2.097 ms. The frame writes no line of its own but still
        // reaches the histograms of the final report.
        spend(2'097'151);
        phases->endLogicFrame();
    });
    EXPECT_THAT(lines, IsEmpty());
    EXPECT_THAT(reportOn("perf"),
                testing::Contains("cpu frame: p50 2.097 p99 2.097 max 2.097 cpu-ms/frame, total 2.1 cpu-ms"));
}

TEST_F(PerfPhasesTest, PresentGpuLine) {
    const auto lines = linesOf("perf,perfframe", "perfframe", [&] {
        phases->beginLogicFrame();
        // The frame is left open on purpose of the scenario: the present line is written at once
        // and does not wait for endLogicFrame.
        phases->recordPresentGpu(12, 5, 3, 2, 45'000, 2'500'000, 1'000'000, 2048);
    });
    EXPECT_THAT(lines, ElementsAre("present gpu: draws=12 binds=5 passes=3 copies=2 triangles=45000 pixels=2500000 "
                                   "copy-pixels=1000000 upload-bytes=2048"));
}

// The quantiles are bucket upper bounds; these samples are upper bounds themselves.
TEST_F(PerfPhasesTest, RunEndReport) {
    work.uncounted = 1;
    linesOf("perf", "perf", [&] {
        phases->beginLogicFrame();
        spend(2'097'151);  // pre
        phases->switchToOther();
        phases->enter(kGameLogic);
        spend(4'194'303);
        phases->leave(kGameLogic);
        phases->endLogicFrame();
        phases->recordPresentGpu(12, 5, 3, 2, 45'000, 2'500'000, 1'000'000, 2048);

        phases->beginLogicFrame();
        spend(4'194'303);  // pre
        phases->endLogicFrame();
    });
    // With two samples, p50 is the smaller and p99 the larger. The frame totals are 2'097'151 +
    // 4'194'303 = 6'291'454 and 4'194'303, hence p50 4.194 and p99 6.291. Game-logic has a zero
    // sample from the second frame, so its p50 is 0.000. The GPU figures are scaled by unit:
    // 45'000 triangles are 45 ktri, 2048 bytes are 2 KiB.
    EXPECT_THAT(
        reportOn("perf"),
        ElementsAre("cpu run-end: 2 logic frames metered in thread CPU time (no instruction counter on this host), NOT "
                    "instructions; 1 product thread(s) uncounted",
                    "cpu pre: p50 2.097 p99 4.194 max 4.194 cpu-ms/frame, total 6.3 cpu-ms",
                    "cpu padfence: p50 0.000 p99 0.000 max 0.000 cpu-ms/frame, total 0.0 cpu-ms",
                    "cpu audio: p50 0.000 p99 0.000 max 0.000 cpu-ms/frame, total 0.0 cpu-ms",
                    "cpu game-logic: p50 0.000 p99 4.194 max 4.194 cpu-ms/frame, total 4.2 cpu-ms",
                    "cpu present: p50 0.000 p99 0.000 max 0.000 cpu-ms/frame, total 0.0 cpu-ms",
                    "cpu replay: p50 0.000 p99 0.000 max 0.000 cpu-ms/frame, total 0.0 cpu-ms",
                    "cpu other: p50 0.000 p99 0.000 max 0.000 cpu-ms/frame, total 0.0 cpu-ms",
                    "cpu frame: p50 4.194 p99 6.291 max 6.291 cpu-ms/frame, total 10.5 cpu-ms",
                    "gpu run-end: 1 record presents metered",
                    "gpu draws: p50 12.000 p99 12.000 max 12.000 draws/present, total 12.0 draws",
                    "gpu pipeline binds: p50 5.000 p99 5.000 max 5.000 binds/present, total 5.0 binds",
                    "gpu render passes: p50 3.000 p99 3.000 max 3.000 passes/present, total 3.0 passes",
                    "gpu texture copies: p50 2.000 p99 2.000 max 2.000 copies/present, total 2.0 copies",
                    "gpu triangles: p50 45.000 p99 45.000 max 45.000 ktri/present, total 45.0 ktri",
                    "gpu pixels: p50 2.500 p99 2.500 max 2.500 Mpx/present, total 2.5 Mpx",
                    "gpu copy pixels: p50 1.000 p99 1.000 max 1.000 Mpx/present, total 1.0 Mpx",
                    "gpu upload: p50 2.000 p99 2.000 max 2.000 KiB/present, total 2.0 KiB"));
}

TEST_F(PerfPhasesTest, RunEndReportInInstructions) {
    work.kind = 0;
    linesOf("perf", "perf", [&] {
        phases->beginLogicFrame();
        spend(3'000'000);
        phases->endLogicFrame();
    });
    const auto report = reportOn("perf");
    ASSERT_GE(report.size(), 2u);
    EXPECT_EQ(
        report[0],
        "cpu run-end: 1 logic frames metered in user-space instructions retired (perf_event, per product thread); "
        "0 product thread(s) uncounted");
    EXPECT_EQ(report[1], "cpu pre: p50 3.000 p99 3.000 max 3.000 Minsn/frame, total 3.0 Minsn");
}

TEST_F(PerfPhasesTest, TheReportStartsWithTheCadenceLines) {
    // Two presents make one interval. They are noted before any logic frame and with no channel
    // switched on, and still count.
    phases->cadence().notePresent(0, 16.67);
    phases->cadence().notePresent(16'600'000, 16.67);
    const std::string captured = machine_test::captureLog("perf", [&] { phases->report(); });
    const auto playcheck = machine_test::linesOn(captured, "playcheck");
    ASSERT_EQ(playcheck.size(), 2u);
    EXPECT_THAT(playcheck[0], testing::StartsWith("presents: intervals=1 "));
    // Both positions come from the same capture, so the comparison checks the order in which the
    // two parts were written.
    EXPECT_LT(captured.find("[playcheck] cadence: "), captured.find("[perf] cpu run-end: "));
}

TEST(PerfPhasesLifetime, DestroyingTheRecordClosesAnActiveCounter) {
    for (bool metered : {false, true}) {
        FakeWork work;
        machine_test::captureLog(metered ? "perf" : "", [&] {
            auto phases = std::make_unique<Phases>(FakeClock(work));
            phases->beginLogicFrame();
            phases->endLogicFrame();
        });
        // Only a metered run starts the counter, and only a started counter is closed; the
        // unmetered pass must leave it untouched.
        EXPECT_EQ(work.closed, metered);
    }
}

using PerfPhasesDeathTest = PerfPhasesTest;

TEST_F(PerfPhasesDeathTest, BrokenNestingAborts) {
    // In this style the child process runs the test anew from its start, so the channel is set
    // before the death statements to be on in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    vantor::log::set_channels("perf");
    struct Case {
        const char* what;
        void (*run)(Phases&);
        const char* line;
    } cases[] = {
        {"a fifth nested phase",
         [](Phases& p) {
             p.beginLogicFrame();
             for (int i = 0; i < 5; ++i) p.enter(kGameLogic);
         },
         "phases nest deeper than 4"},
        {"leaving a phase that is not the innermost",
         [](Phases& p) {
             p.beginLogicFrame();
             p.enter(kGameLogic);
             p.leave(kPresent);
         },
         "the present phase ended while it was not the innermost open phase"},
        {"leaving with nothing open",
         [](Phases& p) {
             p.beginLogicFrame();
             p.leave(kAudio);
         },
         "the audio phase ended while it was not the innermost open phase"},
        {"a frame beginning inside phases",
         [](Phases& p) {
             p.beginLogicFrame();
             p.enter(kGameLogic);
             p.enter(kPresent);
             // Game-logic and present are both open here, and the message names the outermost one.
             // The case below does the same with replay around padfence.
             p.beginLogicFrame();
         },
         "a logic frame began inside the game-logic phase"},
        {"a frame ending inside phases",
         [](Phases& p) {
             p.beginLogicFrame();
             p.enter(kReplay);
             p.enter(kPadFence);
             p.endLogicFrame();
         },
         "a logic frame ended inside the replay phase"},
    };
    // Each broken sequence runs in a child process, so the parent's record stays unused and can
    // serve the next case.
    for (const Case& c : cases) EXPECT_DEATH(c.run(*phases), std::string("\\[perf:error\\] ") + c.line) << c.what;
    // The channel setting is global and would otherwise stay on for the tests that run after this
    // one.
    vantor::log::set_channels("");
}

// Spins until the calling thread has used at least `ns` more CPU time.
void burnCpu(std::uint64_t ns) {
    const std::uint64_t start = platform::thread_cpu_time_ns().value();
    // Volatile, so that each increment is really carried out.
    volatile std::uint64_t sink = 0;
    while (platform::thread_cpu_time_ns().value() - start < ns) sink = sink + 1;
}

// The record as the machine holds it: the product thread's own CPU time.
TEST(PerfPhasesOnThreadCpuTime, MetersTheCallingThread) {
    auto phases = std::make_unique<psx::host::PerfPhases>();
    const std::string captured = machine_test::captureLog("perf,perfframe", [&] {
        phases->beginLogicFrame();
        burnCpu(1'000'000);
        phases->endLogicFrame();
    });
    const auto lines = machine_test::linesOn(captured, "perfframe");
    ASSERT_EQ(lines.size(), 1u);
    std::int64_t pre = 0;
    // The match also proves that the unit is cpu-ns. All the burnt time falls into pre, since
    // nothing switches the phase; only a lower bound is checked because the metered span includes
    // a little more than the loop.
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "frame 1 cpu-ns: pre=%ld ", &pre), 1) << lines[0];
    EXPECT_GE(pre, 1'000'000);
}

}  // namespace
