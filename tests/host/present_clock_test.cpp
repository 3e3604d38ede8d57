// The present clock on a clock the test owns: planned presents shown when due and never out of
// order, the watchdog signal given only once a picture is shown, the GPU dump schedule, the shot
// schedule, the VRAM scan and the present-sequence line.

#include "host/pacing/present_clock.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <format>
#include <memory>
#include <string>
#include <vector>

#include "gpu/gpu_device.hpp"
#include "support/cvar_registry.hpp"
#include "tests/host/pacing_fixture.hpp"
#include "tests/machine/executor_fakes.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

using host_test::PacingMachine;
using machine_test::captureLog;
using machine_test::countOf;
using psx::host::PresentClock;

// A knob set for the lifetime of the scope.
class KnobScope {
public:
    // An unknown name fails the test here and leaves the scope inert instead of dereferencing
    // null. A machine copies these settings when it is built, so the scope has to be opened before
    // its PacingMachine.
    KnobScope(const char* name, const char* text) : variable_(vantor::cvar::find(name)) {
        EXPECT_NE(variable_, nullptr) << name;
        if (variable_ != nullptr) EXPECT_TRUE(variable_->parse(text, vantor::cvar::Layer::Runtime)) << text;
    }
    ~KnobScope() {
        // No earlier text is kept, so an inner scope on the same knob would not bring back the
        // outer scope's value when it ends.
        if (variable_ != nullptr) variable_->clearLayer(vantor::cvar::Layer::Runtime);
    }
    // A copy would clear the layer at its own end while the first scope still counts on its
    // setting.
    KnobScope(const KnobScope&) = delete;
    KnobScope& operator=(const KnobScope&) = delete;

private:
    // Borrowed from the cvar registry, never deleted here; null when the lookup failed.
    vantor::cvar::VarBase* variable_;
};

// A GPU that only shows a fixed display.
class DisplayOnlyGpu final : public psx::GpuPort {
public:
    // Static because the machine makes the GPU through a plain function pointer that can carry no
    // state. Every instance reads this one value, so a test that changed it would change it for
    // the tests that run after it.
    static psx::DisplayInfo shown;
    static std::unique_ptr<psx::GpuPort> make(psx::Core&) { return std::make_unique<DisplayOnlyGpu>(); }
    // Writes are dropped and reads give zero, so whatever a test sees of this GPU can only come
    // from displayInfo.
    void writeGp0(std::uint32_t, const psx::Gp0Origin&) override {}
    void writeGp1(std::uint32_t, std::uint64_t) override {}
    std::uint32_t readGpuRead() override { return 0; }
    std::uint32_t readGpuStat(std::uint64_t) override { return 0; }
    void noteRecordStartLine(std::uint64_t) override {}
    psx::DisplayInfo displayInfo() const override { return shown; }
};
psx::DisplayInfo DisplayOnlyGpu::shown{
    .x = 16, .y = 8, .width = 320, .height = 224, .fullHeight = 240, .verticalOffset = 12, .enabled = true};

TEST(PresentClock, TheGpuDumpTextNamesADirectoryAndAnOptionalStride) {
    struct Case {
        const char* text;
        const char* dir;
        std::uint32_t every;
    };
    // The text is split at its last colon, and only if a nonzero decimal number that fits 32 bits
    // follows it: "a:b:12" gives "a:b" and 12. In every other row the whole text stays the
    // directory and the stride is 1, which keeps the colon of a drive letter intact. 99999999999
    // is above 4294967295, so it counts as part of the name too.
    const Case cases[] = {
        {"out:3", "out", 3},   {"out:0", "out:0", 1}, {"out:", "out:", 1},     {"a:b", "a:b", 1},
        {"out", "out", 1},     {"", "", 1},           {"a:b:12", "a:b", 12},   {"c:\\d:x2", "c:\\d:x2", 1},
        {"out:99999999999", "out:99999999999", 1},
    };
    for (const Case& c : cases) {
        const psx::host::GpuDumpTarget target = psx::host::gpu_dump_target(c.text);
        EXPECT_EQ(target.dir, c.dir) << c.text;
        EXPECT_EQ(target.every, c.every) << c.text;
    }
}

