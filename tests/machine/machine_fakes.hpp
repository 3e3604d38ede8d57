/*
 * Implements the CD, SPU and GPU port interfaces without any timing or device logic. Register
 * writes are appended to public vectors in call order, while reads return a preset field, a
 * constant or a value worked out from the offset, so a test can tell which port was reached.
 */
#pragma once
// Small stand-ins for the devices the machine core talks to; each records only what the tests
// look at.

#include <cstdint>
#include <utility>
#include <vector>

#include "machine/device_ports.hpp"

namespace psx::testing {

struct FakeCd : CdPort {
    bool latch = false;
    std::uint8_t nextRead = 0;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> writes;

    std::uint8_t readRegister(std::uint32_t) override { return nextRead; }
    void writeRegister(std::uint32_t port, std::uint8_t value) override { writes.emplace_back(port, value); }
    std::uint32_t dmaRead(std::uint32_t*, std::uint32_t) override { return 0; }
    // False means no event is scheduled and the time argument is left untouched.
    bool nextEventTime(std::uint64_t&) override { return false; }
    bool poll() override { return false; }
    // Reading the latch also clears it, so one set latch yields a single interrupt.
    bool takeInterruptLatch() override { return std::exchange(latch, false); }
    std::uint8_t indexRegister() const override { return 0; }
    std::uint32_t headLba() const override { return 0; }
};

struct FakeSpu : SpuPort {
    std::vector<std::pair<std::uint32_t, std::uint16_t>> writes;
    // The offset shows up in the answer: 0x008 reads as 0x5008.
    std::uint16_t readRegister(std::uint32_t offset) override { return static_cast<std::uint16_t>(0x5000 | offset); }
    void writeRegister(std::uint32_t offset, std::uint16_t value) override { writes.emplace_back(offset, value); }
    // Answering the full count tells the caller that every word was taken, so a transfer is never
    // left partly done.
    std::uint32_t dmaWrite(const std::uint32_t*, std::uint32_t count) override { return count; }
    std::uint32_t dmaRead(std::uint32_t*, std::uint32_t count) override { return count; }
};

struct FakeGpu : GpuPort {
    std::vector<std::uint32_t> gp0;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> gp1;
    std::vector<std::uint64_t> startLines;
    std::uint32_t stat = 0x14802000;

    void writeGp0(std::uint32_t word, const Gp0Origin&) override { gp0.push_back(word); }
    void writeGp1(std::uint32_t word, std::uint64_t time) override { gp1.emplace_back(word, time); }
    std::uint32_t readGpuRead() override { return 0xCAFE; }
    std::uint32_t readGpuStat(std::uint64_t) override { return stat; }
    void noteRecordStartLine(std::uint64_t fields) override { startLines.push_back(fields); }
    DisplayInfo displayInfo() const override { return {}; }
};

}  // namespace psx::testing
