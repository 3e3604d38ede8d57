// The first title's frame driver on its synthetic executable, after the native boot: each step's
// logic update and draw, one presentation per step, the field delta clamp, the state-switch loop
// bounded by fields, the draw's field waits and turn bound, the cut log of each frame, and the
// product step that save states carry.

#include "titles/orvik1/frame_driver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/machine_state.hpp"
#include "state/image.hpp"
#include "titles/runtime/packet_attribution.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/machine/perf_log_lines.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support_mips/mips_assembler.hpp"
#include "tests/titles/orvik1/title1_fixture.hpp"
#include "titles/orvik/session.hpp"
#include "titles/orvik1/draw_section.hpp"
#include "titles/orvik1/section_motion.hpp"

namespace {

using synthetic::orvik::kDeltaRequest;
using synthetic::orvik::kDrawWaits;
using synthetic::orvik::kNextGameState;
using synthetic::orvik::kStateSwitches;
using synthetic::orvik::kUpdateSpin;
using title1_test::LogEntry;
using title1_test::Title1;

// Guest addresses the log is compared with: every logged call carries the address of its routine,
// so a frame reads as kUpdate followed by kDraw. kDraw is also where a later test writes its own
// code over the draw.
constexpr std::uint32_t kUpdate = 0x8003385C;
constexpr std::uint32_t kDraw = 0x8001ED5C;
// The last of these steps finishes the boot and already runs the first gameplay update and draw,
// so the product step is 1, not 0, once stepThroughBoot returns. The counts in the tests below
// build on that.
constexpr std::uint32_t kBootSteps = 437;

// The log after the boot, by routine only.
std::vector<std::uint32_t> routinesAfter(const std::vector<LogEntry>& log, std::size_t from) {
    // Drops the field stamps, so a comparison checks which routines ran and in what order, not
    // when. A start at or past the end of the log gives an empty list.
    std::vector<std::uint32_t> routines;
    for (std::size_t i = from; i < log.size(); ++i) routines.push_back(log[i].address);
    return routines;
}

// Without an update in the log this returns the log's size. routinesAfter then yields nothing, and
// the comparison with the expected frames fails instead of reading past the end.
std::size_t firstUpdate(const std::vector<LogEntry>& log) {
    return static_cast<std::size_t>(
        std::ranges::find(log, kUpdate, &LogEntry::address) - log.begin());
}

TEST(Title1FrameDriver, BootsThroughTheNativeBootThenRunsSixHundredFramesOfUpdateAndDraw) {
    Title1 title;
    ASSERT_NO_FATAL_FAILURE(title.boot());
    ASSERT_EQ(title.stepThroughBoot(), kBootSteps);
    // Frame 1 ran in the boot's last step, so 599 more steps make 600 frames, or 1200 log entries
    // from the first update on.
    title.step(599);
    const std::vector<LogEntry> log = title.machine.log();
    const std::size_t from = firstUpdate(log);
    std::vector<std::uint32_t> expected;
    for (int frame = 0; frame < 600; ++frame) expected.insert(expected.end(), {kUpdate, kDraw});
    EXPECT_EQ(routinesAfter(log, from), expected);
    // The static constructors ran once, before everything else.
    EXPECT_EQ(std::ranges::count(log, 0x8005B988u, &LogEntry::address), 1);
    EXPECT_EQ(log.front().address, 0x8005B988u);
    // The fields never run backwards, and each draw waited its one field.
    EXPECT_TRUE(std::ranges::is_sorted(log, {}, &LogEntry::fields));
    // With an update at i, i + 1 is its draw and i + 2 the next update, so the strict comparison
    // asks for at least one field between a draw and the update after it. The bound i + 2 < size
    // leaves out the last pair, which has no successor.
    for (std::size_t i = from; i + 2 < log.size(); i += 2) EXPECT_GT(log[i + 2].fields, log[i + 1].fields) << i;
    // The product step counts gameplay frames only, while the present count below also takes in
    // the boot: 437 + 599 = 1036 presentations for 600 product steps.
    EXPECT_EQ(title.driver().productStep(), 600u);
    EXPECT_EQ(title.driver().fieldClock().presentCount(), kBootSteps + 599);
    EXPECT_FALSE(title.catalog.first.bootSequenceRunning(*title.machine.game));
    // The update ran with the running byte at 0 and left it at 1.
    EXPECT_EQ(title.core().read8(0x80075868), 1u);
}

TEST(Title1FrameDriver, TheRequestedFieldDeltaIsClampedToTwoThroughFourAndCleared) {
    Title1 title;
    ASSERT_NO_FATAL_FAILURE(title.boot());
    title.stepThroughBoot();
    struct Case {
        std::int32_t request;
        std::uint32_t used;
    };
    // The negative requests show that the clamp is signed: read as unsigned, -1 would be a huge
    // value and end at 4 rather than 2. The values 2, 3 and 4 pass unchanged, and 5 is the first
    // one cut down.
    for (const Case c : {Case{0, 2}, Case{1, 2}, Case{-1, 2}, Case{INT32_MIN, 2}, Case{2, 2}, Case{3, 3}, Case{4, 4},
                         Case{5, 4}, Case{1000, 4}}) {
        title.poke(kDeltaRequest, static_cast<std::uint32_t>(c.request));
        title.step();
        EXPECT_EQ(title.word(0x800756CC), c.used) << c.request;
        EXPECT_EQ(title.word(0x80075760), 0u) << c.request;
    }
}

TEST(Title1FrameDriver, AStateSwitchRunsTheUpdateAgainInTheSameStepBeforeOneDraw) {
    Title1 title;
    ASSERT_NO_FATAL_FAILURE(title.boot());
    title.stepThroughBoot();
    // Many updates in few fields: the bound counts fields, not updates.
    for (const std::uint32_t switches : {3u, 500u}) {
        // Taken before the step, so the comparison covers only what this one step logged.
        const std::size_t before = title.machine.log().size();
        title.poke(kStateSwitches, switches);
        title.step();
        // Each pending switch adds one update to the one a step runs anyway: 3 switches give four
        // updates and 500 give 501, with a single draw after the last.
        std::vector<std::uint32_t> expected(switches + 1, kUpdate);
        expected.push_back(kDraw);
        EXPECT_EQ(routinesAfter(title.machine.log(), before), expected) << switches;
    }
}

TEST(Title1FrameDriver, TheDrawWaitsItsFieldsWithoutPresentingAndNeedsATurnMoreThanItWaits) {
    Title1 title;
    ASSERT_NO_FATAL_FAILURE(title.boot());
    title.stepThroughBoot();
    title.poke(kDrawWaits, 3);
    // Both counters are read as differences around one step, because the boot has already advanced
    // them by many fields and presentations.
    const std::uint64_t fields = title.fields();
    const std::uint64_t presents = title.driver().fieldClock().presentCount();
    title.step();
    // The three waits account for all the fields of the step, and the present count moves by one
    // however many fields the draw waits.
    EXPECT_EQ(title.fields() - fields, 3u);
    EXPECT_EQ(title.driver().fieldClock().presentCount() - presents, 1u);
}

TEST(Title1FrameDriver, TheCutLogMarksTheFirstFrameAndEveryChangeOfTheGameState) {
    Title1 title;
    ASSERT_NO_FATAL_FAILURE(title.boot());
    std::string log;
    machine_test::captureLog("", [&] {
        // Runs 436 of the 437 boot steps and drops their log. The step left over is the one that
        // runs the first gameplay frame, and it has to be taken separately with the cut channel
        // on; stepThroughBoot would use it up.
        for (std::uint32_t i = 1; i < kBootSteps; ++i) title.machine.step();
    });
    log = title.step(1, "cut");
    EXPECT_NE(log.find("cut=true state=0 level=0 camera=0/0 shot=false at=(0, 0, 0) angles=(0, 0, 0)"),
              std::string::npos)
        << log;
    EXPECT_TRUE(title.driver().lastCut());
    log = title.step(1, "cut");
    EXPECT_NE(log.find("cut=false state=0 level=0"), std::string::npos) << log;
    EXPECT_FALSE(title.driver().lastCut());
    EXPECT_FALSE(title.catalog.first.pairsFrames(title.core(), {}, 1));
    // The new state takes effect within the next step, so the cut is reported on the same frame
    // that first shows state 7, not one frame later.
    title.poke(kNextGameState, 7);
    log = title.step(1, "cut");
    EXPECT_NE(log.find("cut=true state=7 level=0"), std::string::npos) << log;
    EXPECT_TRUE(title.catalog.first.pairsFrames(title.core(), {}, 1));
    title.step();
    EXPECT_FALSE(title.driver().lastCut());
    // The step before this reported no cut and the state stays at 7, so the cut seen after the
    // next step can only come from the force. It holds over from the call to that step.
    title.driver().forceCut();
    title.step();
    EXPECT_TRUE(title.driver().lastCut());
}

// The in-between replay's seams, as a log of what the driver asked of them.
class RecordingReplay final : public psx::game::FrameReplay {
public:
    // Writes into the test's own vector, so the test can still read and clear the events after the
    // driver has taken ownership of the replay.
    explicit RecordingReplay(std::vector<std::string>& events) : events_(events) {}
    void replayInterval(psx::Core&) override { events_.push_back("interval"); }
    void reset() override { events_.push_back("reset"); }
    void reportRunEnd() const override {}
    psx::game::InBetweenReplay* state() override { return nullptr; }

private:
    std::vector<std::string>& events_;
};

// Two guest RAM words that stand in for the scene: the test pokes them, and WordSection reads them
// back as the scene key and as the permission to replay.
constexpr std::uint32_t kSceneKeyWord = 0x80002000;
constexpr std::uint32_t kCanReplayWord = 0x80002004;

// Both answers are read from RAM on each call and nothing is kept, so a poke made before a step
// already counts in that step. The replay itself does no work, because the recording replay notes
// the request and never calls it.
class WordSection final : public orvik1::GatedSection {
public:
    std::uint32_t continuityKey(psx::Core& core) const override { return core.read32(kSceneKeyWord); }
    bool canReplay(psx::Core& core) const override { return core.read32(kCanReplayWord) != 0; }
    std::uint64_t replay(psx::Core&, psx::game::GuestRedraw&) override { return 0; }
    bool isOutside(std::uint32_t) const override { return true; }
};

TEST(Title1FrameDriver, AStateSwitchOrANewSceneResetsTheReplayBeforeItsDecision) {
    Title1 title;
    std::vector<std::string> events;
    // The driver is replaced before the boot, so the boot and every gameplay frame run through the
    // recording replay.
    title.machine.game->driver = std::make_unique<orvik1::FrameDriver>(
        *title.machine.game, std::make_unique<WordSection>(),
        std::make_unique<RecordingReplay>(events));
    ASSERT_NO_FATAL_FAILURE(title.boot());
    // Has to be set before the boot is stepped through, since the boot's last step already runs a
    // gameplay frame that asks for this permission.
    title.poke(kCanReplayWord, 1);
    title.stepThroughBoot();
    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> expected;
    };
    // The cases run on one machine and build on each other, so their order matters. The scene key
    // stays at 9 after its case, which is why the case that withdraws the permission logs a single
    // reset, and the last case has to give the permission back before it forces the cut.
    const Case cases[] = {
        {"the same scene", [] {}, {"interval"}},
        {"a state switch", [&] { title.poke(kStateSwitches, 1); }, {"reset", "interval"}},
        {"no state switch again", [] {}, {"interval"}},
        {"a new scene key", [&] { title.poke(kSceneKeyWord, 9); }, {"reset", "interval"}},
        {"the draw may not be replayed", [&] { title.poke(kCanReplayWord, 0); }, {"reset"}},
        {"a forced cut", [&] { title.poke(kCanReplayWord, 1); title.driver().forceCut(); }, {"reset", "interval"}},
    };
    // A forced cut resets the replay at once; the step after it replays again.
    for (const Case& c : cases) {
        // Cleared before the change, not after it: forceCut logs its reset during the change
        // itself, and clearing later would lose that event.
        events.clear();
        c.change();
        title.step();
        EXPECT_EQ(events, c.expected) << c.what;
    }
}

