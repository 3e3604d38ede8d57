#pragma once
// Turns guest time into host turns: once per display field of guest execution the executor stops
// at its next safe point and runs the host's handler there (the field clock). Time is counted in
// guest ticks, so a field falls due after the same guest execution however fast the host runs.
// The executor reaches it through the machine's host-clock port.

#include <cstdint>
#include <functional>

#include "machine/device_ports.hpp"

namespace psx {
class Core;
}
namespace psx::hle {
class BiosHle;
}

namespace psx::host {

class HostClock final : public HostClockPort {
public:
    using Handler = std::function<void(Core&)>;

    // The BIOS emulation decides when a turn may run: only where it could deliver interrupts.
    HostClock(Core& core, hle::BiosHle& bios);

    // Once per session; a null handler, a zero rate or a second arm only log.
    void arm(Core& core, Handler turn, std::uint32_t rateMilliHz);
    // Back to the power-on state, at session teardown.
    void clear();

    void checkDue() override;
    std::uint64_t ticksUntilDue() override;
    void rearm() override;
    void serve() override;

    Handler handler;
    std::uint64_t period = 0;
    std::uint64_t deadline = 0;
    bool inHandler = false;

private:
    std::uint64_t now() const;

    Core* core_;
    hle::BiosHle* bios_;
};

}  // namespace psx::host
