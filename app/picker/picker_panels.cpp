/*
 * Runs one preview session per panel and moves a single focus among them: the focused session
 * holds the audio claim and is the one stepFocused() boots and steps, while the others wait.
 * Sessions, boot flags, logos and logo reads are parallel vectors indexed by panel number.
 * confirm() empties the session slots without removing them, so the other methods have to expect
 * null sessions. The catalog, entries and host are held by pointer and must outlive this object.
 */
#include "app/picker/picker_panels.hpp"

#include <format>

#include "app/game.hpp"
#include "app/host.hpp"
#include "app/picker/picker_entries.hpp"
#include "app/picker/saved_logo.hpp"
#include "app/title_catalog.hpp"
#include "machine/executor/executor.hpp"
#include "support/log.hpp"
#include "titles/runtime/game_runtime.hpp"

namespace psx::host {

namespace {

using vantor::log::kDebug;
using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::kWarn;
using vantor::log::logf;

const TitleIdentity& title_of(const GameSession& session) { return *session.probedTitle().title; }

}  // namespace

PickerPanels::PickerPanels(TitleCatalog& catalog, const PickerEntries& entries, HostContext& host)
    : catalog_(&catalog), entries_(&entries), host_(&host) {
    const std::int32_t count = entries.panelCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const ProbedTitle& title = entries.panelEntry(i);
        std::optional<LogoImage> saved = SavedLogo(*title.title).load();
        // A title without a saved logo still gets a null slot, which keeps logos_ in step with
        // sessions_ until tryLogo() fills it.
        logos_.push_back(saved ? std::make_unique<PanelLogo>(std::move(*saved)) : nullptr);
        auto session = std::make_unique<GameSession>(catalog, title, false, true, host);
        session->waitInPanel();
        sessions_.push_back(std::move(session));
    }
    bootTried_.assign(sessions_.size(), false);
    logoReads_.assign(sessions_.size(), LogoReads{});
    if (sessions_.empty()) {
        logf(kWarn, "picker", "no provisioned title: the selector has no panels");
        return;
    }
    sessions_[0]->resumeInPanel();
    sessions_[0]->setAudioClaim(true);
    logf(kInfo, "picker", "{} title panel(s) over the probed catalog", count);
}

PickerPanels::~PickerPanels() = default;

GameSession* PickerPanels::panel(std::int32_t i) {
    if (i < 0 || i >= count()) return nullptr;
    return sessions_[static_cast<std::size_t>(i)].get();
}

PanelPicture PickerPanels::picture(std::int32_t i) const {
    if (i < 0 || i >= count()) return {};
    const GameSession* session = sessions_[static_cast<std::size_t>(i)].get();
    if (session == nullptr || !session->picturePresented()) return {};
    return session->panelPicture();
}

PanelLogo* PickerPanels::logo(std::int32_t i) {
    if (i < 0 || i >= count()) return nullptr;
    GameSession* session = panel(i);
    // The title screen shows the logo itself.
    if (session != nullptr && session->booted() && session->core().runtime->atTitleScreen(session->core()))
        return nullptr;
    return logos_[static_cast<std::size_t>(i)].get();
}

void PickerPanels::focus(std::int32_t i) {
    if (i < 0 || i >= count() || i == focused_) return;
    // The old panel gives up the audio claim before the new one takes it, so the two never hold it
    // together.
    if (GameSession* old = panel(focused_)) {
        old->waitInPanel();
        old->setAudioClaim(false);
    }
    focused_ = i;
    GameSession* now = panel(i);
    if (now != nullptr) {
        now->setAudioClaim(true);
        now->resumeInPanel();
    }
    logf(kInfo, "picker", "focused panel {}: {}", i, entries_->panelEntry(i).title->displayTitle);
}

void PickerPanels::moveFocus(std::int32_t delta) {
    const std::int32_t n = count();
    // Without panels the modulo below would divide by zero; focus() ignores the call in that case.
    if (n == 0) {
        focus(focused_);
        return;
    }
    // The C++ remainder keeps the sign of its left side, hence the added n. With 3 panels, focus 0
    // and delta -1, the inner remainder is -1, which becomes 2, the last panel.
    focus((n + (delta + focused_) % n) % n);
}

