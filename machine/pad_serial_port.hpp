#pragma once
// The controller port as the guest's own pad driver sees it (0x1F801040-0x1F80104F): data,
// status, mode, control and baud registers, a byte exchange that answers as one digital pad on
// port 1, transfer timing from the baud reload, and the /ACK pulse that raises interrupt 7.
// No memory card answers here and port 2 never answers.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace psx {

struct GameHardware;

class PadSerialPort {
public:
    // Register offsets (physical address & 0xE).
    static constexpr std::uint32_t kData = 0x0;
    static constexpr std::uint32_t kStatus = 0x4;
    static constexpr std::uint32_t kMode = 0x8;
    static constexpr std::uint32_t kControl = 0xA;
    static constexpr std::uint32_t kBaud = 0xE;

    // Control bits.
    static constexpr std::uint16_t kTransmitEnable = 1u << 0;
    static constexpr std::uint16_t kSelect = 1u << 1;
    static constexpr std::uint16_t kAcknowledge = 1u << 4;
    static constexpr std::uint16_t kReset = 1u << 6;
    static constexpr std::uint16_t kAckInterruptEnable = 1u << 12;
    static constexpr std::uint16_t kPort2 = 1u << 13;

    // Versioned state record: u32 version, u16 mode, u16 control, u16 baud, u16 0, i32 rx,
    // i32 position, u32 irq, u64 doneAt, u64 ackAt, u64 ackEndAt; little-endian.
    static constexpr std::uint32_t kStateVersion = 1;
    static constexpr std::size_t kStateSize = 4 + 4 * 2 + 4 + 4 + 4 + 3 * 8;

    GameHardware* game = nullptr;
    std::uint16_t mode = 0;
    std::uint16_t control = 0;
    std::uint16_t baud = 0;
    std::int32_t rx = -1;        // received byte, −1 when empty
    std::int32_t position = -1;  // position in the pad exchange (0-3), −1 when idle
    std::uint8_t irq = 0;        // status bit 9
    std::uint64_t doneAt = 0;    // machine time the current byte transfer completes
    std::uint64_t ackAt = 0;     // machine time the pending /ACK arrives, 0 when none
    std::uint64_t ackEndAt = 0;  // end of the /ACK low pulse

    // offset = physical address & 0xE
    std::uint32_t readRegister(std::uint32_t offset);
    void writeRegister(std::uint32_t offset, std::uint32_t value);

    void writeData(std::uint8_t byte);
    std::uint8_t readData();
    std::uint32_t readStatus();
    void writeControl(std::uint32_t value);
    // Delivers a due /ACK: status bit 7 for 32 cycles, and line 7 when enabled.
    void pollAck();

    // Cycles one byte takes: 8 × max(32, baud × factor(mode)).
    std::uint64_t transferTime() const;
    // The power-on and control-reset state (game pointer kept).
    void reset();

    std::vector<std::uint8_t> saveState() const;
    // Refuses (changing nothing) a record of the wrong size or version, a received byte outside
    // −1..255 or an exchange position outside −1..3.
    std::expected<void, std::string> loadState(std::span<const std::uint8_t> record);
    // The first field outside what the port can hold, named with its value; none when all fit.
    std::optional<std::string> fieldFault() const;

private:
    std::uint64_t machineTime() const;
};

}  // namespace psx