TEST(PresentClock, ConstructionReadsTheShotAndDumpSettings) {
    ScratchDir scratch("present-clock");
    // The dump and shot paths are relative, so the working directory has to be the scratch
    // directory before the clock writes anything.
    const InDirectory inside(scratch.path());
    const KnobScope dump("TANDREL_GPU_DUMP", "scratch/dumps:3");
    // Commas and blanks both separate the numbers, and the clock keeps the list in ascending order
    // whatever order the text has.
    const KnobScope shots("TANDREL_SHOT_AT", "30, 10 20");
    const KnobScope presentShots("TANDREL_PRESENT_SHOT_AT", "5,2");
    PacingMachine m(&DisplayOnlyGpu::make);
    EXPECT_EQ(m.present.gpuDumpDir, "scratch/dumps");
    EXPECT_EQ(m.present.gpuDumpEvery, 3u);
    EXPECT_EQ(m.present.shotAt, (std::vector<std::uint32_t>{10, 20, 30}));
    EXPECT_EQ(m.present.presentShotAt, (std::vector<std::uint32_t>{2, 5}));

    // A dump is due when the count of presents before the step is a multiple of the stride. Seven
    // steps have the counts 0 to 6, so a stride of 3 takes 0, 3 and 6.
    for (int i = 0; i < 7; ++i) m.present.presentStep(PresentClock::kPresenterPicture);
    EXPECT_EQ(m.sink.dumps, (std::vector<std::string>{"scratch/dumps/f00000.ppm", "scratch/dumps/f00003.ppm",
                                                      "scratch/dumps/f00006.ppm"}));
    EXPECT_EQ(m.present.presents, 7u);
    EXPECT_TRUE(std::filesystem::is_directory("scratch/dumps")) << "the clock makes the dump directory";
    // Each dump is the GPU's displayed area, taken after the present step built its picture.
    ASSERT_EQ(m.sink.dumpAreas.size(), 3u);
    // The third dump is checked because a wrong area could also creep in after the first; the
    // numbers are those of DisplayOnlyGpu::shown.
    EXPECT_EQ(m.sink.dumpAreas[2].x, 16);
    EXPECT_EQ(m.sink.dumpAreas[2].y, 8);
    EXPECT_EQ(m.sink.dumpAreas[2].width, 320);
    EXPECT_EQ(m.sink.dumpAreas[2].height, 224);
    // The overlay is updated before the dump is taken within the same step; the reverse order
    // would dump a picture that the step had not finished.
    EXPECT_EQ(std::vector<std::string>(m.sink.events.begin(), m.sink.events.begin() + 2),
              (std::vector<std::string>{"overlay", "dump scratch/dumps/f00000.ppm"}));
}

TEST(PresentClock, ADumpThatIsNotWrittenIsOneLineAndThePresentsGoOn) {
    ScratchDir scratch("present-clock");
    const InDirectory inside(scratch.path());
    // A regular file with the name of the parent makes creating blocked/dumps fail on every
    // platform, without any change of permissions.
    ScratchDir::put("blocked", "a file where the dump directory must go");
    const struct {
        const char* what;
        const char* setting;
        bool sinkWrites;
        const char* line;
        // When the sink refuses, it was still asked once for each step. When the directory cannot
        // be made, the clock gives up before it reaches the sink, so the count is 0.
        std::size_t dumpsAsked;
    } rows[] = {
        {"the sink could not write it", "out", false, "[gpudump:error] f1 could not write out/f00001.ppm\n", 2},
        {"its directory cannot be made", "blocked/dumps", true,
         "[gpudump:error] cannot create the parent directory of blocked/dumps/f00001.ppm\n", 0},
    };
    for (const auto& row : rows) {
        const KnobScope dump("TANDREL_GPU_DUMP", row.setting);
        // Each row needs a new machine, built after its knob, since the dump setting is read only
        // at construction.
        PacingMachine m;
        m.sink.dumpsWritten = row.sinkWrites;
        const std::string log = captureLog("", [&] {
            for (int i = 0; i < 2; ++i) m.present.presentStep(PresentClock::kPresenterPicture);
        });
        EXPECT_EQ(countOf(log, row.line), 1u) << row.what << ": " << log;
        // Without a stride every step is due, so two steps give two lines, one for f0 and one for
        // f1. The line checked above is that of the second step, which shows that the first
        // failure did not switch dumping off.
        EXPECT_EQ(countOf(log, "\n"), 2u) << row.what << ": one line a dump: " << log;
        EXPECT_EQ(m.sink.dumps.size(), row.dumpsAsked) << row.what;
        EXPECT_EQ(m.present.presents, 2u) << row.what;
    }
}

