#pragma once
// The hardware of one Game that the machine core wires together: the Core itself, the guest
// clock, the interrupt controller, the pad serial port and the devices built elsewhere. The
// application's Game derives from it and adds the host services.

#include <cstdint>
#include <memory>

#include "machine/core.hpp"
#include "machine/interrupt_controller.hpp"
#include "machine/pad_serial_port.hpp"
#include "machine/timing.hpp"

namespace psx {

struct GameHardware {
    GameHardware() = default;
    virtual ~GameHardware() = default;
    GameHardware(const GameHardware&) = delete;
    GameHardware& operator=(const GameHardware&) = delete;

    Core core;
    MachineTiming timing;
    InterruptController interrupts;
    PadSerialPort padPort;
    std::uint16_t padPort1Word = 0xFFFF;  // active-low, filled by the pad service every field

    // Devices and services of other subsystems; absent ones read 0 and drop writes.
    CdPort* cd = nullptr;
    SpuPort* spu = nullptr;
    MdecPort* mdec = nullptr;
    BiosPort* bios = nullptr;
    HostClockPort* hostClock = nullptr;

    // Points the Core, the clock and the pad port back at this machine, after power-on.
    void bind();
};

// A heap machine with the Core powered on and every back pointer bound.
std::unique_ptr<GameHardware> makeGameHardware(game::GameRuntime* runtime = nullptr,
                                               Core::GpuFactory makeGpu = nullptr);

}  // namespace psx
