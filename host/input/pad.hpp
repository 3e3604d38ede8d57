#pragma once
// A Game's pad service: once per display field the host's keyboard and controllers become the
// two pad words the title receives. On the way port 1 may be replaced by forced buttons (the
// developers' knobs), by a pad replay and by the debug server's presses, and every served word
// passes through the pad session. Port 2 is never forced, replayed or recorded. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "config/debug_knobs.hpp"
#include "host/input/host_input.hpp"
#include "host/input/pad_machine.hpp"
#include "host/input/pad_recording.hpp"
#include "host/input/pad_service.hpp"

namespace psx {
struct GameHardware;
}

namespace psx::host {

class Pad final : public PadService {
public:
    Pad(PadMachine& machine, GameHardware& hardware, HostInput& input,
        std::unique_ptr<PadRecording> session = std::make_unique<LiveInput>());

    // One pad frame; the port-1 word reaches the guest's pad port.
    void serviceFrame() override;
    // Reads the host controllers and takes their one-shot requests; also the debug server's
    // pause loop, so the keyboard works while the machine stands still.
    void pollHost();
    // The debug server's press, release or tap of an active-high mask on port 0 or 1.
    std::string press(std::uint32_t mask, PressAction kind, std::uint32_t frames, int port);
    // A Game that does not hold the player's input sees nothing pressed, and its overlay host
    // gets no events.
    void withholdInput(bool withhold) override;
    void clearButtons() override;
    void restoreButtons(std::uint16_t buttons) override;
    // The title selector's own machine: no recording, replay or resume.
    void setHostOnly(bool hostOnly) { hostOnly_ = hostOnly; }

    std::uint16_t buttons() const { return buttons_; }
    std::uint16_t buttons2() const { return buttons2_; }
    std::uint16_t live() const { return live_; }
    // Buttons that went down (or up) at the last service, as set bits.
    std::uint16_t pressedEdges() const override { return pressed_; }
    std::uint16_t releasedEdges() const { return released_; }
    // X in the low half, Y in the high half.
    std::uint32_t rightStick() const { return rightStick_; }
    bool secondConnected() const { return secondConnected_; }
    std::uint32_t frame() const { return frame_; }
    bool withheld() const { return withheld_; }

private:
    std::uint16_t forcedWord(std::uint16_t polled) const;

    PadMachine* machine_;
    GameHardware* hardware_;
    HostInput* input_;
    std::uint16_t buttons_ = 0xFFFF;
    std::uint16_t previous_ = 0xFFFF;
    std::uint16_t pressed_ = 0;
    std::uint16_t released_ = 0;
    bool forcedLoaded_ = false;
    ForcedButtons forced_;
    std::uint32_t frame_ = 0;
    std::uint16_t live_ = 0xFFFF;
    std::uint16_t buttons2_ = 0xFFFF;
    std::uint32_t rightStick_ = 0;
    bool secondConnected_ = false;
    std::unique_ptr<PadRecording> session_;
    bool sessionConfigured_ = false;
    bool hostOnly_ = false;
    bool withheld_ = false;
};

}  // namespace psx::host