TEST(Title1FrameDriver, TheDrawSectionsContinuityKeyAndStatesDecideTheReplay) {
    Title1 title;
    std::vector<std::string> events;
    // The real draw section takes the place of the word-driven one, so the continuity key and the
    // permission now come from the game state and sub-state in guest RAM.
    title.machine.game->driver = std::make_unique<orvik1::FrameDriver>(
        *title.machine.game, std::make_unique<orvik1::DrawSection>(orvik1::noSectionMotion()),
        std::make_unique<RecordingReplay>(events));
    ASSERT_NO_FATAL_FAILURE(title.boot());
    constexpr std::uint32_t kSubState = 0x80077058;
    // State 8 and sub-state 3 are in place before the first gameplay frame, and the extra step
    // after the boot gets past that frame's own cut. The first case then starts from a settled
    // scene and expects no reset.
    title.poke(kNextGameState, 8);
    title.poke(kSubState, 3);
    title.stepThroughBoot();
    title.step();
    struct Case {
        const char* what;
        std::uint32_t state;
        std::uint32_t subState;
        std::vector<std::string> expected;
    };
    // The sub-state is part of the key only in state 8: 3 to 4 resets there, while 4 to 5 in state
    // 0 does not. States 4 and 5 log two resets and no interval, one for the changed key and one
    // for the refused replay. Going from 5 to 0 changes the key again but permits the replay,
    // hence one reset and an interval.
    const Case cases[] = {
        {"the same sub-state", 8, 3, {"interval"}},
        {"sub-state 3 to 4", 8, 4, {"reset", "interval"}},
        {"game state 4", 4, 4, {"reset", "reset"}},
        {"game state 5", 5, 4, {"reset", "reset"}},
        {"game state 0", 0, 4, {"reset", "interval"}},
        {"a sub-state outside state 8", 0, 5, {"interval"}},
    };
    for (const Case& c : cases) {
        events.clear();
        title.poke(kNextGameState, c.state);
        title.poke(kSubState, c.subState);
        title.step();
        EXPECT_EQ(events, c.expected) << c.what;
    }
}

