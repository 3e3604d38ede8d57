/*
 * Gathers keyboard and controller state into one PadSample per poll(). A poll first drains SDL's
 * event queue, which updates the held keys, the prompts and the rescan flag and passes events to
 * the active listener. It then latches the request keys, maps the keyboard onto port 1, opens or
 * closes controllers and merges their input. Pad words are active low: a press clears a bit, so
 * several devices combine by clearing bits in one word. A listener that wants the input leaves the
 * words released, while pumping and controller upkeep go on.
 */
#include "host/input/host_input.hpp"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_stdinc.h>

#include <algorithm>
#include <cstdlib>

#include "config/debug_knobs.hpp"
#include "config/knobs.hpp"
#include "config/settings_file.hpp"
#include "host/input/pad_buttons.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::logf;

constexpr const char* kChannel = "pad";

// Works on int so that the lowest 16-bit axis value, -32768, still has a positive counterpart.
int magnitude(int value) { return value < 0 ? -value : value; }

}  // namespace

// Does nothing when already open. Listeners and prompts are kept, but the quit flag is cleared, so
// setQuitFlag() has to come after open().
void HostInput::open() {
    if (opened_) return;
    keys_ = {};
    gamepads_ = {};
    gamepadIds_ = {};
    rescanPending_ = true;
    physicalAllowed_ = false;
    noPadCache_ = -1;
    previousP_ = previousPeriod_ = previousB_ = false;
    directionWarningGiven_ = false;
    pauseRequested = stepRequested = reportRequested = false;
    quitFlag_ = nullptr;
    subsystemUp_ = SDL_InitSubSystem(SDL_INIT_GAMEPAD);
    if (!subsystemUp_) {
        logf(kError, kChannel, "SDL_InitSubSystem(GAMEPAD) failed: {}; controllers disabled", SDL_GetError());
    }
    // Set even when the subsystem failed; subsystemUp_ alone decides whether controllers are
    // scanned and whether close() quits the subsystem.
    opened_ = true;
}

void HostInput::close() {
    if (!opened_) return;
    opened_ = false;
    for (int slot = 0; slot < kSlots; ++slot) {
        if (gamepads_[slot] != nullptr) SDL_CloseGamepad(gamepads_[slot]);
        gamepads_[slot] = nullptr;
        gamepadIds_[slot] = 0;
    }
    if (subsystemUp_) SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
    subsystemUp_ = false;
}

void HostInput::addListener(InputListener* listener) { listeners_.push_back({listener, true}); }

void HostInput::removeListener(InputListener* listener) {
    std::erase_if(listeners_, [listener](const Listener& entry) { return entry.host == listener; });
}

void HostInput::setListenerActive(InputListener* listener, bool active) {
    for (Listener& entry : listeners_) {
        if (entry.host == listener) entry.active = active;
    }
}

// The order of the addListener() calls is the priority: of two active listeners the first added
// gets the events, and the second takes over once the first is set inactive.
InputListener* HostInput::activeListener() const {
    const auto entry = std::ranges::find_if(listeners_, &Listener::active);
    return entry == listeners_.end() ? nullptr : entry->host;
}

void HostInput::pumpEvents() {
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(event);
    // Injected text events point into strings that the injector holds, so these may go only after
    // the queue has been drained.
    injector_.releaseTexts();
}

void HostInput::handleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP: {
        const bool down = event.type == SDL_EVENT_KEY_DOWN;
        const SDL_Scancode key = event.key.scancode;
        if (down && !event.key.repeat) {
            // The player used the keyboard, whatever the key does.
            prompts_->useKeyboard();
            const bool enter = key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER;
            if ((enter && (event.key.mod & SDL_KMOD_ALT) != 0) || key == SDL_SCANCODE_F11) {
                config::set_fullscreen(!config::fullscreen());
                return;  // the toggle is the host's: no pad key, no listener
            }
        }
        if (key >= 1 && key < static_cast<int>(keys_.size())) keys_[key] = down;
        break;
    }
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN: prompts_->useGamepadType(SDL_GetGamepadTypeForID(event.gbutton.which)); break;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
        // The threshold keeps a slightly drifting stick from switching the prompts.
        if (magnitude(event.gaxis.value) >= kAxisPressed) {
            prompts_->useGamepadType(SDL_GetGamepadTypeForID(event.gaxis.which));
        }
        break;
    case SDL_EVENT_GAMEPAD_ADDED:
    case SDL_EVENT_GAMEPAD_REMOVED: rescanPending_ = true; break;
    default: break;
    }
    // Called before the quit is acted on, so the listener still sees that event when std::exit
    // ends the process.
    if (InputListener* listener = activeListener()) listener->handleEvent(event);
    if (event.type == SDL_EVENT_QUIT) {
        if (quitFlag_ == nullptr) std::exit(0);
        *quitFlag_ = 1;
    }
}

