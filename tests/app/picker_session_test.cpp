// The selector's session on a host without a window: how its frame loop ends (run budget, window
// close, a GPU fault), the panel limit, and that the runtime forgets the entries
// of a session that ended.

#include "app/picker/picker_session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/game.hpp"
#include "app/host.hpp"
#include "app/picker/picker_entries.hpp"
#include "app/picker/picker_layout.hpp"
#include "app/picker/picker_panels.hpp"
#include "app/picker/picker_runtime.hpp"
#include "app/title_catalog.hpp"
#include "config/command_line.hpp"
#include "machine/game_hardware.hpp"
#include "tests/app/picker_fixture.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/machine/log_capture.hpp"
#include "titles/runtime/pending_title_runtime.hpp"

namespace {

using picker_test::Probe;
using picker_test::ProbedCatalog;
using psx::host::PickerEntries;
using psx::host::PickerResult;
using psx::host::PickerRuntime;
using psx::host::PickerSession;
using Outcome = PickerResult::Outcome;

// Runs selector sessions on a host whose renderer can do little more than report a fault, to reach
// each way out of the frame loop. The host, the catalog and the runtime belong to the fixture and
// outlive the sessions that the tests create. Constructing a session publishes its entries to the
// runtime, and the end of its run or its destruction withdraws them. Tests of how a run ends
// mostly use a filter that admits no title, so that nothing boots. Input tests skip the run and
// call stepInput once for each frame.
class FaultRenderer final : public psx::host::Renderer {
public:
    bool faultLatched() const override { return fault; }
    void setWindowTitle(std::string_view) override {}
    void showFatalMessage() override {}
    bool fault = false;
};

// A catalog over the probed rows. It owns them, so the identities it hands out live as long as it
// does, and it gives the same pending runtime for every index.
class ProbedTitles final : public psx::host::TitleCatalog {
public:
    explicit ProbedTitles(const std::vector<Probe>& rows) : probe(rows) {}
    std::string_view familyName() const override { return "Pickers"; }
    std::filesystem::path assetDirectory() const override { return "scratch/assets"; }
    std::span<const psx::host::TitleIdentity> entries() const override { return probe.identities(); }
    psx::game::GameRuntime& runtime(std::size_t) override { return titleRuntime; }