TEST(Title1FrameDriver, TheFramesDrawIsChargedToThePresentPhase) {
    Title1 title;
    ASSERT_NO_FATAL_FAILURE(title.boot());
    title.stepThroughBoot();
    // The phases ask every 30 logic frames whether "perf" is on.
    const std::vector<std::string> lines = machine_test::linesOn(title.step(31, "perf,perfframe"), "perfframe");
    // Fatal on purpose, because lines.back() below must not be called on an empty vector. With the
    // check made every 30 frames, 31 steps leave room for a frame that is measured.
    ASSERT_FALSE(lines.empty());
    EXPECT_GT(machine_test::phaseWork(lines.back(), "present"), 0) << lines.back();
    EXPECT_EQ(machine_test::phaseWork(lines.back(), "replay"), 0) << "no draw is replayed: " << lines.back();
}

// Asks for one entry call at a chosen product step. The driver hands update the step number before
// the game's own update runs, which lets the call land in that same step.
class EntryWarp final : public orvik::Warp {
public:
    void update(psx::Core&, std::uint64_t step) override {
        if (step != askAt) return;
        askAt = 0;
        entryCall = {.pending = true, .entry = synthetic::orvik::kDebugEntry, .argument = 0x1234ABCD};
    }
    std::uint64_t askAt = 0;
};

