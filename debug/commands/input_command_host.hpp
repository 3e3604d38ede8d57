#pragma once
// What the pad and input commands reach of the session around a machine: its Game's pad service
// and the host's input injector, addressed to the program's window.

#include <cstdint>
#include <string>

#include "host/input/input_injector.hpp"

namespace psx::debug {

class InputCommandHost {
public:
    virtual ~InputCommandHost() = default;
    // The pad service's press of an active-high PSX button mask on port 1, or port 2.
    virtual std::string pressPad(std::uint32_t mask, host::PressAction action, std::uint32_t frames, bool port2) = 0;
    virtual host::InputInjector& injector() = 0;
    // The SDL window id of the program's window; 0 without a window.
    virtual std::uint32_t windowId() = 0;
};

}  // namespace psx::debug
