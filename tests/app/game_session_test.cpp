// A session's boot on a fresh Game, its step loop between the host turns, how it decides its
// result, and what its end reports.

#include "app/game_session.hpp"

#include <gtest/gtest.h>

#include <format>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/game.hpp"
#include "app/host.hpp"
#include "devices/spu/spu.hpp"
#include "machine/executor/executor.hpp"
#include "tests/app/test_title.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/host/input_test_support.hpp"
#include "tests/machine/log_capture.hpp"

namespace {

using machine_test::captureLog;
using psx::host::GameSession;
using psx::host::SessionResult;

// A renderer without a window whose fault is a plain flag, so a test can raise a GPU fault at a
// chosen moment.
class FaultRenderer final : public psx::host::Renderer {
public:
    bool faultLatched() const override { return latched; }
    void setWindowTitle(std::string_view) override {}
    bool windowShown() const override { return false; }
    void showFatalMessage() override {}
    bool latched = false;
};

// Builds a Host around the fake renderer and makes sessions on it. The catalog and the probed
// title are declared before the host, so they are destroyed after it; a test declares its sessions
// after this object so that they end first.
struct SessionHost {
    SessionHost() {
        psx::host::HostDevices devices;
        auto fault = std::make_unique<FaultRenderer>();
        // The raw pointer is taken before ownership moves into the devices and then the host. It
        // is valid as long as the host keeps its renderer.
        renderer = fault.get();
        devices.renderer = std::move(fault);
        // Unpaced, the steps run as fast as the host can.
        const psx::host::LaunchConfig unpaced{.nopace = true, .repl = false, .package = {}};
        captureLog("", [&] { host = std::make_unique<psx::host::Host>(catalog, unpaced, std::move(devices)); });
        // A budget of 0 means no limit, so the tests that set none can step freely. The count of
        // steps taken is cleared with it.
        context().runBudget->budget = 0;
        context().runBudget->stepsTaken = 0;
    }
    psx::host::HostContext& context() { return host->context(); }
    // A product session obeys the quit flag and the run budget and reports its run at the end; a
    // preview, made with false, does none of these.
    std::unique_ptr<GameSession> session(bool product = true) {
        return std::make_unique<GameSession>(catalog, probed, product, false, context());
    }