    ProbedCatalog probe;
    psx::game::PendingTitleRuntime titleRuntime;
};

// Takes the first count names. The count must not exceed the nine in the table, or the range would
// run past its end.
std::vector<Probe> titles(int count) {
    static const char* const kIds[] = {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8"};
    return {std::begin(kIds), std::begin(kIds) + count};
}

class PickerSessionTest : public testing::Test {
protected:
    PickerSessionTest() {
        auto renderer = std::make_unique<FaultRenderer>();
        // The plain pointer is taken before the renderer moves into the host. The host owns it
        // from then on, so the pointer is good only while the host lives.
        renderer_ = renderer.get();
        machine_test::captureLog("", [&] {
            host_ = std::make_unique<psx::host::Host>(
                catalog_, psx::host::LaunchConfig{.nopace = true, .repl = false, .package = {}},
                psx::host::HostDevices{.renderer = std::move(renderer)});
        });
    }

    psx::host::HostContext& context() { return host_->context(); }
    // Refers to the host's own budget, which lasts beyond a single session, so each test that runs
    // a session sets it first.
    psx::host::RunBudget& budget() { return *context().runBudget; }

    struct Ran {
        PickerResult result;
        std::vector<std::string> lines;  // of the selector's channel
        std::string log;
    };
    // Runs the session and returns its result with the log, both whole and cut down to the
    // selector's lines. The lines are moved out of the split copy, so the whole log stays
    // available for failure messages.
    Ran run(PickerSession& session) {
        Ran ran;
        ran.log = machine_test::captureLog("", [&] { ran.result = session.run(); });
        for (std::string& line : knob_test::logged_lines(ran.log))
            if (line.starts_with("[picker")) ran.lines.push_back(std::move(line));
        return ran;
    }

    // Set before the constructor body builds the host, as members are initialised ahead of it.
    knob_test::RuntimeKnob watchdog_{"TANDREL_WATCHDOG", "0"};
    ProbedTitles catalog_{titles(8)};
    // A filter that admits no title: a selector without panels.
    std::vector<std::string_view> none_{"none"};
    FaultRenderer* renderer_ = nullptr;
    // Declared after the catalog it was built with, so it is destroyed before it.
    std::unique_ptr<psx::host::Host> host_;
    PickerRuntime runtime_;
};

TEST_F(PickerSessionTest, WithNoChoiceTheRunBudgetEndsTheSelectorWithItsLine) {
    const PickerEntries entries(catalog_.probe.probed, none_);
    struct Case {
        std::uint64_t budget, taken;
        const char* line;
    };
    // The frames left are the budget less the steps already taken: 5 - 2 = 3. A budget that is
    // used up, or exceeded as with 9 of 4, leaves no frame at all.
    const Case cases[] = {
        {5, 2, "[picker] selector ended after 3 frame(s) with no choice; "},
        {4, 4, "[picker] selector ended after 0 frame(s) with no choice; "},  // used up by earlier sessions
        {4, 9, "[picker] selector ended after 0 frame(s) with no choice; "},
    };
    for (const Case& c : cases) {
        budget() = {.budget = c.budget, .stepsTaken = c.taken};
        PickerSession session(runtime_, catalog_, entries, context());
        const Ran ran = run(session);
        EXPECT_EQ(ran.result.outcome, Outcome::NoChoice) << c.line;
        EXPECT_EQ(ran.result.chosen, nullptr);
        // Frames bring the count up to the budget, as from 2 to 5. A count already past it stays,
        // so the third case keeps 9.
        EXPECT_EQ(budget().stepsTaken, std::max(c.budget, c.taken)) << "every frame counts against the budget";
        EXPECT_TRUE(std::ranges::any_of(ran.lines, [&](const std::string& line) { return line.starts_with(c.line); }))
            << ran.log;
        // The end of the run does not take the game state down; it can still be read from the
        // session.
        ASSERT_NE(session.game(), nullptr) << "kept until the session goes";
        EXPECT_EQ(session.game()->familyName, "Pickers");
        EXPECT_EQ(session.game()->debugServer.mode, 1);
        EXPECT_EQ(session.game()->debugServer.focused.core, nullptr) << "no panel has booted";
    }
}

TEST_F(PickerSessionTest, AClosedWindowEndsTheSelectorAtItsNextFrame) {
    const PickerEntries entries(catalog_.probe.probed, none_);
    budget() = {.budget = 0, .stepsTaken = 0};  // unlimited: only the quit ends it
    PickerSession session(runtime_, catalog_, entries, context());
    *context().quitFlag = 1;
    // The quit was raised before the run, so the loop ends before its first frame is counted.
    const Ran ran = run(session);
    EXPECT_EQ(ran.result.outcome, Outcome::NoChoice);
    // If the flag stayed set, the next session on this host would end at once as well.
    EXPECT_EQ(*context().quitFlag, 0) << "the reader clears it";
    // The whole list is compared, so the line about a run without a choice must not appear beside
    // this one.
    EXPECT_EQ(ran.lines, std::vector<std::string>{"[picker] selector asked to quit after 0 frame(s)"}) << ran.log;
}

TEST_F(PickerSessionTest, ALatchedFaultEndsTheSelectorWithoutALine) {
    const PickerEntries entries(catalog_.probe.probed, none_);
    budget() = {.budget = 0, .stepsTaken = 0};
    // The fault is latched before the run and the budget is unlimited, so the fault alone ends the
    // loop.
    renderer_->fault = true;
    PickerSession session(runtime_, catalog_, entries, context());
    const Ran ran = run(session);
    // An outcome of its own, so that the caller can tell a lost GPU from a selector closed without
    // a choice.
    EXPECT_EQ(ran.result.outcome, Outcome::GpuFault);
    EXPECT_TRUE(ran.lines.empty()) << ran.log;
}

// The runtime outlives every session of the selector loop; a verb that reaches it after a
// session ended must not read that session's entries, which are gone with it.
TEST_F(PickerSessionTest, AVerbAfterTheSessionEndedFindsNoSelectorUp) {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    const auto say = [&](std::string_view line) {
        std::string reply;
        runtime_.debugMenu()->runVerb(hw->core, CommandLine::tokenize(line), reply);
        return reply;
    };
    // One frame is enough: the run must return by itself for the verb to be tried after it.
    budget() = {.budget = 1, .stepsTaken = 0};
    {
        // The catalog, the entries and the session live in this inner block, so all three are
        // destroyed before the last verbs are typed.
        ProbedCatalog probed({{"gone"}});
        const PickerEntries entries(probed.probed, {});
        PickerSession session(runtime_, catalog_, entries, context());
        // The construction has published the entries already; no frame has run yet.
        EXPECT_EQ(say("picker"), "gone SERIAL_gone available");
        (void)run(session);
        // The session object still exists here, so it is the end of the run that withdraws the
        // entries, ahead of the destructor.
        EXPECT_EQ(say("picker"), "refused: the selector is not up") << "the run ended";
    }
    for (const char* line : {"picker", "select left"})
        EXPECT_NE(say(line).find("refused: "), std::string::npos) << line;
}

// One selector frame's input over three panels, from the focus on panel 0: the pad's newly
// pressed buttons and the verbs typed before the frame.
TEST_F(PickerSessionTest, PadAndDebugRequestsOfAFrameAddUpAndConfirmTheFocusTheyReach) {
    using psx::host::kPickerCross;
    using psx::host::kPickerLeft;
    using psx::host::kPickerRight;
    using psx::host::kPickerStart;
    // One frame of input and what must hold after it: the focused panel, and the panel confirmed
    // or -1 for none.
    struct Frame {
        std::uint16_t pressed;
        std::vector<const char*> verbs;
        std::int32_t focus;
        std::int32_t confirmed;
    };
    struct Case {
        const char* name;
        std::vector<Frame> frames;
    };
    // Pad and verb steps are summed before they are applied, so Right with "select right" goes
    // from 0 to 2. In "a step and a panel" the step leads to 1 and the name then sets 1; the other
    // way round would end on 2. In "pick over Cross" Right leads to 1, but the picked t2 is what
    // gets focused and confirmed. The empty second frame of "taken once" shows that a pick is not
    // confirmed twice.
    const Case cases[] = {
        {"Left on the first", {{kPickerLeft, {}, 2, -1}}},
        {"Right wraps", {{kPickerRight, {}, 1, -1}, {kPickerRight, {}, 2, -1}, {kPickerRight, {}, 0, -1}}},
        {"Start with Right", {{kPickerStart | kPickerRight, {}, 1, 1}}},
        {"Cross with Left", {{kPickerCross | kPickerLeft, {}, 2, 2}}},
        {"a select step and Right", {{kPickerRight, {"select right"}, 2, -1}}},
        {"two steps left, one right", {{0, {"select left", "select left", "select right"}, 2, -1}}},
        {"a panel by name, then a step", {{0, {"select t2"}, 2, -1}, {0, {"select left"}, 1, -1}}},
        {"a step and a panel", {{0, {"select t1", "select right"}, 1, -1}}},  // the steps go first
        {"pick", {{0, {"pick t1"}, 1, 1}}},
        {"the second pick", {{0, {"pick t1", "pick t2"}, 2, 2}}},
        {"pick over Cross", {{kPickerCross | kPickerRight, {"pick t2"}, 2, 2}}},
        {"taken once", {{0, {"pick t1"}, 1, 1}, {0, {}, 1, -1}}},
    };
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    const std::vector<std::string_view> three = {"t0", "t1", "t2"};
    const PickerEntries entries(catalog_.probe.probed, three);
    for (const Case& c : cases) {
        // A new session for each case puts the focus back on panel 0 and drops requests left from
        // the case before.
        PickerSession session(runtime_, catalog_, entries, context());
        psx::host::PickerLayout layout(entries.panelCount(), {});
        for (std::size_t f = 0; f < c.frames.size(); ++f) {
            const Frame& frame = c.frames[f];
            // The verbs are typed after the session is built, since its construction publishes the
            // entries that give them their names.
            for (const char* verb : frame.verbs) {
                std::string reply;
                runtime_.debugMenu()->runVerb(hw->core, CommandLine::tokenize(verb), reply);
                EXPECT_TRUE(reply.starts_with("ok: ")) << c.name << ": " << verb << ": " << reply;
            }
            // Neither a panel nor the -1 for no choice, so a value that was never set fails the
            // check.
            std::int32_t confirmed = -2;
            machine_test::captureLog("", [&] { confirmed = session.stepInput(layout, frame.pressed); });
            EXPECT_EQ(confirmed, frame.confirmed) << c.name << ", frame " << f;
            EXPECT_EQ(session.panels().focused(), frame.focus) << c.name << ", frame " << f;
            const std::vector<float>& targets = layout.targets();
            // The focused panel has the largest target share, so its position shows that the
            // layout was told of the same focus as the panels.
            EXPECT_EQ(std::ranges::max_element(targets) - targets.begin(), frame.focus)
                << c.name << ", frame " << f << ": the widths move towards the focus";
        }
    }
}

TEST_F(PickerSessionTest, WithoutPanelsPadInputAndConfirmsDoNothing) {
    const PickerEntries entries(catalog_.probe.probed, none_);
    PickerSession session(runtime_, catalog_, entries, context());
    psx::host::PickerLayout layout(0, {});
    // A braced list in a range loop needs one element type, and joining two button masks with |
    // gives an int, hence the conversions.
    for (const std::uint16_t pressed : {psx::host::kPickerConfirm, std::uint16_t{psx::host::kPickerLeft},
                                        std::uint16_t{psx::host::kPickerRight | psx::host::kPickerStart}}) {
        // Without a panel there is nothing to confirm, so even the confirm buttons return -1, and
        // Left and Right leave the focus at 0.
        EXPECT_EQ(session.stepInput(layout, pressed), -1);
        EXPECT_EQ(session.panels().focused(), 0);
    }
}

using PickerSessionDeathTest = PickerSessionTest;

TEST_F(PickerSessionDeathTest, NinePanelsAbortTheConstructionEightAreLaidOut) {
    // In this style the child process runs the test binary again up to the death statement, so the
    // fixture and the lines before it are executed there too.
    testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // Eight is the largest number of panels allowed, so this construction has to succeed.
    const PickerEntries eight(std::span(catalog_.probe.probed).first(8), {});
    { const PickerSession session(runtime_, catalog_, eight, context()); }
    // This session was never run, so here it is the destructor that withdrew the entries.
    EXPECT_EQ(runtime_.entries(), nullptr) << "the session that went withdrew its entries";
    // A catalog of its own, because the fixture's holds only eight titles. With an empty filter
    // all nine become panels, and the constructor aborts before any frame.
    ProbedTitles nine(titles(9));
    const PickerEntries all(nine.probe.probed, {});
    EXPECT_DEATH({ PickerSession session(runtime_, nine, all, context()); },
                 "9 titles are available and the picker lays out at most 8 panels");
}

}  // namespace
