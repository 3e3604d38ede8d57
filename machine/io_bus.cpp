/*
 * Answers the guest accesses that reach I/O registers, by trying one device after another on the
 * physical address. Reads of a device that is null give 0. What no device claims ends in
 * unmappedRead or unmappedWrite: from kBusRegionBase up a read gives 0 and a write is dropped,
 * while below it the guest's registers are logged and the process aborts. Accesses to the CD and
 * the MDEC also drive the machine on, by polling interrupts or pumping DMA.
 */
#include "machine/io_bus.hpp"

#include <array>
#include <cstdlib>
#include <string>

#include "machine/dma/dma.hpp"
#include "machine/game_hardware.hpp"
#include "machine/gpu_dma.hpp"
#include "machine/guest_registers.hpp"

namespace psx {

namespace {

constexpr std::uint32_t kGp0 = 0x1F801810;
constexpr std::uint32_t kGp1 = 0x1F801814;
constexpr std::uint32_t kMdecData = 0x1F801820;
constexpr std::uint32_t kMdecStatus = 0x1F801824;
constexpr std::uint32_t kSpuStatus = 0x1F801DAE;
constexpr std::uint32_t kSpuTransferAddress = 0x1F801DA6;

log::Channel g_ioChannel{"io"};
log::Channel g_cdcReadChannel{"cdcr"};
log::Channel g_cdcWriteChannel{"cdcw"};

bool isCd(std::uint32_t physical) { return physical >= 0x1F801800 && physical <= 0x1F80180F; }
bool isSpu(std::uint32_t physical) { return physical >= 0x1F801C00 && physical <= 0x1F801FFF; }

bool printable(std::uint8_t c) { return c >= 0x20 && c <= 0x7E; }

// What the fatal report can tell about pointers that are still live in registers.
void logRegisterStrings(Core& core) {
    int examined = 0, resolved = 0, strings = 0;
    for (std::uint32_t r = 1; r < 32; ++r) {
        // These hold frame and data-area addresses rather than string arguments, so they are left
        // out of the counts too.
        if (r == kRegGp || r == kRegSp || r == kRegFp) continue;
        ++examined;
        std::uint32_t value = core.regs[r];
        const std::uint8_t* host = core.hostPointer(value, 1);
        if (host == nullptr) continue;
        ++resolved;
        // Bytes up to the end of the window the pointer lies in.
        std::uint32_t available = 1;
        while (available < 64 && core.hostPointer(value, available + 1) != nullptr) ++available;

        std::string text;
        bool endsWell = false;
        // The limit is tested before host[i] is read, so the scan stays inside the window.
        // Reaching the window's end, 63 characters or a zero byte all count as a good end; an
        // unprintable byte does not, and the text is then not reported as a string.
        for (std::uint32_t i = 0;; ++i) {
            if (i == available || text.size() == 63) {
                endsWell = true;
                break;
            }
            if (host[i] == 0) {
                endsWell = true;
                break;
            }
            if (!printable(host[i])) break;
            text += static_cast<char>(host[i]);
        }
        // The minimum of four characters keeps chance matches out: the bytes 41 42 00 end well but
        // give only "AB".
        if (endsWell && text.size() >= 4) {
            ++strings;
            log::logf(log::kError, "mem", "  string: {}=0x{:08X} -> \"{}\"", kGprNames[r], value, text);
        }
        std::string hex, chars;
        for (std::uint32_t i = 0; i < 16 && i < available; ++i) {
            hex += std::format("{:02X} ", host[i]);
            chars += printable(host[i]) ? static_cast<char>(host[i]) : '.';
        }
        log::logf(log::kError, "mem", "  bytes : {:<4}=0x{:08X}  {:<48} |{}|", kGprNames[r], value, hex, chars);
    }
    log::logf(log::kError, "mem",
              "  strings: examined {} GPRs (excl gp/sp/fp), {} resolved into mapped RAM, {} looked like C strings. "
              "BLIND SPOT: only sees a string whose pointer is still live in a GPR here — one reached via a stack "
              "buffer or a struct field is NOT visible, so {} does not mean there was no name.",
              examined, resolved, strings, strings > 0 ? "this list" : "an empty list");
}

// Does not return. The registers and the strings they point to are logged before the fatal line,
// because nothing can be inspected once abort has run.
[[noreturn]] void unmappedRam(Core& core, bool write, std::uint32_t address, std::uint32_t width) {
    const auto& r = core.regs;
    log::logf(log::kError, "mem",
              "  guest: executor-pc=0x{:08X} (not necessarily the later host fault site) ra=0x{:08X} sp=0x{:08X} "
              "gp=0x{:08X} fp=0x{:08X}",
              r[kRegPc], r[kRegRa], r[kRegSp], r[kRegGp], r[kRegFp]);
    log::logf(log::kError, "mem", "  args : a0=0x{:08X} a1=0x{:08X} a2=0x{:08X} a3=0x{:08X}  v0=0x{:08X} v1=0x{:08X}",
              r[4], r[5], r[6], r[7], r[2], r[3]);
    log::logf(log::kError, "mem", "  temps: t0=0x{:08X} t1=0x{:08X} t2=0x{:08X} t3=0x{:08X}  s0=0x{:08X} s1=0x{:08X}",
              r[8], r[9], r[10], r[11], r[16], r[17]);
    logRegisterStrings(core);
    log::logf(log::kError, "mem",
              "FATAL: UNMAPPED RAM {}{} @ 0x{:08X} (phys 0x{:08X}): the memory model does not map it, so the access "
              "cannot be honoured. Backtrace:",
              write ? "write" : "read", width * 8, address, address & 0x1FFFFFFF);
    std::abort();
}

void traceCdRead(Core& core, std::uint32_t address, std::uint8_t value) {
    if (!g_cdcReadChannel.enabled()) return;
    static constexpr std::array<std::string_view, 4> kPorts = {"status", "resp", "DATA-FIFO", "irq"};
    // The mask shortens the address to its port, so 0x1F801803 prints as 1803. The bank is the one
    // selected after the read.
    log::logf(log::kDebug, "cdcr", "r[{:04X}]={:02X} bank={} {} pc={:08X} ra={:08X}", address & 0x180F, value,
              core.game->cd->indexRegister(), kPorts[address & 3], core.regs[kRegPc], core.regs[kRegRa]);
}

std::uint32_t unmappedRead(Core& core, std::uint32_t address, std::uint32_t width) {
    // The segment bits are dropped before the test: 0x80800000 is physical 0x00800000, below the
    // bus region, and aborts, whereas 0x1F000084 just reads as 0.
    if ((address & 0x1FFFFFFF) < kBusRegionBase) unmappedRam(core, false, address, width);
    if (g_ioChannel.enabled())
        log::logf(log::kDebug, "io", "read{} @ 0x{:08X} -> 0 (ra={:08X} pc={:08X})", width * 8, address,
                  core.regs[kRegRa], core.regs[kRegPc]);
    return 0;
}

void unmappedWrite(Core& core, std::uint32_t address, std::uint32_t value, std::uint32_t width) {
    if ((address & 0x1FFFFFFF) < kBusRegionBase) unmappedRam(core, true, address, width);
    if (g_ioChannel.enabled())
        log::logf(log::kDebug, "io", "write{} @ 0x{:08X} = 0x{:08X}", width * 8, address, value);
}

}  // namespace

// Lets a caller ask beforehand whether an access would abort. The boundary must stay the same as
// in unmappedRead and unmappedWrite, or the answer would no longer match what the access does.
bool mapsAccess(Core& core, std::uint32_t address, std::uint32_t width) {
    return core.hostPointer(address, width) != nullptr || (address & 0x1FFFFFFF) >= kBusRegionBase;
}

// Every register lives in the Game or reaches its devices and clock: a Core that no machine
// surrounds has no I/O at all.
std::uint32_t ioRead(Core& core, std::uint32_t address, std::uint32_t width) {
    if (core.game == nullptr) return unmappedRead(core, address, width);
    GameHardware& hw = *core.game;
    const std::uint32_t physical = address & 0x1FFFFFFF;
    std::uint32_t value = 0;
    // 0 is a valid register value, so only the returned bool tells whether the access was served.
    if (readSioIrqTimer(core, physical, value)) return value;
    if (physical == kGp1) return core.gpu() != nullptr ? core.gpu()->readGpuStat(hw.timing.now()) : 0;
    if (isCd(physical)) {
        if (hw.cd == nullptr) return 0;
        std::uint8_t byte = hw.cd->readRegister(physical & 3);
        // Polled at once, so that a change this access makes to the CD's interrupt state is
        // noticed now rather than at some later poll.
        core.pollInterrupts();
        traceCdRead(core, address, byte);
        return byte;
    }
    if (physical == kGp0) return core.gpu() != nullptr ? core.gpu()->readGpuRead() : 0;
    if (physical == kMdecData || physical == kMdecStatus) {
        // The pump runs before the read, so the guest sees the MDEC after all the progress its
        // transfers can make. A loop that waits on the status register thus moves the transfer
        // along itself.
        if (mdecTransferPending(core)) pumpMdecDma(core);
        return hw.mdec != nullptr ? hw.mdec->readRegister(physical) : 0;
    }
    // This address also lies in the SPU range, so the test must come before isSpu or the device
    // would answer instead.
    if (physical == kSpuStatus) return 0;
    if (isSpu(physical)) return hw.spu != nullptr ? hw.spu->readRegister(physical & 0x3FF) : 0;
    if (readDmaRegister(core, physical, width, value)) return value;
    return unmappedRead(core, address, width);
}

void ioWrite(Core& core, std::uint32_t address, std::uint32_t value, std::uint32_t width) {
    if (core.game == nullptr) {
        unmappedWrite(core, address, value, width);
        return;
    }
    GameHardware& hw = *core.game;
    const std::uint32_t physical = address & 0x1FFFFFFF;
    if (writeSioIrqTimer(core, physical, value)) return;
    if (isCd(physical)) {
        if (hw.cd == nullptr) return;
        // Logged before the write, so the bank shown is the one the write applies to, even if the
        // write itself selects another.
        if (g_cdcWriteChannel.enabled())
            log::logf(log::kDebug, "cdcw", "w[{:04X}]={:02X} bank={} a0={:08X} s1={:08X} pc={:08X} ra={:08X}",
                      address & 0x180F, value & 0xFF, hw.cd->indexRegister(), core.regs[kRegA0], core.regs[17],
                      core.regs[kRegPc], core.regs[kRegRa]);
        hw.cd->writeRegister(physical & 3, static_cast<std::uint8_t>(value));
        core.pollInterrupts();
        return;
    }
    if (physical == kGp1) {
        gpuGp1Write(core, value);
        return;
    }
    if (physical == kGp0) {
        if (core.gpu() != nullptr) {
            core.gpu()->noteRecordStartLine(hw.timing.fieldsElapsed());
            core.gpu()->writeGp0(value, Gp0Origin{});
        }
        return;
    }
    if (physical == kMdecData || physical == kMdecStatus) {
        if (hw.mdec != nullptr) hw.mdec->writeRegister(physical, value);
        // Here the pump comes after the write, since the word just written may be the command that
        // lets waiting input move.
        if (mdecTransferPending(core)) pumpMdecDma(core);
        return;
    }
    // The register counts in units of 8 bytes, so 0x0200 means byte address 0x1000. DMA keeps its
    // own copy, even without an SPU. There is no return here: the address is in the SPU range, so
    // the device gets the write below as well.
    if (physical == kSpuTransferAddress) core.dma.spuTransferAddress = (value & 0xFFFF) * 8;
    if (isSpu(physical)) {
        if (hw.spu != nullptr) hw.spu->writeRegister(physical & 0x3FF, static_cast<std::uint16_t>(value));
        return;
    }
    if (writeDmaRegister(core, physical, value, width)) return;
    unmappedWrite(core, address, value, width);
}

}  // namespace psx