    shell_test::TestCatalog catalog;
    psx::host::ProbedTitle probed = shell_test::availableTestTitle();
    FaultRenderer* renderer = nullptr;
    std::unique_ptr<psx::host::Host> host;
};

// Steps until the session has a result or the limit is reached.
void run(GameSession& session, int limit) {
    // The result is looked at before each step, and the limit keeps a session that fails to end
    // from hanging the test. The step() call that finds an end runs no guest step and is not
    // counted, so the limit must exceed the expected steps by at least one.
    for (int i = 0; i < limit && session.result() == SessionResult::Running; ++i) session.step();
}

TEST(GameSession, BootWiresTheMachineAndBindsIt) {
    SessionHost h;
    auto session = h.session();
    std::string log;
    bool booted = false;
    log = captureLog("", [&] { booted = session->boot(); });
    ASSERT_TRUE(booted) << log;
    psx::Game& game = *session->game();
    EXPECT_EQ(h.context().shell.bound, &game.core);
    EXPECT_EQ(h.catalog.titleRuntime.installs, 1);
    EXPECT_EQ(h.catalog.titleRuntime.bootedCore, &game.core);
    // Active low: all ones means no button is held.
    EXPECT_EQ(game.padPort1Word, 0xFFFF);
    EXPECT_NE(game.biosHle.findDevice("bu"), 0u);
    EXPECT_EQ(game.core.regs[psx::kRegA0], 1u);
    EXPECT_EQ(game.core.regs[psx::kRegA1], 0u);
    EXPECT_EQ(game.core.regs[psx::kRegPc], shell_test::kTestEntry);
    EXPECT_EQ(game.title, &shell_test::kTestTitle);
    EXPECT_EQ(game.familyName, "Testfamily");
    EXPECT_EQ(game.prepared, 1);
    EXPECT_EQ(game.discImage.discEnvVar, std::string_view("TANDREL_TEST_TITLE_DISC"));
    EXPECT_NE(log.find("[boot] admitted scratch/test-assets/test/TEST_000.01: entry 0x80010000 load 0x80010000 "
                       "text 0x800 sp 0x"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[boot] live control channel not requested, store observer armed\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[session] Test Title (TEST_000.01) booted\n"), std::string::npos) << log;

    // A second boot() answers true but does nothing more. The unchanged install count backs up the
    // pointer comparison, since a newly made Game could by chance land at the old address.
    psx::Game* const first = session->game();
    EXPECT_TRUE(session->boot());
    EXPECT_EQ(session->game(), first);
    EXPECT_EQ(h.catalog.titleRuntime.installs, 1);
}

TEST(GameSession, RefusedBootsLeaveTheSessionUnbooted) {
    SessionHost h;
    // The two refusals come at different depths. A title that is not available is turned away
    // before a Game is made, so game() is null; a bad executable is turned away at its admission,
    // before the runtime's install.
    h.probed.status = psx::host::ProbeStatus::NotProvisioned;
    auto missing = h.session();
    std::string log = captureLog("", [&] { EXPECT_FALSE(missing->boot()); });
    EXPECT_NE(log.find("[boot:error] Test Title has no authenticated executable\n"), std::string::npos) << log;
    EXPECT_EQ(missing->game(), nullptr);

    h.probed.status = psx::host::ProbeStatus::Available;
    // 16 bytes cannot even hold the 0x800-byte header of a PS-X EXE, so the loader has to refuse
    // them.
    h.probed.bytes.assign(16, 0xAA);
    auto refused = h.session();
    log = captureLog("", [&] { EXPECT_FALSE(refused->boot()); });
    EXPECT_NE(log.find("[boot:error] Test Title refused its executable scratch/test-assets/test/TEST_000.01: "),
              std::string::npos)
        << log;
    EXPECT_FALSE(refused->booted());
    EXPECT_EQ(h.catalog.titleRuntime.installs, 0);
    refused->step();  // an unbooted session does not step
    EXPECT_EQ(refused->steps(), 0u);
}

TEST(GameSession, TheRunBudgetEndsAProductSessionAfterItsLastStep) {
    SessionHost h;
    h.context().runBudget->budget = 120;
    auto session = h.session();
    std::string log = captureLog("", [&] {
        ASSERT_TRUE(session->boot());
        // The limit lies far above the budget of 120, so it is the budget that ends the run. Step
        // 120 still runs; the call after it finds the budget used up.
        run(*session, 1000);
    });
    EXPECT_EQ(session->result(), SessionResult::RunBudget);
    EXPECT_EQ(session->steps(), 120u);
    EXPECT_EQ(session->game()->presentation->fence(), 120u);
    EXPECT_NE(log.find("[session] Test Title reached its run budget of 120 step(s)\n"), std::string::npos) << log;

    // The budget belongs to the host: the next session of the process has none left.
    auto next = h.session();
    log = captureLog("", [&] {
        ASSERT_TRUE(next->boot());
        run(*next, 1000);
    });
    EXPECT_EQ(next->result(), SessionResult::RunBudget);
    // The steps taken are kept in the host's context, so 120 of 120 are gone before this session
    // begins. Its log names the 0 steps that were left for it, not the original budget.
    EXPECT_EQ(next->steps(), 0u);
    EXPECT_NE(log.find("reached its run budget of 0 step(s)"), std::string::npos) << log;
}

TEST(GameSession, QuitRequestsEndAProductSessionOnly) {
    SessionHost h;
    auto preview = h.session(false);
    captureLog("", [&] { ASSERT_TRUE(preview->boot()); });
    *h.context().quitFlag = 1;
    // With 5 steps taken against a budget of 1, a product session would end at once. The preview
    // runs its 3 steps and also leaves the quit flag for somebody else to take.
    h.context().runBudget->budget = 1;
    h.context().runBudget->stepsTaken = 5;
    captureLog("", [&] { run(*preview, 3); });
    EXPECT_EQ(preview->result(), SessionResult::Running);  // neither the quit flag nor the budget
    EXPECT_EQ(preview->steps(), 3u);
    EXPECT_EQ(*h.context().quitFlag, 1);
    // Back to no limit, so the product session below can end through the quit flag alone.
    h.context().runBudget->budget = 0;

    auto product = h.session();
    std::string log = captureLog("", [&] {
        ASSERT_TRUE(product->boot());
        run(*product, 3);
    });
    EXPECT_EQ(product->result(), SessionResult::Quit);
    // Taking the request clears it; left at 1 it would end the next product session as well,
    // before its first step.
    EXPECT_EQ(*h.context().quitFlag, 0);  // taken once
    EXPECT_NE(log.find("[session] Test Title was asked to quit after 0 step(s)\n"), std::string::npos) << log;

    auto debugQuit = h.session();
    captureLog("", [&] {
        ASSERT_TRUE(debugQuit->boot());
        debugQuit->step();
        // The debug server is a second source of a quit. It is set after one step and taken the
        // same way: the session ends with 1 step counted and the request is cleared.
        debugQuit->game()->debugServer.quitRequested = true;
        run(*debugQuit, 3);
    });
    EXPECT_EQ(debugQuit->result(), SessionResult::Quit);
    EXPECT_EQ(debugQuit->steps(), 1u);
    EXPECT_FALSE(debugQuit->game()->debugServer.quitRequested);
}

// Once a result is set, later checks answer true without looking for another cause. The quit flag
// and the fault raised afterwards change nothing, and the flag is not consumed by a session that
// has already ended.
TEST(GameSession, TheFirstResultStaysAndAnUnbootedSessionHasNone) {
    SessionHost h;
    auto session = h.session();
    EXPECT_FALSE(session->checkEnd());
    captureLog("", [&] { ASSERT_TRUE(session->boot()); });
    session->game()->runEnded = 1;
    captureLog("", [&] { EXPECT_TRUE(session->checkEnd()); });
    *h.context().quitFlag = 1;
    h.renderer->latched = true;
    EXPECT_TRUE(session->checkEnd());
    EXPECT_EQ(session->result(), SessionResult::RunEnded);
    EXPECT_EQ(*h.context().quitFlag, 1);  // left for the session that is still running
}

// The four causes are set together before the first check, so the result shows their priority and
// not the order in which they arrived.
TEST(GameSession, AGpuFaultWinsOverEveryOtherEnd) {
    SessionHost h;
    auto session = h.session();
    captureLog("", [&] { ASSERT_TRUE(session->boot()); });
    *h.context().quitFlag = 1;
    session->game()->returnToSelector = 1;
    session->game()->runEnded = 1;
    h.renderer->latched = true;
    EXPECT_TRUE(session->checkEnd());
    EXPECT_EQ(session->result(), SessionResult::GpuFault);
}

TEST(GameSession, TheTitlesOwnEndsStopEverySession) {
    SessionHost h;
    // Previews are used here because they ignore the quit flag and the budget: what ends them must
    // be the title's own request.
    auto back = h.session(false);
    captureLog("", [&] { ASSERT_TRUE(back->boot()); });
    back->game()->returnToSelector = 1;
    EXPECT_TRUE(back->returnRequested());
    // The request is found before the guest runs, so the step count stays at 0.
    back->step();
    EXPECT_EQ(back->result(), SessionResult::ReturnToSelector);
    EXPECT_EQ(back->steps(), 0u);

    auto ended = h.session(false);
    std::string log = captureLog("", [&] {
        ASSERT_TRUE(ended->boot());
        ended->step();
        ended->game()->runEnded = 1;
        run(*ended, 3);
    });
    EXPECT_EQ(ended->result(), SessionResult::RunEnded);
    EXPECT_NE(log.find("[session] Test Title ended its run after 1 step(s)\n"), std::string::npos) << log;
}

// Waiting may be asked for before boot(): the machine still boots, and the log line says it is
// paused. While it waits, step() returns without counting, and resumeInPanel() lets the next call
// through.
TEST(GameSession, AWaitingSessionDoesNotStep) {
    SessionHost h;
    auto session = h.session(false);
    session->waitInPanel();
    const std::string log = captureLog("", [&] { ASSERT_TRUE(session->boot()); });
    EXPECT_NE(log.find("[session] Test Title (TEST_000.01) booted — paused, waiting in its picker panel\n"),
              std::string::npos)
        << log;
    session->step();
    EXPECT_EQ(session->steps(), 0u);
    session->resumeInPanel();
    session->step();
    EXPECT_EQ(session->steps(), 1u);
}

TEST(GameSession, AFirstPictureNeedsTheDisplayOn) {
    SessionHost h;
    auto session = h.session();
    captureLog("", [&] { ASSERT_TRUE(session->boot()); });
    session->step();
    EXPECT_FALSE(session->picturePresented());
    // GP1 command 0x03 switches the display, with bit 0 set meaning off. The step before this one
    // ran with the display still off and therefore did not count as a picture.
    session->core().gpu()->writeGp1(0x03000000, 0);  // display enabled
    session->step();
    EXPECT_TRUE(session->picturePresented());
    session->core().gpu()->writeGp1(0x03000001, 0);
    session->step();
    EXPECT_TRUE(session->picturePresented());  // once set it stays
}

TEST(GameSession, TheEndOfAProductSessionReportsItsRunAndUnbinds) {
    SessionHost h;
    auto session = h.session();
    captureLog("", [&] {
        // No budget, quit or fault is pending, so the run stops at its limit of 4 with the session
        // still running. The report is written by the session's destruction, not by a result.
        ASSERT_TRUE(session->boot());
        run(*session, 4);
    });
    const std::string log = captureLog("", [&] { session.reset(); });
    EXPECT_NE(log.find("[runtime] run complete: product_steps=4 presentation_fences=4\n"), std::string::npos) << log;
    EXPECT_EQ(h.catalog.titleRuntime.runsEnded, 1);
    EXPECT_EQ(h.context().shell.bound, nullptr);

    auto preview = h.session(false);
    captureLog("", [&] { ASSERT_TRUE(preview->boot()); });
    const std::string quiet = captureLog("", [&] { preview.reset(); });
    EXPECT_EQ(quiet.find("run complete"), std::string::npos) << quiet;
    // Still 1 from the product session: ending a preview neither tells the runtime that a run
    // ended nor logs a summary.
    EXPECT_EQ(h.catalog.titleRuntime.runsEnded, 1);
}

TEST(GameSession, TheBootSaveStateIsTheFirstProductSessionsOnly) {
    // Set before the host is built, so that the context starts with a load pending.
    const knob_test::RuntimeKnob state("TANDREL_LOAD_STATE", "scratch/some.state");
    SessionHost h;
    auto preview = h.session(false);
    captureLog("", [&] { ASSERT_TRUE(preview->boot()); });  // a preview loads nothing
    EXPECT_EQ(h.context().loadStatePending, 1);
    preview.reset();
    {
        auto product = h.session();
        // The state named by the knob cannot be loaded, and that fails the whole boot instead of
        // starting the title from its beginning.
        const std::string log = captureLog("", [&] { EXPECT_FALSE(product->boot()); });
        EXPECT_TRUE(product->stateLoadFailed());
        EXPECT_NE(log.find("[boot:error] TANDREL_LOAD_STATE=scratch/some.state: "), std::string::npos) << log;
    }
    // The pending load is used up even though it failed. The knob is still set below, so the later
    // session can boot just because nothing is pending any more.
    EXPECT_EQ(h.context().loadStatePending, 0);
    h.context().loadStatePending = 0;  // an earlier product session of the process took it
    auto later = h.session();
    captureLog("", [&] { EXPECT_TRUE(later->boot()); });
}

// The Core is bound before the runtime's install runs, so an install that throws leaves an
// unbooted session whose machine is the bound one; its end must free the slot with the machine.
TEST(GameSession, ABootThatThrowsAfterBindingLeavesNoMachineBound) {
    SessionHost h;
    h.catalog.titleRuntime.installThrows = true;
    auto session = h.session();
    captureLog("", [&] { EXPECT_THROW(session->boot(), std::runtime_error); });
    EXPECT_FALSE(session->booted());
    // game() is not null although booted() is false: the machine was made and bound before the
    // install threw. A check of booted() alone would miss that there is something to unbind.
    ASSERT_EQ(h.context().shell.bound, &session->game()->core);
    const std::string log = captureLog("", [&] { session.reset(); });
    EXPECT_EQ(h.context().shell.bound, nullptr);
    // This is a product session, but one that did not finish booting has no run to report.
    EXPECT_EQ(log.find("run complete"), std::string::npos) << log;
}

// EXPECT_DEATH runs the statement in a child process and matches its error output against a
// regular expression, hence the escaped brackets and parentheses. GoogleTest runs suites whose
// names end in DeathTest ahead of the others.
TEST(GameSessionDeathTest, AskingForTheCoreBeforeBootAborts) {
    SessionHost h;
    auto session = h.session();
    EXPECT_DEATH(session->core(), "\\[session:error\\] Test Title asked for its Core before boot\\(\\)");
}

TEST(GameSession, SelectorControlsReachTheMachine) {
    SessionHost h;
    // Built directly because the helper passes false for the fourth argument.
    auto session = std::make_unique<GameSession>(h.catalog, h.probed, false, true, h.context());
    int calls = 0;
    session->attachPaneCallbacks([&] { ++calls; }, [&] { calls += 10; });
    // Set before the machine exists; boot() has to carry it over to the pad service it creates.
    session->setInputFocus(false);
    captureLog("", [&] { ASSERT_TRUE(session->boot()); });
    input_test::drainEvents();
    input_test::pushKey(SDL_SCANCODE_K, true);  // Cross held
    session->game()->pad->serviceFrame();
    EXPECT_EQ(session->game()->padPort1Word, 0xFFFF);  // withheld without the focus
    session->setInputFocus(true);
    session->game()->pad->serviceFrame();
    // Cross is bit 14 and active low: 0xFFFF without 0x4000 is 0xBFFF. The key went down while
    // input was withheld, yet its press edge is reported in the first frame that has the focus.
    EXPECT_EQ(session->game()->padPort1Word, 0xBFFF);
    EXPECT_EQ(session->game()->pad->pressedEdges(), psx::host::PadService::kCross);
    // Released and serviced at the end so that no held key is left for a later test.
    input_test::pushKey(SDL_SCANCODE_K, false);
    session->game()->pad->serviceFrame();
}

}  // namespace

namespace boot_order {

using machine_test::captureLog;

// Every service the boot drives writes its name into one list, so the test sees their order.
using Journal = std::vector<std::string>;

bool storesWatched(psx::Core& core) { return core.executor().observedStores().armed; }

// The pad clear follows the SPU's reset, the binding of the machine and the SPU field's start.
class RecordingPad final : public psx::host::PadService {
public:
    // Holds plain pointers: the Game owns this pad, and the journal lives in the runtime, which
    // the catalog keeps beyond the session.
    RecordingPad(psx::Game& game, Journal& journal) : game_(&game), journal_(&journal) {}
    void serviceFrame() override {}
    std::uint16_t pressedEdges() const override { return 0; }
    void clearButtons() override {
        // Admission left 0x8000 in this register, so reading 0 shows that the reset ran in
        // between. The read names no SPU and goes to the selected one, so it also leans on the
        // boot having bound the machine's SPU by now.
        const bool reset = psx::spu::readRegister(0x1AA) == 0;
        const bool bound = psx::host::SpuClock::current() == &game_->spuClock;
        const bool started = game_->spuField.state != psx::host::SpuFieldService::kNotStarted;
        journal_->push_back(std::format("pad clear (spu reset={} bound={} started={})", reset, bound, started));
    }
    void withholdInput(bool) override {}
    void restoreButtons(std::uint16_t) override {}

private:
    psx::Game* game_;
    Journal* journal_;
};

// Stands in for the real presentation and draws nothing. A commit just advances one counter, which
// serves as both the fence and the number of pictures.
class RecordingPresentation final : public psx::host::Presentation {
public:
    void commit(psx::Core&, std::uint32_t) override { ++fence_; }
    std::uint64_t fence() const override { return fence_; }
    std::uint64_t presentedPictures() const override { return fence_; }
    void setFixedSize(std::int32_t, std::int32_t) override {}
    void clearFixedSize() override {}
    void setPaneHost(psx::host::PaneHost) override {}
    psx::host::PanelPicture panelPicture() const override { return {}; }

private:
    std::uint64_t fence_ = 0;
};

// Takes the Game's place in no step of the boot but notes when its hooks are called, together with
// the machine state at that moment. It also puts the recording pad and presentation in place, so
// their entries land in the same journal.
class RecordingRuntime final : public psx::game::GameRuntime {
public:
    psx::game::TitleDebugMenu* debugMenu() override { return nullptr; }
    psx::host::LoadedExe admitExecutable(psx::Core& core, std::span<const std::uint8_t> executable) override {
        journal.push_back("admit");
        // What the boot's SPU reset must clear.
        psx::Game& game = static_cast<psx::Game&>(*core.game);
        psx::spu::select(game.spuClock.spu);
        psx::spu::writeRegister(0x1AA, 0x8000);
        // Deselected again, so the binding seen at the pad clear must be the boot's own work and
        // not a leftover from here.
        psx::spu::select(nullptr);
        // The base class does the real loading, so the boot goes on with a properly admitted
        // executable.
        return GameRuntime::admitExecutable(core, executable);
    }
    // The Game is made inside the boot; its set-up is where the recording services go in.
    std::unique_ptr<psx::game::TitleSessionState> makeSession(psx::game::TitleMachine& machine) override {
        psx::Game& game = static_cast<psx::Game&>(machine);
        journal.push_back("set-up");
        // The pad is replaced during set-up, ahead of admission, so the boot's later
        // clearButtons() call reaches the recording one. The null returned below means this title
        // keeps no session state of its own.
        game.pad = std::make_unique<RecordingPad>(game, journal);
        game.presentation = std::make_unique<RecordingPresentation>();
        return nullptr;
    }
    std::unique_ptr<psx::game::FrameDriver> makeFrameDriver(psx::game::TitleMachine& machine) override {
        psx::Game& game = static_cast<psx::Game&>(machine);
        return std::make_unique<shell_test::PresentingDriver>(game);
    }
    void install(psx::game::TitleMachine& machine) override {
        psx::Game& game = static_cast<psx::Game&>(machine);
        journal.push_back(std::format("install (a0 = {}, stores watched={})", game.core.regs[psx::kRegA0],
                                      storesWatched(game.core)));
        // Static, so the layout outlives this call however the platform keeps hold of it.
        static const psx::hle::VSyncLayout layout{.vsyncAddress = 0x80012340, .counterAddress = 0};
        psx::hle::registerVSyncBoundary(layout, game.platform);
    }
    const psx::game::CropUiLayers* cropUiLayers(psx::Core&) const override {
        journal.push_back("crop layers");
        return cropLayers;
    }
    bool boot(psx::Core& core) override {
        const auto& present = static_cast<psx::Game*>(core.game)->presentClock;
        // Recorded just before the answer is given: by now one present has been counted, its
        // signal is no longer pending, and the store observer, still unarmed at install, is
        // watching.
        journal.push_back(std::format("boot (presents={} signal pending={} stores watched={})", present.presents,
                                      present.signalPending, storesWatched(core)));
        return bootAnswer;
    }

    // Mutable because cropUiLayers() is const and still has to record that it was called.
    mutable Journal journal;
    bool bootAnswer = true;
    // Only compared with null by the boot.
    const psx::game::CropUiLayers* cropLayers = nullptr;
};

class RecordingCatalog final : public psx::host::TitleCatalog {
public:
    std::string_view familyName() const override { return "Testfamily"; }
    std::filesystem::path assetDirectory() const override { return "scratch/test-assets"; }
    std::span<const psx::host::TitleIdentity> entries() const override { return {&shell_test::kTestTitle, 1}; }
    psx::game::GameRuntime& runtime(std::size_t) override { return titleRuntime; }
    RecordingRuntime titleRuntime;
};

TEST(GameSession, BootDrivesItsServicesInOrder) {
    RecordingCatalog catalog;
    std::unique_ptr<psx::host::Host> host;
    captureLog("", [&] { host = std::make_unique<psx::host::Host>(catalog, psx::host::LaunchConfig{}); });
    const psx::host::ProbedTitle probed = shell_test::availableTestTitle();
    // Declared after the catalog and the host, so it is destroyed before them; it works on both by
    // reference.
    psx::host::GameSession session(catalog, probed, true, false, host->context());
    // Set after the host is built but before boot(), which is when the observer is armed.
    const knob_test::RuntimeKnob watched("TANDREL_STORE_OBSERVE", "80012A34");
    captureLog("", [&] { ASSERT_TRUE(session.boot()); });
    // The order is what counts. The SPU is reset, bound and started before the pad is cleared; the
    // install sees a0 already set but no stores watched; the crop layers are asked for after the
    // install; and the runtime's own boot comes last. Comparing whole lists also catches a hook
    // that is called twice or not at all.
    const Journal expected{"set-up",
                           "admit",
                           "pad clear (spu reset=true bound=true started=true)",
                           "install (a0 = 1, stores watched=false)",
                           "crop layers",
                           "boot (presents=1 signal pending=false stores watched=true)"};
    EXPECT_EQ(catalog.titleRuntime.journal, expected);
}

// A runtime whose boot is refused (its native start-up code found nothing it could run) fails
// the session's boot, which the application ends with its boot-failure result.
TEST(GameSession, ARefusedBootFailsTheSessionsBoot) {
    RecordingCatalog catalog;
    catalog.titleRuntime.bootAnswer = false;
    std::unique_ptr<psx::host::Host> host;
    captureLog("", [&] { host = std::make_unique<psx::host::Host>(catalog, psx::host::LaunchConfig{}); });
    const psx::host::ProbedTitle probed = shell_test::availableTestTitle();
    psx::host::GameSession session(catalog, probed, true, false, host->context());
    // Starts as true, so the false expected below has to come from boot() itself.
    bool booted = true;
    const std::string log = captureLog("", [&] { booted = session.boot(); });
    EXPECT_FALSE(booted);
    EXPECT_FALSE(session.booted());
    EXPECT_NE(log.find("Test Title did not start: its runtime refused the boot"), std::string::npos) << log;
}

// The overlay offers the crop of a widened picture only to a title with crop UI layers; a
// machine without a GPU device draws no depth view, so none is offered.
TEST(GameSession, BootTellsTheVideoSettingsWhatTheTitleOffers) {
    for (bool layers : {false, true}) {
        RecordingCatalog catalog;
        static const int someLayers = 0;
        // Any address that is not null will do as the layers: the boot compares the pointer with
        // null and does not read through it. An int is therefore enough to stand behind the cast.
        if (layers) catalog.titleRuntime.cropLayers = reinterpret_cast<const psx::game::CropUiLayers*>(&someLayers);
        std::unique_ptr<psx::host::Host> host;
        captureLog("", [&] { host = std::make_unique<psx::host::Host>(catalog, psx::host::LaunchConfig{}); });
        const psx::host::ProbedTitle probed = shell_test::availableTestTitle();
        psx::host::GameSession session(catalog, probed, true, false, host->context());
        captureLog("", [&] { ASSERT_TRUE(session.boot()); });
        EXPECT_EQ(session.game()->video.widescreenCrop, layers);
        EXPECT_EQ(session.game()->cropUiLayers, layers ? 1 : 0);
        // Expected false in both rounds, since the host is built without a GPU device whatever the
        // title offers.
        EXPECT_FALSE(session.game()->video.depthAvailable);
    }
}

}  // namespace boot_order
