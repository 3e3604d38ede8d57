#pragma once
// The host's keyboard and game controllers, turned into the two digital pad words and the right
// sticks once per pad frame. One per process, owned by the host; main thread only.
//
// It needs SDL's gamepad subsystem (which brings the joystick and event subsystems) and no video:
// without a window no key events arrive, but the event pump, the latches and the controllers work
// all the same, so a headless host uses the same object. When the subsystem cannot start, the
// keyboard and the pump still work and no controller is opened.

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/input/button_prompts.hpp"
#include "host/input/input_injector.hpp"
#include "host/input/input_listener.hpp"

namespace psx::host {

struct PadSample {
    std::uint16_t port1 = 0xFFFF;
    std::uint16_t port2 = 0xFFFF;
    std::int16_t port1StickX = 0;
    std::int16_t port1StickY = 0;
    std::int16_t port2StickX = 0;
    std::int16_t port2StickY = 0;
    bool port2Driven = false;  // a controller is given port 2
};

class HostInput {
public:
    static constexpr int kSlots = 4;

    HostInput() { open(); }
    ~HostInput() { close(); }
    HostInput(const HostInput&) = delete;
    HostInput& operator=(const HostInput&) = delete;

    void open();
    void close();
    // The byte the pump sets when the window is closed; without one a quit ends the process.
    void setQuitFlag(std::uint8_t* flag) { quitFlag_ = flag; }

    // A listener starts active; events go to the first active one only.
    void addListener(InputListener* listener);
    void removeListener(InputListener* listener);
    void setListenerActive(InputListener* listener, bool active);

    void pumpEvents();
    // physical: real controllers may be opened (a window is shown); ports: how many controller
    // ports the title reads.
    PadSample poll(bool physical, std::uint32_t ports);
    // The debug server's press of every PSX button in an active-high mask (bits 0 to 15), each
    // through its controller button or trigger on the port's virtual pad, timed in pad frames.
    std::string pressButtons(std::uint32_t mask, PressAction action, std::uint32_t frames, int port);

    // The debug server's synthetic input, made and destroyed with this service.
    InputInjector& injector() { return injector_; }
    void setPrompts(std::unique_ptr<ButtonPrompts> prompts) { prompts_ = std::move(prompts); }
    ButtonPrompts& prompts() const { return *prompts_; }

    // One-shot requests of the keys P (pause toggle), period (single step) and B (bug report);
    // set by a poll, cleared only by the pad service.
    bool pauseRequested = false;
    bool stepRequested = false;
    bool reportRequested = false;

private:
    struct Listener {
        InputListener* host;
        bool active;
    };

    void handleEvent(const SDL_Event& event);
    InputListener* activeListener() const;
    bool keyDown(SDL_Scancode key, const bool* state, int stateKeys) const;
    void scanControllers(bool physical);
    void readController(SDL_Gamepad* pad, std::uint16_t& word, std::int16_t& stickX, std::int16_t& stickY) const;

    std::vector<Listener> listeners_;
    InputInjector injector_;
    std::unique_ptr<ButtonPrompts> prompts_ = std::make_unique<NoPrompts>();
    std::array<bool, 512> keys_{};
    std::array<SDL_Gamepad*, kSlots> gamepads_{};
    std::array<SDL_JoystickID, kSlots> gamepadIds_{};
    bool subsystemUp_ = false;
    bool opened_ = false;
    bool rescanPending_ = true;
    bool physicalAllowed_ = false;
    int noPadCache_ = -1;
    bool previousP_ = false;
    bool previousPeriod_ = false;
    bool previousB_ = false;
    bool directionWarningGiven_ = false;
    std::uint8_t* quitFlag_ = nullptr;
};

}  // namespace psx::host