TEST(Title1FrameDriver, AWarpsEntryRunsBeforeTheStepsUpdateWithItsArgument) {
    Title1 title;
    ASSERT_NO_FATAL_FAILURE(title.boot());
    auto warp = std::make_unique<EntryWarp>();
    // Set while the test still holds the pointer; the session owns the warp afterwards. The boot
    // ends on step 1, so the three steps below are 2, 3 and 4, and the request falls in the middle
    // one.
    warp->askAt = 3;
    orvik::Session::of(title.core()).warp = std::move(warp);
    title.stepThroughBoot();
    const std::size_t before = title.machine.log().size();
    title.step(3);
    // The entry shows up in the log under its argument, 0x1234ABCD, so a single entry proves both
    // its place before the update of step 3 and the value it was passed.
    EXPECT_EQ(routinesAfter(title.machine.log(), before),
              (std::vector<std::uint32_t>{kUpdate, kDraw, 0x1234ABCD, kUpdate, kDraw, kUpdate, kDraw}));
}

// What two machines that run alike agree on.
struct Observed {
    std::vector<std::uint8_t> ram;
    std::array<std::uint32_t, psx::kRegisterCount> regs{};
    std::vector<LogEntry> log;
    std::uint32_t productStep = 0;
    bool operator==(const Observed&) const = default;
};

