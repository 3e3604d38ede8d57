#pragma once
// The machine's time base and its smaller devices as state sections: "timing" (the clock, the
// root counters and the display pacing), "dma" (the controller and the MDEC and SPU transfers),
// "hle" (the BIOS kernel model and the interrupt controller) and "sio" (the pad serial port and
// the pad word it answers with). Like the CPU sections, reading stages a value with every check
// done and applying cannot fail.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hle/bios_hle.hpp"
#include "machine/dma/dma.hpp"
#include "machine/interrupt_controller.hpp"
#include "machine/pad_serial_port.hpp"
#include "machine/section_reader.hpp"
#include "machine/timing.hpp"

namespace psx::state {

struct TimingSection {
    std::uint32_t spare = 0;
    std::uint32_t logicFrame = 0;
    std::uint64_t deviceTime = 0;
    std::uint32_t counter2Mode = 0;
    std::uint32_t counter2Target = 0;
    std::uint16_t counter2Value = 0;
    std::uint64_t counter2Start = 0;
    std::uint64_t counter1Base = 0;
    // The clock's own record, with its 128-bit values whole.
    std::vector<std::uint8_t> clockRecord;
    // The guest time of the next host turn, the field the executor stops for: without it a
    // loaded machine would take its next field at the old machine's deadline.
    std::uint64_t hostTurnDeadline = 0;
    // The loaded clock's time in whole cycles, which the deadline is measured against; not saved.
    std::uint64_t clockCycles = 0;

    static TimingSection capture(const MachineTiming& timing, std::uint64_t hostTurnDeadline);
    void write(std::vector<std::uint8_t>& out) const;
    static std::optional<TimingSection> read(SectionReader& in, std::string& error);
    // The clock; the host turn's deadline is the caller's to hand to the host clock.
    void applyTo(MachineTiming& timing) const;
};

struct DmaSection {
    std::array<DmaChannelRegisters, kDmaChannelCount> channels{};
    std::uint32_t mdecInAddress = 0, mdecInOwed = 0, mdecOutAddress = 0, mdecOutOwed = 0;
    std::uint32_t spuTransferAddress = 0;
    std::uint32_t dpcr = 0x07654321;
    std::uint32_t dicr = 0;
    std::uint32_t owed = 0;

    static DmaSection capture(const DmaState& dma);
    void write(std::vector<std::uint8_t>& out) const;
    static std::optional<DmaSection> read(SectionReader& in, std::string& error);
    void applyTo(DmaState& dma) const;
};

struct HleSection {
    static constexpr std::uint32_t kMaxDevices = 4;
    std::array<hle::EventSlot, hle::kEventSlotCount> slots{};
    std::uint32_t interruptStat = 0, interruptMask = 0;
    std::uint32_t chainCount = 0;
    std::array<std::uint32_t, hle::kInterruptChainMax> chainElements{};
    std::array<std::uint32_t, hle::kInterruptChainMax> chainPriorities{};
    std::uint32_t inHandler = 0, deliveringEvent = 0, customExit = 0, insideException = 0;
    std::uint32_t heapBase = 0, heapSize = 0, heapInitialised = 0;
    std::vector<hle::HeapBlock> heapBlocks;  // the blocks in use by the heap's count
    std::uint32_t kernelTables = 0;
    std::uint8_t padsInitialised = 0, padsStarted = 0;
    std::uint32_t deviceCount = 0;
    std::uint32_t interruptsEnabled = 1;

    static HleSection capture(const hle::BiosHle& bios, const InterruptController& interrupts);
    void write(std::vector<std::uint8_t>& out) const;
    static std::optional<HleSection> read(SectionReader& in, std::string& error);
    void applyTo(hle::BiosHle& bios, InterruptController& interrupts) const;
};

struct SioSection {
    PadSerialPort port;  // the saved fields only; its machine pointer is not used
    std::uint16_t buttons = 0xFFFF;

    static SioSection capture(const PadSerialPort& port, std::uint16_t buttons);
    void write(std::vector<std::uint8_t>& out) const;
    static std::optional<SioSection> read(SectionReader& in, std::string& error);
    // The port's fields; the pad word is the caller's to hand to the pad service.
    void applyTo(PadSerialPort& port) const;
};

}  // namespace psx::state