// The schedule runs after each product frame step with the present count the steps reached; a
// number listed twice acts once.
TEST(PresentClock, TheShotScheduleTakesTheListedPresentCountsIntoTheScreenshotFolder) {
    const KnobScope shots("TANDREL_SHOT_AT", "3, 1,3");
    const KnobScope presentShots("TANDREL_PRESENT_SHOT_AT", "2\t0");
    PacingMachine m;
    EXPECT_EQ(m.present.shotAt, (std::vector<std::uint32_t>{1, 3, 3}));
    // Served once before any step, while the present count is still 0; this is the only moment at
    // which the listed 0 can match.
    std::string log = captureLog("", [&] { m.present.serviceShots(); });
    // The counts go from 1 to 4. Nothing is listed for 4, so the last round shows that the
    // schedule stays quiet once its entries are used up.
    for (int step = 0; step < 4; ++step) {
        m.present.presentStep(PresentClock::kPresenterPicture);
        log += captureLog("", [&] { m.present.serviceShots(); });
    }
    std::vector<std::string> taken;
    // The sink also records overlay updates and shown pictures; only the shots matter here, in the
    // order they were taken.
    for (const std::string& event : m.sink.events)
        if (event.find(" shot ") != std::string::npos) taken.push_back(event);
    // The two lists interleave by present count: 0 and 2 come from the present list, 1 and 3 from
    // the GPU list. The second 3 is still in shotAt but adds no event.
    EXPECT_EQ(taken, (std::vector<std::string>{"present shot scratch/screenshots/present_0.png",
                                               "gpu shot scratch/screenshots/shot_1.ppm",
                                               "present shot scratch/screenshots/present_2.png",
                                               "gpu shot scratch/screenshots/shot_3.ppm"}));
    EXPECT_EQ(countOf(log, "[shot] present 1 -> arming display capture to scratch/screenshots/shot_1.ppm\n"), 1u)
        << log;
    EXPECT_EQ(countOf(log, "[shot] present 3 -> arming display capture to scratch/screenshots/shot_3.ppm\n"), 1u)
        << log;
}

// While its debug channel is on, every present step says how much of the whole VRAM is drawn:
// the mask bit alone is black.
TEST(PresentClock, TheVramScanCountsTheNonBlackPixelsOfAllVramAndTheirBox) {
    // The scan reads real VRAM, so this test needs the full GPU device in place of a fake.
    PacingMachine m(&psx::gpu::makeGpuDevice);
    auto& gpu = dynamic_cast<psx::gpu::GpuDevice&>(*m.core().gpu());
    // Taken from the device, so that the expected line does not depend on the display settings the
    // device starts with.
    const psx::DisplayInfo info = gpu.displayInfo();
    const std::string display =
        std::format("disp@({},{}) {}x{}  ", info.x, info.y, info.width, info.height);
    // This step uses up present 0 even though it logs nothing, which is why the first scan line
    // below is f1.
    EXPECT_EQ(countOf(captureLog("", [&] { m.present.presentStep(0); }), "vramscan"), 0u) << "off without its channel";

    // With no pixel found the box keeps its starting values: the minimum one past the 1024x512
    // VRAM and the maximum at -1. An empty scan therefore prints an inverted box.
    const std::uint16_t mask[] = {0x8000};
    gpu.loadImage(40, 30, 1, 1, mask, 0);
    EXPECT_EQ(countOf(captureLog("vramscan", [&] { m.present.presentStep(0); }),
                      "[vramscan] f1 " + display + "nonblack=0 bbox=(1024,512)-(-1,-1)\n"),
              1u);

    // The box is taken for each axis on its own: x comes from 3, 700 and 1023, y from 5, 200 and
    // 511. Its corner (3,5) belongs to two different pixels. The mask-only pixel at (40,30) is
    // still in VRAM and still not counted.
    const std::uint16_t lit[] = {0x0001};
    gpu.loadImage(700, 5, 1, 1, lit, 0);
    gpu.loadImage(3, 511, 1, 1, lit, 0);
    gpu.loadImage(1023, 200, 1, 1, lit, 0);
    const std::string log = captureLog("vramscan", [&] { m.present.presentStep(0); });
    EXPECT_EQ(countOf(log, "[vramscan] f2 " + display + "nonblack=3 bbox=(3,5)-(1023,511)\n"), 1u) << log;
}