// Copies the RAM, registers and log, so the result no longer changes when the machine steps on.
// The defaulted comparison then covers every byte of RAM.
Observed observe(Title1& title) {
    return {.ram = {title.core().ram.begin(), title.core().ram.end()},
            .regs = title.core().regs,
            .log = title.machine.log(),
            .productStep = title.driver().productStep()};
}

TEST(Title1FrameDriver, AStateTakenPastTheBootContinuesIdenticallyInAMachineStillInItsBoot) {
    const knob_test::RuntimeKnob watchdogOff{"TANDREL_WATCHDOG", "0"};
    struct Case {
        const char* where;
        std::uint32_t gameplaySteps;  // after the step that finished the boot
        std::uint32_t loadedBootSteps;  // the loading machine's boot steps before the load
    };
    // The boot steps of the loading machine, 0, 100 and 230, all stay below 437, so each load
    // meets an unfinished boot; the check before the load makes sure of it.
    for (const Case& c : {Case{"just past the boot, into a machine that never stepped", 0, 0},
                          Case{"just past the boot, into a machine in its first hold", 0, 100},
                          Case{"fifty frames on, into a machine loading its data", 50, 230}}) {
        const ScratchDir cards("orvik1-state");
        std::optional<knob_test::RuntimeKnob> card;
        // Each machine gets a card file of its own, since the saved machine stays alive while the
        // second one boots and runs. The knob is reset before it is set again, so only one value
        // is in force at a time.
        card.emplace("TANDREL_CARD", (cards / "saved.mcr").string());
        Title1 saved;
        ASSERT_NO_FATAL_FAILURE(saved.boot());
        saved.stepThroughBoot();
        saved.step(c.gameplaySteps);
        std::string error;
        std::optional<std::vector<std::uint8_t>> image;
        machine_test::captureLog("", [&] { image = psx::state::buildImage(*saved.machine.game, error); });
        // Must be fatal, as the image is dereferenced for the load further down.
        ASSERT_TRUE(image) << error;

        card.reset();
        card.emplace("TANDREL_CARD", (cards / "loaded.mcr").string());
        Title1 loaded;
        ASSERT_NO_FATAL_FAILURE(loaded.boot());
        loaded.step(c.loadedBootSteps);
        ASSERT_FALSE(loaded.driver().bootFinished());
        std::optional<psx::state::ApplyReport> report;
        const std::string log =
            machine_test::captureLog("", [&] { report = psx::state::applyImage(*loaded.machine.game, *image, error); });
        ASSERT_TRUE(report) << c.where << ": " << error << log;
        // The load ends the boot that was under way: the driver counts as booted, the boot's skip
        // map is disarmed and the product step is the saved one. For the third case that is 1 + 50
        // = 51, and 351 after the 300 steps below.
        EXPECT_TRUE(loaded.driver().bootFinished()) << c.where;
        EXPECT_FALSE(loaded.driver().skipMap().armed()) << c.where;
        EXPECT_EQ(loaded.driver().productStep(), 1 + c.gameplaySteps) << c.where;
        // Both machines take the same number of steps from the same state, so any difference
        // afterwards comes from something the image did not carry.
        saved.step(300);
        loaded.step(300);
        EXPECT_TRUE(observe(saved) == observe(loaded)) << c.where;
        // Compared on its own as well, to narrow down a mismatch. The logs agree from their first
        // entry, including calls the loading machine never made itself, so the log travels with
        // the state.
        EXPECT_EQ(saved.machine.log(), loaded.machine.log()) << c.where;
        EXPECT_EQ(loaded.driver().productStep(), 301 + c.gameplaySteps) << c.where;
    }
}

