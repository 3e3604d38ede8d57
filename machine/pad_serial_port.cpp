/*
 * Works out the whole result of a byte exchange when the data register is written, then stamps the
 * machine times at which the guest may see it. Nothing is scheduled: readData and readStatus first
 * call pollAck, which turns an acknowledge that has come due into a pulse and an interrupt, and
 * then compare the stamps with the clock. Control writes can abandon the exchange. The state
 * record is checked field by field on a copy before it replaces the live port.
 */
#include "machine/pad_serial_port.hpp"

#include <algorithm>
#include <format>

#include "machine/game_hardware.hpp"

namespace psx {

namespace {

log::Channel g_sioChannel{"sio"};

constexpr std::uint16_t kModeMask = 0x13F;
// Leaves out bits 4 and 6, so acknowledge and reset act once on the write and do not read back.
constexpr std::uint16_t kControlMask = 0x3F2F;

void putLe(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The caller must have checked the length, as the indexing is not; loadState compares the record's
// size first.
std::uint64_t getLe(std::span<const std::uint8_t> in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint64_t{in[at + static_cast<std::size_t>(i)]} << (8 * i);
    return value;
}

}  // namespace

// Without a game the clock stands at 0, so a byte written then stays in transfer.
std::uint64_t PadSerialPort::machineTime() const { return game != nullptr ? game->timing.now() : 0; }

std::uint64_t PadSerialPort::transferTime() const {
    std::uint64_t reload = baud == 0 ? 1 : baud;
    std::uint64_t factor = 1;
    switch (mode & 3) {
        case 2: factor = 16; break;
        case 3: factor = 64; break;
        default: break;
    }
    // With baud 136, mode 1 gives 8 × 136 = 1088 cycles and mode 2 gives 8 × 2176 = 17408; baud 10
    // at factor 1 is raised to the floor, 256.
    return 8 * std::max<std::uint64_t>(32, reload * factor);
}

void PadSerialPort::reset() {
    mode = 0;
    control = 0;
    baud = 0;
    rx = -1;
    position = -1;
    irq = 0;
    doneAt = 0;
    ackAt = 0;
    ackEndAt = 0;
}

std::uint32_t PadSerialPort::readRegister(std::uint32_t offset) {
    switch (offset & 0xE) {
        case kData: return readData();
        case kStatus: return readStatus();
        case kMode: return mode;
        case kControl: return control;
        case kBaud: return baud;
        default: return 0;  // 2, 6, 0xC
    }
}

void PadSerialPort::writeRegister(std::uint32_t offset, std::uint32_t value) {
    switch (offset & 0xE) {
        case kData: writeData(static_cast<std::uint8_t>(value)); break;
        case kMode: mode = static_cast<std::uint16_t>(value & kModeMask); break;
        case kControl:
            writeControl(value);
            if (g_sioChannel.enabled())
                log::logf(log::kDebug, "sio", "w CTRL {:04X} (raw {:04X}) ra={:08X}", control, value,
                          game != nullptr ? game->core.regs[kRegRa] : 0u);
            break;
        case kBaud: baud = static_cast<std::uint16_t>(value); break;
        default: break;  // 2, 4, 6, 0xC
    }
}

void PadSerialPort::writeData(std::uint8_t byte) {
    const std::uint64_t now = machineTime();
    // A write with no device answering still receives a byte, 0xFF, and still takes the transfer
    // time.
    rx = 0xFF;
    bool ack = false;
    // The mask includes the port 2 bit, which must be clear: a byte sent to port 2 gets no
    // acknowledge and does not move the exchange.
    if ((control & 0x2003) == (kTransmitEnable | kSelect)) {
        if (position >= 0) {
            // The position moves on before the reply is chosen, and a case that ends the exchange
            // sets it back to −1. A full run sends 01, 42 and three more bytes and receives FF,
            // 41, 5A, then the pad word's low and high halves.
            const std::int32_t old = position++;
            const std::uint16_t pad = game != nullptr ? game->padPort1Word : 0xFFFF;
            switch (old) {
                case 0:
                    rx = 0x41;  // digital pad
                    if (byte == 0x42) {
                        ack = true;
                    } else {
                        position = -1;
                    }
                    break;
                case 1:
                    rx = 0x5A;
                    ack = true;
                    break;
                case 2:
                    rx = pad & 0xFF;
                    ack = true;
                    break;
                case 3:
                    rx = pad >> 8;
                    // The last byte carries no acknowledge, and the next exchange must start with
                    // 0x01 again.
                    position = -1;
                    break;
                default:
                    rx = 0xFF;
                    position = -1;
                    break;
            }
        } else if (byte == 0x01) {
            position = 0;
            ack = true;
        }
    }
    const std::uint64_t t = transferTime();
    doneAt = now + t;
    // The acknowledge follows the end of the byte by 64 cycles: a 1088-cycle byte written at 1000
    // is done at 2088 and acknowledged at 2152. A new write replaces one still pending.
    ackAt = ack ? now + t + 64 : 0;
    if (g_sioChannel.enabled())
        log::logf(log::kDebug, "sio", "tx {:02X} -> rx {:02X} {} (pos {}, ctrl {:04X}, +{} ticks)", byte, rx,
                  ack ? "ACK" : "no-ack", position, control, t);
}

void PadSerialPort::pollAck() {
    const std::uint64_t now = machineTime();
    if (ackAt == 0 || ackAt > now) return;
    const std::uint64_t arrived = ackAt;
    ackAt = 0;
    // The pulse is measured from the due time, not from the poll. An acknowledge due at 2152 ends
    // at 2184, so a poll at 2200 still raises the interrupt but shows no pulse.
    ackEndAt = arrived + 32;
    const bool enabled = (control & kAckInterruptEnable) != 0;
    if (enabled) {
        irq = 1;
        if (game != nullptr) game->core.raiseInterrupt(7);
    }
    if (g_sioChannel.enabled())
        log::logf(log::kDebug, "sio", "/ACK{}", enabled ? " -> JOY_STAT#9 + I_STAT#7" : " (interrupt disabled)");
}

std::uint8_t PadSerialPort::readData() {
    pollAck();
    if (rx < 0 || machineTime() < doneAt) return 0xFF;
    const auto value = static_cast<std::uint8_t>(rx);
    // Reading takes the byte, so a second read gives 0xFF; a read before doneAt gives 0xFF too but
    // leaves the byte in place.
    rx = -1;
    return value;
}

std::uint32_t PadSerialPort::readStatus() {
    pollAck();
    const std::uint64_t now = machineTime();
    const bool done = now >= doneAt;
    std::uint32_t status = 0;
    if (rx >= 0) {
        // Both low bits are clear during a transfer, both are set once a byte waits, and bit 0
        // alone remains after it is read.
        if (done) status |= 0x3;
    } else if (done) {
        status |= 0x1;
    }
    if (now < ackEndAt) status |= 1u << 7;
    if (irq != 0) status |= 1u << 9;
    return status;
}

void PadSerialPort::writeControl(std::uint32_t value) {
    const std::uint16_t old = control;
    control = static_cast<std::uint16_t>(value & kControlMask);
    // The raw value is tested here and for acknowledge, because the mask has removed both bits
    // from control.
    if ((value & kReset) != 0) {
        GameHardware* owner = game;
        reset();
        game = owner;
    }
    if ((value & kAcknowledge) != 0) irq = 0;
    // Changing the select or port bit abandons the exchange and its pending acknowledge, but keeps
    // irq. Rewriting the same bits leaves a running exchange alone.
    if (((old ^ control) & (kSelect | kPort2)) != 0) {
        rx = -1;
        position = -1;
        doneAt = 0;
        ackAt = 0;
        ackEndAt = 0;
    }
}

std::vector<std::uint8_t> PadSerialPort::saveState() const {
    std::vector<std::uint8_t> out;
    out.reserve(kStateSize);
    putLe(out, kStateVersion, 4);
    putLe(out, mode, 2);
    putLe(out, control, 2);
    putLe(out, baud, 2);
    // Two filler bytes place rx at offset 12; loadState skips them.
    putLe(out, 0, 2);
    putLe(out, static_cast<std::uint32_t>(rx), 4);
    putLe(out, static_cast<std::uint32_t>(position), 4);
    putLe(out, irq, 4);
    putLe(out, doneAt, 8);
    putLe(out, ackAt, 8);
    putLe(out, ackEndAt, 8);
    return out;
}

std::optional<std::string> PadSerialPort::fieldFault() const {
    if ((mode & ~kModeMask) != 0 || (control & ~kControlMask) != 0)
        return std::format("mode {:04X} / control {:04X} with bits no write can set", mode, control);
    if (rx < -1 || rx > 0xFF) return std::format("received byte {}, outside -1..255", rx);
    if (position < -1 || position > 3) return std::format("exchange position {}, outside -1..3", position);
    if (irq > 1) return std::format("interrupt flag {}, outside 0..1", irq);
    return std::nullopt;
}

std::expected<void, std::string> PadSerialPort::loadState(std::span<const std::uint8_t> record) {
    if (record.size() < 4)
        return std::unexpected(std::format("pad port record is {} bytes, too short to carry a version ({} expected)",
                                           record.size(), kStateSize));
    const auto version = static_cast<std::uint32_t>(getLe(record, 0, 4));
    if (version != kStateVersion)
        return std::unexpected(
            std::format("pad port record has version {}, this build reads only version {}", version, kStateVersion));
    if (record.size() != kStateSize)
        return std::unexpected(std::format("pad port record (version {}) is {} bytes, expected {}", version,
                                           record.size(), kStateSize));
    // Starting from a copy keeps the game pointer, which the record does not hold, and leaves the
    // port unchanged when a check fails.
    PadSerialPort loaded = *this;
    loaded.mode = static_cast<std::uint16_t>(getLe(record, 4, 2));
    loaded.control = static_cast<std::uint16_t>(getLe(record, 6, 2));
    loaded.baud = static_cast<std::uint16_t>(getLe(record, 8, 2));
    loaded.rx = static_cast<std::int32_t>(static_cast<std::uint32_t>(getLe(record, 12, 4)));
    loaded.position = static_cast<std::int32_t>(static_cast<std::uint32_t>(getLe(record, 16, 4)));
    const auto newIrq = static_cast<std::uint32_t>(getLe(record, 20, 4));
    // Checked before narrowing to 8 bits, where a value of 256 would become 0 and pass.
    if (newIrq > 1)
        return std::unexpected(std::format("pad port record carries interrupt flag {}, outside 0..1", newIrq));
    loaded.irq = static_cast<std::uint8_t>(newIrq);
    loaded.doneAt = getLe(record, 24, 8);
    loaded.ackAt = getLe(record, 32, 8);
    loaded.ackEndAt = getLe(record, 40, 8);
    if (const auto fault = loaded.fieldFault()) return std::unexpected("pad port record carries " + *fault);
    *this = loaded;
    return {};
}

}  // namespace psx