bool HostInput::keyDown(SDL_Scancode key, const bool* state, int stateKeys) const {
    if (key <= SDL_SCANCODE_UNKNOWN || key >= static_cast<int>(keys_.size())) return false;
    // Both sources are needed: events pushed by the injector reach keys_ but do not change SDL's
    // own keyboard state.
    return keys_[key] || (state != nullptr && key < stateKeys && state[key]);
}

// Brings the slots in line with the connected controllers. After the first scan it does work only
// when a device came or went or the permission for real controllers changed. Virtual pads are
// exempt from that permission, so they open without a window too.
void HostInput::scanControllers(bool physical) {
    if (!subsystemUp_) return;
    // The knob is read once per open(); -1 means it has not been read yet.
    if (noPadCache_ < 0) noPadCache_ = config::pad_nopad() ? 1 : 0;
    const bool allowed = physical && noPadCache_ == 0;
    if (!rescanPending_ && allowed == physicalAllowed_) return;
    rescanPending_ = false;
    physicalAllowed_ = allowed;

    // Stale slots are emptied first, so that the loop below can give them to other controllers in
    // the same scan.
    for (int slot = 0; slot < kSlots; ++slot) {
        SDL_Gamepad* pad = gamepads_[slot];
        if (pad == nullptr) continue;
        if (SDL_GamepadConnected(pad) && (allowed || SDL_IsJoystickVirtual(gamepadIds_[slot]))) continue;
        SDL_CloseGamepad(pad);
        gamepads_[slot] = nullptr;
        gamepadIds_[slot] = 0;
    }

    int count = 0;
    SDL_JoystickID* ids = SDL_GetGamepads(&count);
    for (int index = 0; ids != nullptr && index < count; ++index) {
        const SDL_JoystickID id = ids[index];
        if (std::ranges::find(gamepadIds_, id) != gamepadIds_.end()) continue;
        if (!allowed && !SDL_IsJoystickVirtual(id)) continue;
        const auto freeSlot = std::ranges::find(gamepads_, nullptr);
        // With the slots full the controller stays closed; a later removal event triggers a
        // rescan, which tries it again.
        if (freeSlot == gamepads_.end()) continue;
        SDL_Gamepad* pad = SDL_OpenGamepad(id);
        if (pad == nullptr) continue;
        const auto slot = static_cast<std::size_t>(freeSlot - gamepads_.begin());
        gamepads_[slot] = pad;
        gamepadIds_[slot] = SDL_GetGamepadID(pad);
        const char* name = SDL_GetGamepadName(pad);
        logf(kInfo, kChannel, "controller {} opened in slot {}: {}", id, slot, name != nullptr ? name : "");
        injector_.onGamepadAdded(id);
        prompts_->useGamepadType(SDL_GetGamepadType(pad));
    }
    SDL_free(ids);
}

void HostInput::readController(SDL_Gamepad* pad, std::uint16_t& word, std::int16_t& stickX,
                               std::int16_t& stickY) const {
    // A row names a button or, when its button is invalid, an axis that counts as pressed from
    // kAxisPressed on. A row mask of 0x0010 would turn 0xFFFF into 0xFFEF.
    for (const ControllerRow& row : kControllerMap) {
        const bool down = row.button != SDL_GAMEPAD_BUTTON_INVALID ? SDL_GetGamepadButton(pad, row.button)
                                                                   : SDL_GetGamepadAxis(pad, row.axis) >= kAxisPressed;
        if (down) word &= static_cast<std::uint16_t>(~row.mask);
    }
    const int leftX = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX);
    const int leftY = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTY);
    if (leftY <= -kAxisPressed) word &= static_cast<std::uint16_t>(~kPadUp);
    if (leftX >= kAxisPressed) word &= static_cast<std::uint16_t>(~kPadRight);
    if (leftY >= kAxisPressed) word &= static_cast<std::uint16_t>(~kPadDown);
    if (leftX <= -kAxisPressed) word &= static_cast<std::uint16_t>(~kPadLeft);
    // Several controllers on one port: the strongest deflection wins, axis by axis.
    const std::int16_t rightX = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHTX);
    const std::int16_t rightY = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHTY);
    // With 9000 stored, a reading of -12000 replaces it but one of -9000 does not, as a tie keeps
    // the earlier controller.
    if (magnitude(rightX) > magnitude(stickX)) stickX = rightX;
    if (magnitude(rightY) > magnitude(stickY)) stickY = rightY;
}