TEST(Title1FrameDriver, SavesAreRefusedDuringTheBootAndAShortPayloadIsRefused) {
    // A card of its own: the default one lies in the working directory that the cases ctest runs
    // side by side share, and a card another case holds open is absent here, which refuses the
    // save for the card instead of the boot.
    const ScratchDir cards("orvik1-refused-state");
    const knob_test::RuntimeKnob card("TANDREL_CARD", (cards / "card.mcr").string());
    Title1 title;
    ASSERT_NO_FATAL_FAILURE(title.boot());
    // Far short of the 437 boot steps, so the driver has no gameplay frame yet and refuses to
    // save.
    title.step(20);
    std::string error;
    std::optional<std::vector<std::uint8_t>> image;
    machine_test::captureLog("", [&] { image = psx::state::buildImage(*title.machine.game, error); });
    EXPECT_FALSE(image);
    EXPECT_EQ(error,
              "the title's native state refused to save: orvik1.frame-driver: the boot sequence is still running; a "
              "state is taken past it");

    title.stepThroughBoot();
    title.step(4);
    std::vector<std::uint8_t> payload;
    ASSERT_TRUE(title.driver().save(payload, error));
    // Four bytes of product step, lowest byte first, then one byte for an owed CD completion. The
    // boot's last step and four more give step 5 with nothing owed.
    EXPECT_EQ(payload, (std::vector<std::uint8_t>{5, 0, 0, 0, 0}));

    // A version 2 payload that decodes to step 0x00011234 with a completion owed. It is only
    // staged here; the refused loads that follow must leave it alone.
    const std::vector<std::uint8_t> kept{0x34, 0x12, 0x01, 0x00, 0x01};
    psx::state::SectionReader keptReader(kept);
    ASSERT_TRUE(title.driver().load(keptReader, 2, error)) << error;
    struct Refused {
        std::vector<std::uint8_t> payload;
        std::uint32_t version;
        const char* message;
    };
    // A version 1 payload needs four bytes and a version 2 payload five, so two and four bytes
    // fall short, and the last one has the right length but a flag out of range. All of them begin
    // with 0x5678, which would show in the product step below if a refused load had replaced the
    // staged one.
    for (const Refused& r : {Refused{{0x78, 0x56}, 1, "orvik1.frame-driver section is 2 bytes and did not decode"},
                             Refused{{0x78, 0x56, 0, 0}, 2, "orvik1.frame-driver section is 4 bytes and did not decode"},
                             Refused{{0x78, 0x56, 0, 0, 2}, 2, "orvik1.frame-driver: CD completion flag 2 is neither 0 nor 1"}}) {
        psx::state::SectionReader in(r.payload);
        error.clear();
        EXPECT_FALSE(title.driver().load(in, r.version, error)) << r.message;
        EXPECT_NE(error.find(r.message), std::string::npos) << error;
    }
    // What the good load staged is what a restore takes over.
    orvik::ArchiveTransfer& transfer = orvik::Session::of(title.core()).archiveTransfer;
    // load only stages the values; the product step and the owed completion are checked after
    // apply and then restored have run, in that order.
    title.driver().apply(title.core());
    title.driver().restored(title.core());
    EXPECT_EQ(title.driver().productStep(), 0x11234u);
    EXPECT_EQ(transfer.completionPending, 1);
    // A version 1 payload owes the game no completion.
    transfer.completionPending = 1;
    const std::vector<std::uint8_t> older{0x07, 0x00, 0x00, 0x00};
    psx::state::SectionReader olderReader(older);
    ASSERT_TRUE(title.driver().load(olderReader, 1, error)) << error;
    title.driver().apply(title.core());
    title.driver().restored(title.core());
    EXPECT_EQ(title.driver().productStep(), 7u);
    EXPECT_EQ(transfer.completionPending, 0);
}