TEST(PresentClock, APresentDueAlreadyIsShownBeforeScheduleReturns) {
    struct Case {
        const char* name;
        psx::host::PaceResult result;
    };
    // The test clock starts at 1000 ms. The first two deadlines are at or before that; the third
    // is 4 seconds ahead, but valid is false, so its value must be ignored rather than waited for.
    const Case cases[] = {
        {"a deadline that has passed", {.deadline = 990.0, .valid = true}},
        {"a deadline of now", {.deadline = 1000.0, .valid = true}},
        {"no deadline planned", {.deadline = 5000.0, .valid = false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacingMachine m;
        // The picture has to be built first: schedule only decides when the picture of the last
        // present step is shown.
        m.present.presentStep(PresentClock::kPresenterPicture);
        m.present.schedule(c.result, {.fence = 1});
        EXPECT_FALSE(m.present.pending);
        EXPECT_EQ(m.sink.shown, 1);
        EXPECT_EQ(m.sink.captured, 1);
        EXPECT_TRUE(m.clock.slept.empty());
    }
}

TEST(PresentClock, APlannedPresentWaitsForItsDueTime) {
    PacingMachine m;
    m.present.presentStep(PresentClock::kPresenterPicture);
    m.present.schedule({.deadline = 1016.5, .valid = true}, {.fence = 1});
    ASSERT_TRUE(m.present.pending);
    EXPECT_EQ(m.sink.shown, 0);

    // The comparison includes the deadline itself: 1016.4 is too early, 1016.5 is due.
    m.clock.now = 1016.4;
    m.present.pollDue();
    EXPECT_EQ(m.sink.shown, 0) << "not due yet";
    m.clock.now = 1016.5;
    m.present.pollDue();
    EXPECT_EQ(m.sink.shown, 1);
    EXPECT_FALSE(m.present.pending);
    m.present.pollDue();
    EXPECT_EQ(m.sink.shown, 1) << "nothing planned, nothing shown";
    EXPECT_TRUE(m.clock.slept.empty()) << "polling never sleeps";
}

TEST(PresentClock, EveryOtherEntryFirstSleepsUntilThePlannedPresentAndShowsIt) {
    using Entry = void (*)(PacingMachine&);
    struct Case {
        const char* name;
        Entry entry;
        int shownAfter;
    };
    // Only one present can be planned at a time, so each of these calls must settle the waiting
    // one before it does its own work; otherwise the earlier picture would be lost or shown after
    // a later one.
    const Case cases[] = {
        {"a second schedule", [](PacingMachine& m) {
             // The new deadline of 1040 stays planned afterwards; only the first present is shown
             // by this call.
             m.present.schedule({.deadline = 1040.0, .valid = true}, {.fence = 2});
         }, 1},
        {"flushDue", [](PacingMachine& m) { m.present.flushDue(); }, 1},
        {"the next present step", [](PacingMachine& m) { m.present.presentStep(0); }, 1},
        {"flushThenPresentDevice", [](PacingMachine& m) { m.present.flushThenPresentDevice(); }, 1},
        {"flushThenIdle", [](PacingMachine& m) { m.present.flushThenIdle(); }, 1},
        {"flushThenRedraw", [](PacingMachine& m) { m.present.flushThenRedraw(); }, 1},
        {"flushThenPanes", [](PacingMachine& m) { m.present.flushThenPanes({}); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacingMachine m;
        m.present.presentStep(PresentClock::kPresenterPicture);
        m.present.schedule({.deadline = 1012.25, .valid = true}, {.fence = 1});
        c.entry(m);
        ASSERT_FALSE(m.clock.slept.empty());
        // The wait is the deadline less the clock's start: 1012.25 - 1000 = 12.25 ms, given to the
        // clock in nanoseconds.
        EXPECT_EQ(m.clock.slept[0], 12'250'000);
        // A lower bound, because an entry may show a picture of its own after the planned one; the
        // captured count below is the exact check.
        EXPECT_GE(m.sink.shown, c.shownAfter);
        EXPECT_EQ(m.sink.captured, 1) << "the first planned present was shown exactly once";
    }
}

TEST(PresentClock, TheSelectorsPresentShowsTheDuePictureBeforeItDrawsTheOverlayAndThePanes) {
    PacingMachine m;
    m.present.presentStep(PresentClock::kPresenterPicture);
    m.present.schedule({.deadline = 1020.0, .valid = true}, {.fence = 1});
    // Drops the overlay event of the present step, so that the list below holds only what
    // flushThenPanes causes.
    m.sink.events.clear();
    const std::vector<psx::host::PaneRecord> panes = {{.x = 10, .width = 100}, {.flat = true, .x = 110, .width = 50}};
    m.present.flushThenPanes(panes);
    EXPECT_EQ(m.sink.events, (std::vector<std::string>{"shown", "overlay", "panes"}));
    ASSERT_EQ(m.sink.drawnPanes.size(), 2u);
    EXPECT_EQ(m.sink.drawnPanes[0].x, 10.0F);
    EXPECT_TRUE(m.sink.drawnPanes[1].flat);
    EXPECT_EQ(m.sink.drawnPanes[1].x, 110.0F);
    EXPECT_FALSE(m.present.signalPending) << "the committed picture reached the watchdog";

    // Nothing planned: only the overlay and the panes.
    m.sink.events.clear();
    // The empty list has to replace the two panes of the call before, not leave them to be drawn
    // again.
    m.present.flushThenPanes({});
    EXPECT_EQ(m.sink.events, (std::vector<std::string>{"overlay", "panes"}));
    EXPECT_TRUE(m.sink.drawnPanes.empty());
}

TEST(PresentClock, TheWatchdogSignalWaitsUntilThePictureIsShown) {
    executor_test::FakeGuards guards;
    PacingMachine m;
    m.present.presentStep(PresentClock::kBootPresent);
    EXPECT_TRUE(m.present.signalPending);
    EXPECT_EQ(m.present.signalKind, PresentClock::kBootPresent);
    EXPECT_TRUE(guards.progress.empty());
    // The boot's picture was never given to schedule, so there is no deadline to wait for; the
    // flush shows it at once and only then sends its signal.
    m.present.flushThenIdle();
    EXPECT_FALSE(m.present.signalPending);
    EXPECT_EQ(m.sink.shown, 1) << "the boot's picture reached the window";
    EXPECT_EQ(guards.progress, std::vector<std::string>{"heartbeat"});

    m.present.presentStep(PresentClock::kPresenterPicture);
    m.present.schedule({.deadline = 1030.0, .valid = true}, {.fence = 1});
    EXPECT_TRUE(m.present.signalPending) << "planned, not shown";
    EXPECT_EQ(m.present.signalKind, PresentClock::kPresenterPicture);
    // Planning must not report progress: if the picture never reached the window, the watchdog
    // would have been calmed too early.
    EXPECT_EQ(guards.progress, std::vector<std::string>{"heartbeat"});
    m.clock.now = 1030.0;
    m.present.pollDue();
    EXPECT_FALSE(m.present.signalPending);
    // The kind passed to presentStep picks the signal: a boot present gives the heartbeat, a
    // presenter picture the ready signal.
    EXPECT_EQ(guards.progress, (std::vector<std::string>{"heartbeat", "presenter ready"}));
}

TEST(PresentClock, AShownPresentLogsItsTicket) {
    PacingMachine m;
    m.present.presentStep(PresentClock::kPresenterPicture);
    const psx::host::PresentInfo ticket{.fence = 7,
                                          .shown = 42,
                                          .shownKnown = true,
                                          .t = 0.5f,
                                          .span = 2,
                                          .fields = {2, 3},
                                          .composed = true,
                                          .logic = 9};
    const std::string log = captureLog("presentseq", [&] {
        m.present.schedule({.deadline = 1005.0, .valid = true}, ticket);
        // One millisecond late on purpose, so that the line's at and due times differ and cannot
        // be swapped unnoticed.
        m.clock.now = 1006.0;
        m.present.pollDue();
    });
    // The ticket sets neither from nor cut, so the line shows their defaults, -1 and false.
    EXPECT_NE(log.find("[presentseq] at=1006.000ms fence=7 shown=42 from=-1 t=0.5 n=2 fields=2/3 composed=true "
                       "cut=false logic=9 due=1005.000ms\n"),
              std::string::npos)
        << log;
}

TEST(PresentClock, ThePictureIsBuiltForTheGpusDisplayedArea) {
    PacingMachine m(&DisplayOnlyGpu::make);
    const psx::host::DisplayGeometry own = psx::host::display_geometry(m.core(), 0);
    EXPECT_EQ(own.x, 16);
    EXPECT_EQ(own.y, 8);
    EXPECT_EQ(own.width, 320);
    EXPECT_EQ(own.height, 224) << "without a visible height of the title, the GPU's own";
    // A nonzero visible height replaces the GPU's 224; zero means that the title gives none.
    EXPECT_EQ(psx::host::display_geometry(m.core(), 200).height, 200);

    m.present.presentStep(PresentClock::kPresenterPicture);
    EXPECT_EQ(m.sink.lastArea.width, 320);
    EXPECT_EQ(m.sink.lastArea.height, 224);
    EXPECT_EQ(m.sink.lastVertical.fullHeight, 240);
    EXPECT_EQ(m.sink.lastVertical.offset, 12);
    EXPECT_EQ(m.sink.overlayUpdates, 1);
}

}  // namespace