PadSample HostInput::poll(bool physical, std::uint32_t ports) {
    pumpEvents();
    const InputListener* listener = activeListener();
    const bool keyboardFree = listener == nullptr || !listener->isTextEntryFocused();
    int stateKeys = 0;
    const bool* state = SDL_GetKeyboardState(&stateKeys);

    // Raises a request on the press edge only: a key held for ten polls asks once, and a request
    // not yet served stays set. The previous state is updated during text entry too, so a key
    // still held when the text field loses focus is not taken for a new press.
    const auto latch = [&](bool& request, bool& previous, SDL_Scancode key) {
        const bool down = keyDown(key, state, stateKeys);
        if (!request) request = keyboardFree && down && !previous;
        previous = down;
    };
    latch(pauseRequested, previousP_, SDL_SCANCODE_P);
    latch(stepRequested, previousPeriod_, SDL_SCANCODE_PERIOD);
    latch(reportRequested, previousB_, SDL_SCANCODE_B);

    const bool readInput = listener == nullptr || !listener->wantsInput();
    std::uint16_t keyboard = kNoButtons;
    if (readInput) {
        for (const KeyboardRow& row : kKeyboardMap) {
            if (keyDown(row.key, state, stateKeys) || keyDown(row.alternate, state, stateKeys)) {
                keyboard &= static_cast<std::uint16_t>(~row.mask);
            }
        }
    }

    scanControllers(physical);
    // Comes after the scan so that a controller opened just now is read with current values.
    SDL_UpdateGamepads();

    PadSample sample;
    sample.port1 = keyboard;
    const int lastPort = ports < 2 ? 0 : 1;
    std::array<bool, 2> taken{};
    for (int slot = 0; slot < kSlots; ++slot) {
        SDL_Gamepad* pad = gamepads_[slot];
        if (pad == nullptr) continue;
        int port = 0;
        // Real controllers take the first port that no earlier slot has taken: with two ports and
        // no injected pads, three of them get ports 0, 1 and 1. An injected pad goes to its own
        // port. With a single port they all merge on port 0.
        if (lastPort > 0) {
            if (const std::optional<int> injected = injector_.portOf(gamepadIds_[slot])) {
                port = std::min(*injected, lastPort);
            } else {
                const auto free = std::ranges::find(taken, false);
                port = free == taken.end() ? lastPort : static_cast<int>(free - taken.begin());
            }
        }
        taken[static_cast<std::size_t>(port)] = true;
        if (port == 1) sample.port2Driven = true;
        if (!readInput) continue;
        if (port == 0) {
            readController(pad, sample.port1, sample.port1StickX, sample.port1StickY);
        } else {
            readController(pad, sample.port2, sample.port2StickX, sample.port2StickY);
        }
    }

    const bool keyboardDirection = (keyboard & kDirections) != kDirections;
    const bool port1Direction = (sample.port1 & kDirections) != kDirections;
    // port1 began as a copy of the keyboard's word, so a direction the keyboard did not press must
    // come from a controller. Logged once per open().
    if (!directionWarningGiven_ && !keyboardDirection && port1Direction) {
        directionWarningGiven_ = true;
        logf(kInfo, kChannel,
             "a game controller is driving DIRECTIONS (host pad mask=0x{:04x}). If WASD seems dead, an analog "
             "stick / phantom pad is the input. Set TANDREL_PAD_NOPAD=1 to use the keyboard only.",
             sample.port1);
    }
    return sample;
}

// Each set bit becomes its own press: a mask of 0x0009 presses bits 0 and 3 and joins the two
// replies with "; ".
std::string HostInput::pressButtons(std::uint32_t mask, PressAction action, std::uint32_t frames, int port) {
    if ((mask & kNoButtons) == 0) return "pad: no button named";
    // The reply shows the count as given; a count past the injector's range taps for its longest.
    const auto count = static_cast<std::int32_t>(std::min<std::uint32_t>(frames, INT32_MAX));
    const auto pad = static_cast<std::uint32_t>(port);
    std::string reply;
    for (unsigned bit = 0; bit < 16; ++bit) {
        if ((mask & (1u << bit)) == 0) continue;
        const ControllerRow& row = controller_row_for_bit(bit);
        if (!reply.empty()) reply += "; ";
        reply += row.button != SDL_GAMEPAD_BUTTON_INVALID
                     ? injector_.gamepadButton(row.button, action, count, TickUnit::PadFrames, pad)
                     : injector_.gamepadTrigger(row.axis, action, count, TickUnit::PadFrames, pad);
    }
    return reply;
}

}  // namespace psx::host
