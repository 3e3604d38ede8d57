/*
 * Tests the controller port's serial registers against a simulated clock. Most tests write
 * registers through the bus helpers, advance the machine's timing and then look at status bits,
 * received bytes, I_STAT and the port's own fields. An exchange is a sequence: mode, baud and
 * control first, then a start byte 0x01, and from there each byte is answered after its transfer
 * and acknowledged a little later. The remaining tests cover transfer times, register masks, the
 * "sio" trace and saving and restoring the port's state.
 */
#include "machine/pad_serial_port.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "machine/game_hardware.hpp"

namespace {

using psx::PadSerialPort;

constexpr std::uint32_t kData = 0x1F801040;
constexpr std::uint32_t kStatus = 0x1F801044;
constexpr std::uint32_t kMode = 0x1F801048;
constexpr std::uint32_t kControl = 0x1F80104A;
constexpr std::uint32_t kBaud = 0x1F80104E;

// Transmit enable, select, port 1, /ACK interrupt enable.
constexpr std::uint16_t kSelected = 0x1003;

struct Machine {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    PadSerialPort& pad = hw->padPort;

    std::uint32_t read(std::uint32_t address) {
        std::uint32_t value = 0;
        // The call returns whether the address belongs to this register block, so a false result
        // is a failure in itself.
        EXPECT_TRUE(psx::readSioIrqTimer(hw->core, address, value));
        return value;
    }
    void write(std::uint32_t address, std::uint32_t value) {
        EXPECT_TRUE(psx::writeSioIrqTimer(hw->core, address, value));
    }
    void wait(std::uint32_t cycles) { hw->timing.advance(cycles); }
    // Sends one byte and returns the answer once the transfer and its /ACK are over.
    std::uint8_t exchange(std::uint8_t byte) {
        write(kData, byte);
        // Covers the transfer, the 64 cycles before /ACK and the 32 it lasts, so the line is idle
        // again before the next byte.
        wait(static_cast<std::uint32_t>(pad.transferTime() + 64 + 32));
        return static_cast<std::uint8_t>(read(kData));
    }
    void setUp(std::uint16_t control = kSelected) {
        // The low two bits of the mode choose the time factor (1 here), and with baud 0x88 a byte
        // takes 8 * 136 = 1088 cycles.
        write(kMode, 0x0D);
        write(kBaud, 0x88);
        write(kControl, control);
    }
};

TEST(PadSerialPort, TransferTimes) {
    PadSerialPort port;
    port.mode = 0x0D;
    port.baud = 0x88;
    EXPECT_EQ(port.transferTime(), 1088u);
    port.baud = 1;
    // The plain product would be 8 * 1 * 1 = 8, so 256 is a lower limit on the transfer time.
    EXPECT_EQ(port.transferTime(), 256u);
    port.baud = 0;  // counts as 1
    EXPECT_EQ(port.transferTime(), 256u);
    port.baud = 0x88;
    port.mode = 2;
    // Factor 16: 8 * 136 * 16 = 17408. Mode 3 uses 64, and mode 0 counts the same as mode 1.
    EXPECT_EQ(port.transferTime(), 17'408u);
    port.mode = 3;
    EXPECT_EQ(port.transferTime(), 8u * 0x88 * 64);
    port.mode = 0;
    EXPECT_EQ(port.transferTime(), 1088u);
}

TEST(PadSerialPort, StartsIdleAndEmpty) {
    Machine m;
    // rx uses -1 for empty because 0xFF is a byte that can really be received. The data register
    // reads 0xFF in both cases, so only the status tells them apart.
    EXPECT_EQ(m.pad.rx, -1);
    EXPECT_EQ(m.pad.position, -1);
    EXPECT_EQ(m.pad.game, m.hw.get());
    EXPECT_EQ(m.read(kData), 0xFFu);
    EXPECT_EQ(m.read(kStatus), 0x1u);  // transfer done, nothing received
}

TEST(PadSerialPort, ReceivedByteBecomesReadableAfterTheTransfer) {
    Machine m;
    m.setUp();
    EXPECT_EQ(m.exchange(0x01), 0xFFu);  // acknowledged, nothing to answer
    m.write(kData, 0x42);
    m.wait(10);
    // Ten cycles into the transfer both bits are clear: bit 0 says the transfer is done, bit 1
    // that a byte has been received.
    EXPECT_EQ(m.read(kStatus) & 0x3, 0u);
    EXPECT_EQ(m.read(kData), 0xFFu);
    m.wait(1088);
    EXPECT_EQ(m.read(kStatus) & 0x3, 0x3u);
    EXPECT_EQ(m.read(kData), 0x41u);
    EXPECT_EQ(m.read(kData), 0xFFu);  // empty now
    EXPECT_EQ(m.read(kStatus) & 0x3, 0x1u);
}

TEST(PadSerialPort, AFullExchangeAnswersWithThePadWord) {
    Machine m;
    // The pad word goes out low byte first, so 0xEF is expected before 0xBE.
    m.hw->padPort1Word = 0xBEEF;
    m.hw->interrupts.mask = 1u << 7;
    m.setUp();
    EXPECT_EQ(m.exchange(0x01), 0xFFu);
    EXPECT_EQ(m.hw->interrupts.stat & 0x80, 0x80u);
    EXPECT_EQ(m.read(kStatus) & 0x200, 0x200u);
    // Bit 4 of the control register clears the latched status bit 9 and leaves the selection bits
    // as they are.
    m.write(kControl, kSelected | 0x10);  // acknowledge
    EXPECT_EQ(m.read(kStatus) & 0x200, 0u);
    EXPECT_EQ(m.exchange(0x42), 0x41u);
    EXPECT_EQ(m.exchange(0x00), 0x5Au);
    EXPECT_EQ(m.exchange(0x00), 0xEFu);
    // Cleared so that an acknowledge of the fifth and last byte would be visible.
    m.hw->interrupts.stat = 0;
    EXPECT_EQ(m.exchange(0x00), 0xBEu);
    EXPECT_EQ(m.hw->interrupts.stat & 0x80, 0u);  // the last byte is not acknowledged
    EXPECT_EQ(m.pad.position, -1);
    EXPECT_EQ(m.exchange(0x00), 0xFFu);  // idle: no answer
}

TEST(PadSerialPort, AckArrives64CyclesAfterTheTransferAndLasts32) {
    Machine m;
    m.setUp();
    m.write(kData, 0x01);
    // One cycle short of 1088 + 64, so nothing may be signalled yet.
    m.wait(1088 + 63);
    EXPECT_EQ(m.hw->interrupts.stat & 0x80, 0u);
    EXPECT_EQ(m.read(kStatus) & 0x80, 0u);
    m.wait(1);
    EXPECT_EQ(m.hw->interrupts.stat & 0x80, 0x80u);  // pollAck runs as time advances
    // Bit 9 is the latched interrupt and bit 7 the /ACK level itself. Only bit 7 drops by itself
    // when the 32 cycles are over.
    EXPECT_EQ(m.read(kStatus) & 0x280, 0x280u);
    m.wait(31);
    EXPECT_EQ(m.read(kStatus) & 0x80, 0x80u);
    m.wait(1);
    EXPECT_EQ(m.read(kStatus) & 0x80, 0u);
    EXPECT_EQ(m.pad.ackAt, 0u);
}

TEST(PadSerialPort, DisabledAckShowsOnlyInStatusBit7) {
    Machine m;
    // 0x0003 is the usual selection without bit 12, the /ACK interrupt enable. The pulse still
    // shows in bit 7, but neither status bit 9 nor I_STAT may change.
    m.setUp(0x0003);
    m.write(kData, 0x01);
    m.wait(1088 + 64);
    EXPECT_EQ(m.read(kStatus) & 0x280, 0x80u);
    m.wait(32);
    EXPECT_EQ(m.read(kStatus) & 0x280, 0u);
    EXPECT_EQ(m.hw->interrupts.stat & 0x80, 0u);
}

TEST(PadSerialPort, AnotherCommandEndsTheExchange) {
    Machine m;
    m.setUp();
    m.write(kData, 0x01);
    EXPECT_NE(m.pad.ackAt, 0u);
    m.wait(2000);
    EXPECT_EQ(m.read(kData), 0xFFu);
    m.write(kData, 0x43);
    // Only 0x42 continues after the start byte. Any other command still receives the 0x41 already
    // due, but the missing acknowledge and the position of -1 end the exchange.
    EXPECT_EQ(m.pad.ackAt, 0u);  // no acknowledge
    m.wait(2000);
    EXPECT_EQ(m.read(kData), 0x41u);
    EXPECT_EQ(m.pad.position, -1);
}

TEST(PadSerialPort, Port2NeverAnswers) {
    Machine m;
    // Bit 13 selects port 2, where even a valid start byte gets neither an acknowledge nor an
    // answer other than 0xFF.
    m.setUp(0x2000 | kSelected);
    m.write(kData, 0x01);
    EXPECT_EQ(m.pad.ackAt, 0u);
    EXPECT_EQ(m.pad.position, -1);
    m.wait(2000);
    EXPECT_EQ(m.read(kData), 0xFFu);
}

TEST(PadSerialPort, OnlyAStartByteOpensAnExchange) {
    Machine m;
    m.setUp();
    m.write(kData, 0x81);  // a memory card: never acknowledged here
    EXPECT_EQ(m.pad.ackAt, 0u);
    EXPECT_EQ(m.pad.position, -1);
    m.write(kControl, 0x1001);  // not selected
    m.write(kData, 0x01);
    EXPECT_EQ(m.pad.position, -1);
}

TEST(PadSerialPort, DeselectDropsTheExchange) {
    Machine m;
    m.setUp();
    m.write(kData, 0x01);
    // Bit 1, the selection, is now clear. The byte in flight is dropped along with the exchange,
    // so rx and doneAt are emptied too.
    m.write(kControl, 0x1001);
    EXPECT_EQ(m.pad.position, -1);
    EXPECT_EQ(m.pad.ackAt, 0u);
    EXPECT_EQ(m.pad.rx, -1);
    EXPECT_EQ(m.pad.doneAt, 0u);
}

TEST(PadSerialPort, ControlResetClearsModeAndBaud) {
    Machine m;
    m.setUp();
    m.write(kData, 0x01);
    m.wait(2000);
    // Bit 6 resets the port and wins over the other bits in the same write, so control reads back
    // as 0 and not as kSelected.
    m.write(kControl, 0x40 | kSelected);
    EXPECT_EQ(m.read(kMode), 0u);
    EXPECT_EQ(m.read(kBaud), 0u);
    EXPECT_EQ(m.read(kControl), 0u);
    EXPECT_EQ(m.pad.position, -1);
    EXPECT_EQ(m.pad.rx, -1);
    EXPECT_EQ(m.pad.irq, 0u);
    // The link to the machine is not part of the register state and has to survive a reset.
    EXPECT_EQ(m.pad.game, m.hw.get());
}

TEST(PadSerialPort, RegisterMasksAndAliases) {
    Machine m;
    m.write(kMode, 0xFFFF);
    EXPECT_EQ(m.read(kMode), 0x13Fu);
    EXPECT_EQ(m.read(kMode + 1), 0x13Fu);  // odd addresses alias the even ones
    m.write(kControl, 0xFFAF);              // no reset (bit 6) or acknowledge (bit 4)
    // 0xFFAF & 0x3F2F = 0x3F2F: bits 14, 15 and 7 are not kept.
    EXPECT_EQ(m.read(kControl), 0x3F2Fu);
    m.write(kBaud, 0x12345);
    EXPECT_EQ(m.read(kBaud), 0x2345u);
    EXPECT_EQ(m.read(0x1F801042), 0u);
    EXPECT_EQ(m.read(0x1F801046), 0u);
    EXPECT_EQ(m.read(0x1F80104C), 0u);
    m.write(kStatus, 0xFFFF);  // ignored
    m.write(0x1F80104C, 0xFFFF);
    EXPECT_EQ(m.read(kMode), 0x13Fu);
}

TEST(PadSerialPort, TracesTheExchangeOnTheSioChannel) {
    // The statement runs in a child process whose standard error is matched against the pattern.
    // It must leave through exit code 0 to count as passed.
    EXPECT_EXIT(
        {
            unsetenv("TANDREL_LOG_FILE");
            vantor::log::set_channels("sio");
            Machine m;
            m.setUp();
            m.write(kData, 0x01);
            m.wait(1088 + 64);
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        R"(w CTRL 1003 \(raw 1003\) ra=00000000(.|\n)*tx 01 -> rx FF ACK \(pos 0, ctrl 1003, \+1088 ticks\)(.|\n)*/ACK -> JOY_STAT#9 \+ I_STAT#7)");
}

TEST(PadSerialPort, StateRoundTripAndRefusals) {
    Machine m;
    m.setUp();
    m.write(kData, 0x01);
    // Five cycles in, the transfer is still running, so rx, doneAt and ackAt all hold values worth
    // saving.
    m.wait(5);
    const std::vector<std::uint8_t> record = m.pad.saveState();
    ASSERT_EQ(record.size(), PadSerialPort::kStateSize);

    Machine other;
    ASSERT_TRUE(other.pad.loadState(record).has_value());
    EXPECT_EQ(other.pad.mode, 0x0D);
    EXPECT_EQ(other.pad.control, kSelected);
    EXPECT_EQ(other.pad.baud, 0x88);
    EXPECT_EQ(other.pad.rx, 0xFF);
    EXPECT_EQ(other.pad.position, 0);
    EXPECT_EQ(other.pad.doneAt, m.pad.doneAt);
    EXPECT_EQ(other.pad.ackAt, m.pad.ackAt);
    // The machine pointer is not restored from the record; the port stays tied to the machine that
    // loaded it.
    EXPECT_EQ(other.pad.game, other.hw.get());

    Machine fresh;
    const std::vector<std::uint8_t> before = fresh.pad.saveState();
    auto refuse = [&](std::vector<std::uint8_t> bad, const char* needle) {
        auto result = fresh.pad.loadState(bad);
        ASSERT_FALSE(result.has_value());
        EXPECT_NE(result.error().find(needle), std::string::npos) << result.error();
        // A refused record must leave the port exactly as it was, which is checked by saving again
        // and comparing all bytes.
        EXPECT_EQ(fresh.pad.saveState(), before);
    };
    refuse({1, 0}, "too short");
    refuse(std::vector<std::uint8_t>(record.begin(), record.end() - 1), "expected 48");
    std::vector<std::uint8_t> version = record;
    version[0] = 9;
    refuse(version, "version 9");
    std::vector<std::uint8_t> position = record;
    // Byte 16 begins the 32-bit position. Accepted exchanges stay within 0 to 3, with -1 for idle,
    // so 4 and the -2 further down lie just outside either end.
    position[16] = 4;
    refuse(position, "position 4");
    std::vector<std::uint8_t> rx = record;
    // Sets the high byte of rx above the stored 0xFF, giving 0x1FF = 511, more than a byte can
    // hold.
    rx[13] = 1;  // 0x1FF
    refuse(rx, "received byte 511");
    std::vector<std::uint8_t> negative = record;
    negative[16] = 0xFE;  // −2
    negative[17] = negative[18] = negative[19] = 0xFF;
    refuse(negative, "position -2");
    std::vector<std::uint8_t> control = record;
    control[6] = 0x40;  // the reset command bit is never stored
    refuse(control, "control");
}

}  // namespace
