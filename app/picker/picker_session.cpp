/*
 * Drives the title selector as a frame loop on a Game of its own. Each turn checks for a fault or
 * a quit, services the pad, lets stepInput merge the buttons with the runtime's requests, and
 * steps the focused panel. That panel can present through its pane host during the step;
 * presented_ records this, and run draws the panes itself only when it did not happen. The pane
 * hosts and the published entries are tied to the run and are undone on each way out of it.
 */
#include "app/picker/picker_session.hpp"

#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "app/game.hpp"
#include "app/host.hpp"
#include "app/picker/picker_entries.hpp"
#include "app/picker/picker_layout.hpp"
#include "app/picker/picker_panels.hpp"
#include "app/picker/picker_runtime.hpp"
#include "app/title_catalog.hpp"
#include "host/input/pad.hpp"
#include "host/window/device_renderer.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

using vantor::log::kDebug;
using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::kWarn;
using vantor::log::logf;

// A budget of 0 means no limit.
bool used_up(const RunBudget& budget) { return budget.budget != 0 && budget.stepsTaken >= budget.budget; }

}  // namespace

PickerSession::PickerSession(PickerRuntime& runtime, TitleCatalog& catalog, const PickerEntries& entries,
                             HostContext& host)
    : runtime_(&runtime), catalog_(&catalog), entries_(&entries), host_(&host) {
    // Checked before any panel is made or anything is published. Exactly kMaxPickerPanels panels
    // still pass.
    if (entries.panelCount() > kMaxPickerPanels) {
        logf(kError, "picker", "{} titles are available and the picker lays out at most {} panels",
             entries.panelCount(), kMaxPickerPanels);
        std::abort();
    }
    panels_ = std::make_unique<PickerPanels>(catalog, entries, host);
    // Published last, so the verbs find the entries only once the panels exist.
    runtime.publish(entries);
}

// The order matters: the views hold logo pointers obtained from the panels and go before them, and
// game_ goes last because the callbacks handed to the panels use it. After a finished run the
// withdrawal does nothing, since the runtime no longer names these entries.
PickerSession::~PickerSession() {
    withdrawEntries();
    panelViews_.clear();
    panels_.reset();
    paneScratch_.clear();
    game_.reset();
}

// A runtime that outlives the session must not keep naming entries that are about to go; a
// later session's entries are left in place.
void PickerSession::withdrawEntries() {
    if (runtime_->entries() == entries_) runtime_->withdraw();
}

// The pane hosts hold the layout of a run, which goes when the run returns.
void PickerSession::detachPaneHosts() {
    for (std::int32_t i = 0; i < panels_->count(); ++i)
        if (GameSession* panel = panels_->panel(i)) panel->setPaneHost({});
    // Makes the next stepInput attach a host again, whichever panel has the focus.
    attachedFocus_ = -1;
}

PickerResult PickerSession::run() {
    // The destructor covers the early returns as well. It runs after the layout, declared further
    // down, is already destroyed, so nothing in it may use the layout.
    struct EndOfRun {
        PickerSession* session;
        ~EndOfRun() {
            session->withdrawEntries();
            session->detachPaneHosts();
        }
    } const endOfRun{this};

    // The old machine goes before the new one is built; the assignment alone would have both alive
    // at once.
    game_.reset();
    game_ = std::make_unique<Game>(*runtime_, *host_->renderer, *host_->controllers, host_->host->launch());
    Game& game = *game_;
    game.familyName = catalog_->familyName();
    PickerLayout layout(entries_->panelCount(), picker_settings(game.video));
    // Live input only: the selector's pad records nothing and replays nothing.
    static_cast<Pad&>(*game.pad).setHostOnly(true);
    game.debugServer.listen();
    targetFocusedPanel();

    RunBudget& budget = *host_->runBudget;
    std::uint32_t frames = 0;
    while (!used_up(budget)) {
        if (host_->renderer->faultLatched()) return {.outcome = PickerResult::Outcome::GpuFault, .chosen = nullptr};
        // The flag is cleared as soon as it is read, so one close of the window ends this run and
        // is not seen again by the next reader of the flag.
        const bool windowClosed = *host_->quitFlag != 0;
        *host_->quitFlag = 0;
        if (windowClosed || game.debugServer.quitRequested.exchange(false)) {
            logf(kInfo, "picker", "selector asked to quit after {} frame(s)", frames);
            return {.outcome = PickerResult::Outcome::NoChoice, .chosen = nullptr};
        }
        field_turn(game.core);
        game.pad->serviceFrame();
        // Cleared before the input and the step, since the focused panel's host may set it during
        // the step.
        presented_ = false;
        const WindowSize sink = host_->renderer->sinkSize();
        layout.setViewport(sink.width, sink.height);
        const std::int32_t confirmed = stepInput(layout, game.pad->pressedEdges());
        // Repeated each frame, so that a resized window reaches the panels before the focused one
        // steps.
        for (std::int32_t i = 0; i < panels_->count(); ++i) {
            if (GameSession* panel = panels_->panel(i)) {
                const auto [width, height] = layout.boundsSize(i);
                panel->setFixedSize(width, height);
            }
        }
        if (panels_->count() > 0 && confirmed >= 0) {
            // With a null session the frame simply goes on and the selector stays up.
            if (std::unique_ptr<GameSession> chosen = panels_->confirm()) {
                logf(kInfo, "picker", "{} confirmed at panel {}; it boots fresh into the window",
                     entries_->panelEntry(confirmed).title->shortId, confirmed);
                // The selector's machine is gone before the caller gets the chosen session.
                // EndOfRun still works after this, as it touches only the runtime and the panels.
                game_.reset();
                return {.outcome = PickerResult::Outcome::Confirmed, .chosen = std::move(chosen)};
            }
        }
        const std::uint32_t ran = panels_->stepFocused();
        layout.animate();
        // Gives 0 for a panel that does not exist, so the log line can always name three widths.
        const auto width = [&layout](std::size_t i) {
            return i < layout.widths().size() ? layout.widths()[i] : 0.0F;
        };
        logf(kDebug, "layout", "panel widths {} {} {} of {}", width(0), width(1), width(2), layout.width());
        panels_->logStatus();
        // When the step presented nothing, the panes are drawn here; the selector's own pacing is
        // added only if stepFocused returned 0.
        if (!presented_) {
            presentPanels(layout);
            if (ran == 0) game.pacer.paceSelector(game.core);
            game.presentClock.flushThenIdle();
        }
        // Charged to the host's budget and not to a copy, so later users of it see these steps. A
        // turn that returns early is not charged.
        ++budget.stepsTaken;
        // Retargeted before debug_turn, so that the turn finds the panel that has the focus now.
        targetFocusedPanel();
        debug_turn(game.core, frames);
        ++frames;
    }
    logf(kInfo, "picker", "selector ended after {} frame(s) with no choice; {}", frames, panels_->statusLine());
    return {.outcome = PickerResult::Outcome::NoChoice, .chosen = nullptr};
}