// A CD completion a stream read left for a later retry step, the cut log's previous frame and the
// logic frame the machine counts, each across a load into a machine that ran alike.
TEST(Title1FrameDriver, ALoadCarriesTheOwedCompletionAndKeepsNoSceneOfTheMachineItReplaces) {
    const knob_test::RuntimeKnob watchdogOff{"TANDREL_WATCHDOG", "0"};
    const ScratchDir cards("orvik1-completion");
    std::optional<knob_test::RuntimeKnob> card;
    // The body sits in a lambda returning void because a fatal assertion leaves its function with
    // a bare return. The caller wraps it in ASSERT_NO_FATAL_FAILURE, so a failed boot stops the
    // test too.
    const auto run = [](Title1& title) {
        ASSERT_NO_FATAL_FAILURE(title.boot());
        title.stepThroughBoot();
        title.step(5);
    };
    card.emplace("TANDREL_CARD", (cards / "saved.mcr").string());
    Title1 saved;
    ASSERT_NO_FATAL_FAILURE(run(saved));
    // Set on the saved machine only, so the flag found in the other machine after the load can
    // only have come from the image.
    orvik::Session::of(saved.core()).archiveTransfer.completionPending = 1;
    std::string error;
    std::optional<std::vector<std::uint8_t>> image;
    machine_test::captureLog("", [&] { image = psx::state::buildImage(*saved.machine.game, error); });
    ASSERT_TRUE(image) << error;

    card.reset();
    card.emplace("TANDREL_CARD", (cards / "loaded.mcr").string());
    Title1 loaded;
    ASSERT_NO_FATAL_FAILURE(run(loaded));
    // One frame from the boot's last step and five more. The saved machine stands at the same
    // number, so the step after the load has to make it 7.
    EXPECT_EQ(loaded.machine.game->timing.productFrame, 6u);
    std::optional<psx::state::ApplyReport> report;
    machine_test::captureLog("", [&] { report = psx::state::applyImage(*loaded.machine.game, *image, error); });
    ASSERT_TRUE(report) << error;
    EXPECT_EQ(orvik::Session::of(loaded.core()).archiveTransfer.completionPending, 1);
    // Both machines ran alike and the scene has not changed, yet the loaded one reports a cut
    // because it has dropped its previous frame. The saved machine, which still has its own, is
    // the control and reports none.
    EXPECT_NE(loaded.step(1, "cut").find("cut=true"), std::string::npos);
    EXPECT_NE(saved.step(1, "cut").find("cut=false"), std::string::npos);
    EXPECT_EQ(loaded.machine.game->timing.productFrame, 7u);
}

// What the frame driver tells the packet attribution.
class RecordedLogicFrames final : public psx::game::PacketAttribution {
public:
    void beginLogicFrame(std::int32_t frame) override { frames.push_back(frame); }
    std::vector<std::int32_t> frames;
};