Core* PickerPanels::focusedCore() {
    GameSession* session = panel(focused_);
    return session != nullptr && session->booted() ? &session->core() : nullptr;
}

std::uint32_t PickerPanels::stepFocused() {
    GameSession* session = panel(focused_);
    if (session == nullptr) return 0;
    const std::string_view name = title_of(*session).displayTitle;
    const auto index = static_cast<std::size_t>(focused_);
    if (!bootTried_[index]) {
        // Set before the attempt, so a failed boot is not repeated on every turn; later turns stop
        // at the booted() check below.
        bootTried_[index] = true;
        if (!session->boot()) {
            logf(kError, "picker", "{} could not be booted: its panel stays empty", name);
            return 0;
        }
        logf(kInfo, "picker", "booted panel {}: {}", focused_, name);
    }
    if (!session->booted() || session->result() != SessionResult::Running || session->returnRequested()) return 0;
    Game& game = *session->game();
    // A setting changed in the selector reaches the preview.
    game.video.refresh();
    // The count is taken on both sides of the step, because the caller is told how many fields the
    // machine really advanced.
    const std::uint64_t fieldsBefore = game.timing.fieldsElapsed();
    session->step();
    tryLogo(focused_, *session);
    if (session->result() != SessionResult::Running) {
        logf(kInfo, "picker", "panel {} ({}) ended its run; its panel keeps the picture it last presented", focused_,
             name);
    }
    return static_cast<std::uint32_t>(game.timing.fieldsElapsed() - fieldsBefore);
}

void PickerPanels::tryLogo(std::int32_t i, GameSession& session) {
    LogoReads& reads = logoReads_[static_cast<std::size_t>(i)];
    // A logo loaded from user data does not count as done, so each run still reads the title
    // screen until one logo is kept.
    if (reads.done()) return;
    std::optional<LogoImage> kept = reads.take(capture_picker_logo(session.core()));
    if (!kept) return;
    const TitleIdentity& title = title_of(session);
    logf(kInfo, "picker", "{}: its own logo read from its title screen, {}x{}", title.displayTitle, kept->width,
         kept->height);
    // Saving comes before the next line, which moves the image out of kept. That line also
    // destroys the panel's previous PanelLogo, so a pointer obtained from logo() must not be held
    // across a step.
    SavedLogo(title).save(*kept);
    logos_[static_cast<std::size_t>(i)] = std::make_unique<PanelLogo>(std::move(*kept));
}

std::unique_ptr<GameSession> PickerPanels::confirm() {
    if (count() == 0) return nullptr;
    // The previews go first: a machine holds process-wide state (the GPU, the bound Core).
    for (std::unique_ptr<GameSession>& session : sessions_) session.reset();
    bootTried_.assign(bootTried_.size(), false);
    // The title comes from the entries, not from a session, since the sessions are already gone.
    const ProbedTitle& title = entries_->panelEntry(focused_);
    auto chosen = std::make_unique<GameSession>(*catalog_, title, true, false, *host_);
    chosen->markStartedFromSelector();
    chosen->resumeInPanel();
    chosen->setInputFocus(true);
    chosen->setAudioClaim(true);
    logf(kInfo, "picker", "confirmed panel {}: {} boots fresh into the window (its preview demo is discarded)",
         focused_, title.title->displayTitle);
    return chosen;
}

std::string PickerPanels::statusLine() {
    std::string line = "panels:";
    for (std::int32_t i = 0; i < count(); ++i) {
        GameSession* session = sessions_[static_cast<std::size_t>(i)].get();
        const bool booted = session != nullptr && session->booted();
        // A slot emptied by confirm() also shows as cold, with zero steps and instructions.
        const char* state = !booted ? "cold" : session->picturePresented() ? "picture" : "booting";
        // Recompiled and fallback instructions both.
        const std::uint64_t instructions = booted ? session->core().executor().stats().executedInstructions : 0;
        line += std::format(" [{}]{}{} {} steps={} insns={}", i, i == focused_ ? "*" : " ",
                            entries_->panelEntry(i).title->shortId, state, session != nullptr ? session->steps() : 0,
                            instructions);
    }
    return line;
}

void PickerPanels::logStatus() { logf(kDebug, "picker", "{}", statusLine()); }

}  // namespace psx::host