// Steps are applied first, then a selection, then a pick, so the later kind wins within a frame.
// The layout and the pane host follow only once all of them are done.
std::int32_t PickerSession::stepInput(PickerLayout& layout, std::uint16_t pressed) {
    const std::int32_t before = panels_->focused();
    const bool any = panels_->count() > 0;
    if (any) {
        // Left and right pressed together cancel out; two pending steps to the right with left
        // pressed give 1.
        const std::int32_t delta = runtime_->takeMoves() - ((pressed & kPickerLeft) != 0 ? 1 : 0) +
                                   ((pressed & kPickerRight) != 0 ? 1 : 0);
        if (delta != 0) panels_->moveFocus(delta);
        if (const std::optional<std::int32_t> select = runtime_->takeSelect()) panels_->focus(*select);
    }
    std::int32_t confirmed = -1;
    // Read after the moves, so a direction and a confirmation in the same frame confirm the panel
    // moved to.
    if ((pressed & kPickerConfirm) != 0 && any) confirmed = panels_->focused();
    if (const std::optional<std::string> pick = runtime_->takePick()) {
        std::string reason;
        // The request holds only an id, so the title is searched for again. A successful pick
        // replaces the panel confirmed by the pad.
        if (const ProbedTitle* title = entries_->find(*pick, reason)) {
            const std::int32_t panel = entries_->panelOf(title->title->shortId);
            if (panel >= 0) {
                panels_->focus(panel);
                confirmed = panel;
            }
        } else {
            logf(kWarn, "picker", "pick refused: {}", reason);
        }
    }
    if (panels_->focused() != before) layout.select(panels_->focused());
    // Compared with the attached panel and not with `before`: attachedFocus_ starts at -1, so the
    // first frame attaches a host even if the focus did not move.
    if (panels_->focused() != attachedFocus_) {
        attachedFocus_ = panels_->focused();
        attachPaneHost(layout);
    }
    return confirmed;
}

void PickerSession::presentPanels(const PickerLayout& layout) {
    panelViews_.clear();
    for (std::int32_t i = 0; i < panels_->count(); ++i)
        panelViews_.push_back({.picture = panels_->picture(i), .logo = panels_->logo(i)});
    const std::span<const PaneRecord> plan = build_picker_panes(paneScratch_, layout, panelViews_, panels_->focused(),
                                                                host_->renderer->gpuRenderer());
    // The plan points into paneScratch_, which the next call refills.
    game_->presentClock.flushThenPanes(plan);
    // Set here because both run and the focused panel's host call this method.
    presented_ = true;
}

void PickerSession::attachPaneHost(const PickerLayout& layout) {
    for (std::int32_t i = 0; i < panels_->count(); ++i) {
        GameSession* panel = panels_->panel(i);
        if (panel == nullptr) continue;
        // An empty host stops a panel that lost the focus from calling back into this session.
        if (i != attachedFocus_) {
            panel->setPaneHost({});
            continue;
        }
        panel->setPaneHost(pane_host_of([this, &layout] { presentPanels(layout); },
                                        [this] { game_->presentClock.flushThenIdle(); }));
    }
}

void PickerSession::targetFocusedPanel() {
    if (!game_) return;
    Core* focused = panels_->focusedCore();
    game_->debugServer.mode = 1;
    // The cast is to a reference, so a focused core whose game is not a Game throws std::bad_cast.
    // Without a focused core both pointers are null.
    game_->debugServer.focused = {.core = focused,
                                  .commands = focused != nullptr ? &dynamic_cast<Game&>(*focused->game).commands : nullptr};
}

}  // namespace psx::host
