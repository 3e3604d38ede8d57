#pragma once
// What the pad service reaches through its Game: the window, the title's ports, phases and pad
// buffers, the guest's pad switch, the overlay host that holds the input focus, and the
// developer requests of the keys P, period and B.

#include <array>
#include <cstdint>

#include "host/input/input_listener.hpp"

namespace psx::host {

// Two 4-byte pad reports (0x00, 0x41, low byte, high byte) and whether port 2 is connected.
using PadReport = std::array<std::uint8_t, 9>;

class PadMachine {
public:
    virtual ~PadMachine() = default;
    virtual bool windowShown() const = 0;
    virtual std::uint32_t padPortCount() const = 0;
    // The phase key of pad recordings; -1 when the title keys none.
    virtual std::int64_t inputPhase() = 0;
    // The guest has started its pads and not switched them off.
    virtual bool padsEnabled() = 0;
    virtual void deliverPads(const PadReport& report) = 0;
    virtual InputListener& overlay() = 0;
    // The debug server's pause: inverted with no frames to step, or set with one more frame.
    virtual void togglePause() = 0;
    virtual void singleStep() = 0;
    virtual void requestBugReport() = 0;
};

}  // namespace psx::host
