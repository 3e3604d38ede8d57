/*
 * Boots one title on its own Game, steps it and records the first reason to end. boot() builds the
 * machine, applies panel settings stored earlier, admits the executable and sets booted_ only
 * after every stage has succeeded; until then step() and checkEnd() do nothing. A step checks for
 * an end, runs a field, the shell's product step and the debug turn, then checks again. The quit
 * flag and the run budget belong to the shared host context and are used by product sessions only.
 */
#include "app/game_session.hpp"

#include <atomic>
#include <cstdlib>

#include "app/boot_state.hpp"
#include "app/game.hpp"
#include "app/host.hpp"
#include "app/title_catalog.hpp"
#include "config/env_audit.hpp"
#include "config/knobs.hpp"
#include "host/card/bios_card_services.hpp"
#include "host/store_observer.hpp"
#include "provision/saved_disc.hpp"
#include "support/log.hpp"
#include "titles/runtime/frame_driver.hpp"
#include "titles/runtime/game_runtime.hpp"

namespace psx::host {

namespace {

using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::kWarn;
using vantor::log::logf;

}  // namespace

GameSession::GameSession(TitleCatalog& catalog, const ProbedTitle& title, bool product, bool panel,
                         HostContext& context)
    : catalog_(&catalog), title_(&title), product_(product), panel_(panel), context_(&context) {}

// The boot save state is refused until save states are built (boot_state.hpp).
bool GameSession::boot() {
    if (booted_) return true;
    game::GameRuntime& runtime = catalog_->runtime(title_->index);
    if (title_->status != ProbeStatus::Available) {
        logf(kError, "boot", "{} has no authenticated executable", displayTitle());
        return false;
    }
    // From here a refused boot leaves machine_ set while booted_ stays false, so the setters and
    // step() test booted_ and not the pointer.
    machine_ = std::make_unique<Game>(runtime, *context_->renderer, *context_->controllers, context_->host->launch());
    Game& game = *machine_;
    Core& machineCore = game.core;
    game.panel = panel_ ? 1 : 0;
    game.fromSelector = fromSelector_ ? 1 : 0;
    game.familyName = catalog_->familyName();
    game.title = title_->title;
    game.executablePath = title_->path;

    // Controls used before boot() were only stored in the session; a panel session applies them
    // now that there is a machine to take them.
    if (panel_) {
        if (fixedSizeSet_) game.presentation->setFixedSize(fixedWidth_, fixedHeight_);
        else game.presentation->clearFixedSize();
        game.presentation->setPaneHost(std::move(paneHost_));
        // A move need not empty its source, so the reset makes sure the session keeps no pane host
        // of its own.
        paneHost_ = {};
        // The pad takes the inverse of focus: with inputFocus_ at its initial false, a panel
        // starts with its input withheld.
        game.pad->withholdInput(!inputFocus_);
        game.spuField.audio.claim(audioClaimed_);
    }

    game.discImage.forTitle(SavedDisc(*title_->title));
    game.discImage.ensureOpen();

    const LoadedExe admission = runtime.admitExecutable(machineCore, title_->bytes);
    if (!admission.image) {
        logf(kError, "boot", "{} refused its executable {}: {}", displayTitle(), title_->path.string(),
             admission.refusal);
        return false;
    }
    logf(kInfo, "boot", "admitted {}: entry 0x{:08X} load 0x{:08X} text 0x{:X} sp 0x{:08X}", title_->path.string(),
         admission.header.entry, admission.header.textAddress, admission.header.textSize, machineCore.regs[kRegSp]);

    config::report_environment_once();
    reset_spu(game.spuClock);
    context_->shell.bindCore(machineCore);
    game.spuField.start();
    game.pad->clearButtons();
    install_card_device(game.biosHle);
    // Written after admitExecutable(), which works on the same Core, so admission cannot overwrite
    // them.
    machineCore.regs[kRegA0] = 1;
    machineCore.regs[kRegA1] = 0;
    runtime.install(game);
    game.cropUiLayers = runtime.cropUiLayers(machineCore) != nullptr ? 1 : 0;
    game.video.widescreenCrop = game.cropUiLayers != 0;
    context_->shell.prepareProduct(game);
    game.debugServer.listen();
    StoreObserver::arm(machineCore);
    logf(kInfo, "boot", "live control channel {}, store observer armed",
         config::debug_server_port() != 0 ? "attached" : "not requested");
    if (product_) {
        // The boot's first picture, shown before the guest starts.
        game.presentClock.presentStep(PresentClock::kBootPresent);
        game.presentClock.flushThenIdle();
    }
    if (!runtime.boot(machineCore)) {
        logf(kError, "boot", "{} did not start: its runtime refused the boot", displayTitle());
        return false;
    }

    if (product_ && context_->loadStatePending) {
        // Cleared before the load, so the request is used up even when loading fails and a later
        // boot does not repeat it.
        context_->loadStatePending = 0;
        if (const auto loaded = load_state_at_boot(game); !loaded) {
            // Nothing of the machine goes on running: the application ends the process.
            logf(kError, "boot", "{}", loaded.error());
            // Lets the caller tell a failed state load from the other refusals, which also return
            // false.
            stateLoadFailed_ = true;
            return false;
        }
    }
    game.perf.cadence().restart();
    booted_ = true;
    logf(kInfo, "session", "{} ({}) booted{}", displayTitle(), title_->title->serial,
         waiting_ ? " — paused, waiting in its picker panel" : "");
    return true;
}

bool GameSession::checkEnd() {
    // An ended session keeps its first result, and a session without a machine has none to end.
    if (result_ != SessionResult::Running) return true;
    if (!booted_) return false;
    Game& game = *machine_;
    // The order decides which result wins when several conditions hold: GPU fault, menu quit,
    // return to selector, ended run, then the product-only checks.
    if (context_->renderer->faultLatched()) {
        end(SessionResult::GpuFault);
        return true;
    }
    if (game.quitRequested) {
        logf(kInfo, "session", "{} was asked to quit from its menu after {} step(s)", displayTitle(), steps_);
        end(SessionResult::Quit);
        return true;
    }
    if (game.returnToSelector) {
        end(SessionResult::ReturnToSelector);
        return true;
    }
    if (game.runEnded) {
        logf(kInfo, "session", "{} ended its run after {} step(s)", displayTitle(), steps_);
        end(SessionResult::RunEnded);
        return true;
    }
    if (!product_) return false;
    // This flag is shared host state and is cleared once read, so a session that is not the
    // product must return above and not use up the application's quit request.
    const bool windowClosed = *context_->quitFlag != 0;
    *context_->quitFlag = 0;
    // Taken before either request is tested, so a window close does not leave a debug quit
    // pending.
    const bool debugQuit = game.debugServer.quitRequested.exchange(false);
    if (windowClosed || debugQuit) {
        logf(kInfo, "session", "{} was asked to quit after {} step(s)", displayTitle(), steps_);
        end(SessionResult::Quit);
        return true;
    }
    const RunBudget& budget = *context_->runBudget;
    // A budget of 0 means no limit. With a budget of 3 the session goes on at stepsTaken 2 and
    // ends at 3. The count lives in the host context, so it can differ from the steps_ that is
    // logged.
    if (budget.budget != 0 && budget.stepsTaken >= budget.budget) {
        logf(kInfo, "session", "{} reached its run budget of {} step(s)", displayTitle(), steps_);
        end(SessionResult::RunBudget);
        return true;
    }
    return false;
}

void GameSession::step() {
    if (!booted_ || waiting_ || result_ != SessionResult::Running) return;
    // An end requested between two steps takes effect before another field runs.
    if (checkEnd()) return;
    Game& game = *machine_;
    Core& machineCore = game.core;
    if (product_ && game.launch.repl &&
        !game.console.prompt(machineCore, static_cast<std::uint32_t>(steps_), read_console_line)) {
        end(SessionResult::Quit);
        return;
    }
    field_turn(machineCore);
    ++steps_;
    // This and the picture count are sampled after the field but before the product step, so the
    // test below credits only a picture presented during that step.
    const bool bootFinished = game.frameDriver().bootFinished();
    const std::uint64_t pictures = game.presentation->presentedPictures();
    context_->shell.stepProduct(machineCore, static_cast<std::uint32_t>(steps_));
    // Latches once and is not cleared again. A count going from 7 to 8 qualifies only if the boot
    // had finished before the product step and the display is enabled after it.
    if (!picturePresented_ && bootFinished && machineCore.gpu()->displayInfo().enabled &&
        game.presentation->presentedPictures() != pictures)
        picturePresented_ = true;
    if (product_) ++context_->runBudget->stepsTaken;
    debug_turn(machineCore, static_cast<std::uint32_t>(steps_));
    // Checking again here lets the step that meets a condition, such as the last one of the
    // budget, set the result itself.
    checkEnd();
}

Core& GameSession::core() {
    // Tests the pointer and not booted_, so the Core of a machine whose boot was refused can still
    // be reached.
    if (!machine_) {
        logf(kError, "session", "{} asked for its Core before boot() — a session has no machine until it has booted",
             displayTitle());
        std::abort();
    }
    return machine_->core;
}

bool GameSession::returnRequested() const { return booted_ && machine_->returnToSelector != 0; }

PanelPicture GameSession::panelPicture() const {
    return booted_ ? machine_->presentation->panelPicture() : PanelPicture{};
}

void GameSession::claimDebugEndpoint() {
    if (!booted_) return;
    if (!machine_->debugServer.claim())
        logf(kWarn, "host", "another session still holds the debug endpoint; {} cannot claim it", displayTitle());
}

void GameSession::setFixedSize(std::int32_t width, std::int32_t height) {
    fixedSizeSet_ = true;
    fixedWidth_ = width;
    fixedHeight_ = height;
    if (booted_) machine_->presentation->setFixedSize(width, height);
}

void GameSession::clearFixedSize() {
    fixedSizeSet_ = false;
    fixedWidth_ = 0;
    fixedHeight_ = 0;
    if (booted_) machine_->presentation->clearFixedSize();
}

void GameSession::attachPaneCallbacks(Presentation::PaneCallback first, Presentation::PaneCallback second) {
    setPaneHost(pane_host_of(std::move(first), std::move(second)));
}

void GameSession::setPaneHost(PaneHost host) {
    // A booted session moves the host straight into the presentation and keeps no copy, unlike the
    // size, focus and audio controls, which are also stored.
    if (booted_) {
        machine_->presentation->setPaneHost(std::move(host));
        return;
    }
    paneHost_ = std::move(host);
}

void GameSession::setInputFocus(bool focus) {
    inputFocus_ = focus;
    if (booted_) machine_->pad->withholdInput(!focus);
}

void GameSession::setAudioClaim(bool claimed) {
    audioClaimed_ = claimed;
    if (booted_) machine_->spuField.audio.claim(claimed);
}

std::string_view GameSession::displayTitle() const { return title_->title->displayTitle; }

GameSession::~GameSession() {
    if (booted_) {
        Game& game = *machine_;
        game.hostTurns.clear();
        // Needs the live machine, so it runs before the reset below; a session that never booted
        // has no run to finish.
        if (product_) FrameLoopShell::finishRun(game, steps_);
    }
    // A boot that threw after binding the Core leaves it bound though unbooted; the slot must
    // not keep naming a machine that is about to go.
    if (machine_) context_->shell.unbindCore(machine_->core);
    // Also drops a host that was stored for a boot that never took it.
    paneHost_ = {};
    machine_.reset();
}

}  // namespace psx::host
