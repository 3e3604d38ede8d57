#pragma once
// Pad serial port. (Placeholder declarations; the pad port work fills this.)

#include <cstdint>

namespace psx {

struct GameHardware;

class PadSerialPort {
public:
    GameHardware* game = nullptr;

    void pollAck() {}
    // offset = physical address & 0xE
    std::uint32_t readRegister(std::uint32_t) { return 0; }
    void writeRegister(std::uint32_t, std::uint32_t) {}
};

}  // namespace psx