TEST(Title1FrameDriver, EachGameplayStepBeginsALogicFrameNumberedByItsProductStep) {
    Title1 title;
    auto recorded = std::make_unique<RecordedLogicFrames>();
    // Ownership passes to the machine on the next line, but the object itself does not move, so
    // this reference stays valid for as long as the machine keeps the attribution.
    const RecordedLogicFrames& frames = *recorded;
    title.machine.game->attribution = std::move(recorded);
    ASSERT_NO_FATAL_FAILURE(title.boot());
    title.stepThroughBoot();
    // The boot's steps begin none; the step that finished it began the first.
    EXPECT_EQ(frames.frames, (std::vector<std::int32_t>{1}));
    title.step(3);
    EXPECT_EQ(frames.frames, (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(title.machine.game->timing.productFrame, 4u);
}

using Title1FrameDriverDeathTest = testing::Test;

TEST(Title1FrameDriverDeathTest, BrokenBoundsAbortWithTheirLine) {
    // In this style the test binary is started again for each death check and runs the statement
    // in that child process. Each statement therefore builds and boots its own machine.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The boot ended on product step 1, so the runaway happens in step 2. Slow updates matter
    // here: 500 quick switches pass in an earlier test because the bound counts fields, and here
    // it trips at field 241, long before the switch count runs out.
    EXPECT_DEATH(
        {
            Title1 title;
            title.boot();
            title.stepThroughBoot();
            // Each update spins about a field, and the game never clears its state switch.
            title.poke(kUpdateSpin, 160000);
            title.poke(kStateSwitches, 0xFFFFFFFF);
            title.machine.step();
        },
        "product step 2 chained draw-less guest iterations across 241 fields; g_StateSwitch never cleared");
    // A draw that waits 1000 fields cannot finish within the 240 turns it is given, whereas the
    // three waits of the earlier test fit easily. The pattern ends at the resume address, so that
    // value is not pinned down.
    EXPECT_DEATH(
        {
            Title1 title;
            title.boot();
            title.stepThroughBoot();
            title.poke(kDrawWaits, 1000);
            title.machine.step();
        },
        "GamestateDraw 0x8001ED5C did not return within 240 host turns; resume 0x");
    // The assembled words overwrite the start of the draw and jump to 0x80190000. Under noreorder
    // the assembler fills no delay slot, so the nop after the jump has to be written out.
    EXPECT_DEATH(
        {
            Title1 title;
            title.boot();
            title.stepThroughBoot();
            // The draw jumps out of every code image.
            const std::vector<std::uint32_t> away = psx::testing::assembleMips(R"(
    .set noreorder
    lui   $t0, 0x8019
    jr    $t0
    nop
)",
                                                                            kDraw);
            for (std::size_t i = 0; i < away.size(); ++i)
                title.core().write32(kDraw + 4 * static_cast<std::uint32_t>(i), away[i],
                                     psx::InvalidationSource::MappedStore);
            title.machine.step();
        },
        "GamestateDraw 0x8001ED5C refused at pc 0x");
    // The machine is past its boot, but no load has staged a frame, and restored aborts instead of
    // carrying on with the current step.
    EXPECT_DEATH(
        {
            Title1 title;
            title.boot();
            title.stepThroughBoot();
            title.driver().restored(title.core());
        },
        "orvik1.frame-driver: restored without a loaded gameplay frame");
}

TEST(Title1FrameDriverDeathTest, AFileRefusedAfterTheTitleSectionLeavesNothingStaged) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const knob_test::RuntimeKnob watchdogOff{"TANDREL_WATCHDOG", "0"};
    // Not the shared default card, which a case run beside this one may hold (see above).
    const ScratchDir cards("orvik1-staged-state");
    const knob_test::RuntimeKnob card("TANDREL_CARD", (cards / "card.mcr").string());
    EXPECT_DEATH(
        {
            Title1 title;
            title.boot();
            title.stepThroughBoot();
            std::string error;
            std::optional<std::vector<std::uint8_t>> file;
            machine_test::captureLog("", [&] { file = psx::state::buildImage(*title.machine.game, error); });
            // A file whose title section stages and whose images section stops short.
            std::optional<psx::state::ParsedImage> parsed = psx::state::ImageReader::parse(*file, error);
            psx::state::ImageWriter writer;
            for (const psx::state::ImageSection& section : parsed->sections) {
                // A view into the parsed bytes, not a copy, so parsed has to outlive the loop.
                // Every section is passed on unchanged and in its old order except the images one,
                // which keeps only its first byte.
                const auto bytes = std::span<const std::uint8_t>(parsed->bytes).subspan(section.offset, section.length);
                writer.append(section.name, section.name == "images" ? bytes.first(1) : bytes);
            }
            std::optional<psx::state::ApplyReport> report;
            machine_test::captureLog("",
                                     [&] { report = psx::state::applyImage(*title.machine.game, writer.bytes, error); });
            if (!report) {
                // Reached only when the file was refused. The abort then shows that the frame
                // staged by the title section was dropped with the rest; if the file were
                // accepted, the statement would end normally and the death check would fail.
                title.driver().apply(title.core());
                title.driver().restored(title.core());
            }
        },
        "orvik1.frame-driver: restored without a loaded gameplay frame");
}

}  // namespace
