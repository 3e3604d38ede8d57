/*
 * Turns each host input sample into the two active-low words the guest sees. serviceFrame polls
 * the host, then passes port 1 through the forced buttons, the withheld check and the session, in
 * that order, and only then derives the edges and delivers the report. pollHost can also run
 * alone, which refreshes the words without counting a pad frame. The first service reads the knobs
 * and sets up the session, so setHostOnly has to be called before it.
 */
#include "host/input/pad.hpp"

#include <format>
#include <utility>

#include "config/knobs.hpp"
#include "machine/game_hardware.hpp"

namespace psx::host {

Pad::Pad(PadMachine& machine, GameHardware& hardware, HostInput& input, std::unique_ptr<PadRecording> session)
    : machine_(&machine), hardware_(&hardware), input_(&input), session_(std::move(session)) {}

void Pad::pollHost() {
    const PadSample sample = input_->poll(machine_->windowShown(), machine_->padPortCount());
    buttons_ = sample.port1;
    buttons2_ = sample.port2;
    secondConnected_ = sample.port2Driven;
    // While input is withheld, the early return leaves the one-shot requests set and skips the
    // injector's input-turn tick.
    if (withheld_) {
        rightStick_ = 0;
        return;
    }
    const auto x = static_cast<std::uint16_t>(sample.port1StickX);
    const auto y = static_cast<std::uint16_t>(sample.port1StickY);
    // Both halves are cast to 16 bits first, so a negative X does not spill its sign into Y: X -2
    // and Y 3 give 0x0003FFFE.
    rightStick_ = session_->replayOwnsInput() ? 0 : x | static_cast<std::uint32_t>(y) << 16;
    input_->injector().tickInputTurn();
    if (std::exchange(input_->pauseRequested, false)) machine_->togglePause();
    if (std::exchange(input_->stepRequested, false)) machine_->singleStep();
    if (std::exchange(input_->reportRequested, false)) machine_->requestBugReport();
}

std::uint16_t Pad::forcedWord(std::uint16_t polled) const {
    // The frame before this service: signed against the stop, unsigned against the hold.
    const std::uint32_t before = frame_;
    const bool stopped = forced_.stopAt >= 0 && static_cast<std::int64_t>(before) >= forced_.stopAt;
    if (stopped || (!forced_.forceButtons && !forced_.forceHold)) return polled;
    // The knob's accessor already turned a negative hold frame into 0.
    const auto holdAt = static_cast<std::uint32_t>(forced_.holdAt);
    // A hold beats the pulsed buttons once its frame is reached; a hold of 0xFFFF counts as none.
    if (forced_.forceHold && *forced_.forceHold != 0xFFFF && before >= holdAt) return *forced_.forceHold;
    // Pressed for 8 frames, released for 24.
    if (forced_.forceButtons && (before & 0x18) == 0) return *forced_.forceButtons;
    // With a force configured, the polled word is dropped even between pulses.
    return 0xFFFF;
}

void Pad::serviceFrame() {
    const bool shown = machine_->windowShown();
    pollHost();
    live_ = buttons_;
    if (!forcedLoaded_) {
        forced_ = config::forced_buttons();
        forcedLoaded_ = true;
    }
    buttons_ = forcedWord(buttons_);
    ++frame_;
    if (withheld_) buttons_ = buttons2_ = 0xFFFF;
    if (!sessionConfigured_) {
        session_->setup({.record = config::pad_record_path(),
                         .replay = config::pad_replay_path(),
                         .resume = config::pad_resume_path(),
                         .windowShown = shown,
                         .hostOnly = hostOnly_});
        sessionConfigured_ = true;
    }
    buttons_ = session_->inputFrame(machine_->inputPhase(), buttons_);
    input_->injector().tickPadFrame();
    // The words are active low: previous 0xFFFF and now 0xBFFF give pressed 0x4000.
    pressed_ = static_cast<std::uint16_t>(previous_ & ~buttons_);
    released_ = static_cast<std::uint16_t>(buttons_ & ~previous_);
    previous_ = buttons_;
    hardware_->padPort1Word = buttons_;
    const std::uint32_t frames = session_->frameCount();
    // inputFrame has already counted this frame, so its index is one less; a count of 0 must not
    // wrap.
    session_->padShot(frames == 0 ? 0 : frames - 1);
    if (machine_->padsEnabled()) {
        const auto low = [](std::uint16_t word) { return static_cast<std::uint8_t>(word); };
        const auto high = [](std::uint16_t word) { return static_cast<std::uint8_t>(word >> 8); };
        machine_->deliverPads({0x00, 0x41, low(buttons_), high(buttons_), 0x00, 0x41, low(buttons2_), high(buttons2_),
                               static_cast<std::uint8_t>(secondConnected_ ? 1 : 0)});
    }
}

std::string Pad::press(std::uint32_t mask, PressAction kind, std::uint32_t frames, int port) {
    const std::uint32_t ports = machine_->padPortCount();
    if (port < 0 || static_cast<std::uint32_t>(port) >= ports) {
        return std::format("pad: this title reads {} controller port(s); port {} was not pressed", ports, port + 1);
    }
    // A release passes even during a replay or while withheld, so a button pressed earlier does
    // not stay held.
    if (kind != PressAction::Up) {
        if (session_->replayOwnsInput()) return "pad: a pad replay owns the guest's input; nothing was pressed";
        if (withheld_) return "pad: this Game does not hold the player's input; nothing was pressed";
    }
    return input_->pressButtons(mask, kind, frames, port);
}

void Pad::withholdInput(bool withhold) {
    withheld_ = withhold;
    input_->setListenerActive(&machine_->overlay(), !withhold);
}

void Pad::clearButtons() {
    // previous_ is left alone, so a button held across the clear makes no new press edge.
    buttons_ = 0xFFFF;
    hardware_->padPort1Word = 0xFFFF;
}

void Pad::restoreButtons(std::uint16_t buttons) {
    buttons_ = previous_ = buttons;
    pressed_ = released_ = 0;
    hardware_->padPort1Word = buttons;
}

}  // namespace psx::host
