/*
 * Packs fields of the GPU record into the status word and serves reads of the GPU port. In
 * readPort, address bit 2 picks gpuStatus or the data word, which comes from the read-back while
 * one runs and from DataReadBuffer otherwise. Both ready tests judge by the phase in InCmd and the
 * command FIFO.
 */
#include "gpu/gpu_status.hpp"

#include "gpu/command_fifo.hpp"
#include "gpu/command_table.hpp"
#include "gpu/gpu_ports.hpp"
#include "gpu/vram_transfer.hpp"

namespace psx::gpu {

namespace {

std::uint32_t bit(bool value, int position) { return static_cast<std::uint32_t>(value) << position; }

// Drawing charges DrawTimeAvail and advance pays it back, so bit 26 stays clear while a debt
// remains, even with an empty FIFO.
bool readyForCommand(const GpuState& s) {
    return s.InCmd == kPhaseNone && s.BlitterFIFO.in_count == 0 && s.DrawTimeAvail >= 0;
}

bool readyForDmaBlock(const GpuState& s) {
    if (s.InCmd == kPhasePolyline || s.InCmd == kPhaseQuadHalf) return false;
    const CommandFifo& fifo = s.BlitterFIFO;
    if (fifo.in_count == 0) return true;
    // A partly filled FIFO takes more only while it holds fewer words than the fallbackLength of
    // its head command.
    return s.InCmd == kPhaseNone && fifo.in_count < commandTable()[fifoHead(fifo) >> 24].fallbackLength;
}

std::uint32_t gpuRead(GpuState& s) {
    return s.InCmd == kPhaseReadBack ? readBackWord(s) : s.DataReadBuffer;
}

}  // namespace

std::uint32_t gpuStatus(const GpuState& s) {
    std::uint32_t status = (s.TexPageX / 64) & 0xF;
    status |= bit(s.TexPageY != 0, 4);
    status |= (s.abr & 3) << 5;
    status |= (s.TexMode & 3) << 7;
    status |= bit(s.dtd != 0, 9);
    status |= bit(s.dfe != 0, 10);
    status |= bit(s.MaskSetOR != 0, 11);
    status |= bit(s.MaskEvalAND != 0, 12);
    status |= bit(s.field == 0, 13);
    status |= bit((s.DisplayMode & 0x80) != 0, 14);
    status |= bit(s.TexDisable != 0, 15);
    status |= bit((s.DisplayMode & 0x40) != 0, 16);
    status |= (s.DisplayMode & 0x3F) << 17;
    status |= bit(s.DisplayOff != 0, 23);
    status |= bit(s.IRQPending != 0, 24);
    status |= bit((s.DMAControl & 2) != 0, 25);
    status |= bit(readyForCommand(s), 26);
    status |= bit(s.InCmd == kPhaseReadBack, 27);
    status |= bit(readyForDmaBlock(s), 28);
    status |= (s.DMAControl & 3) << 29;
    status |= (s.DisplayFB_CurLineYReadout & 1) << 31;
    return status;
}

std::uint32_t readPort(std::uint32_t offset) {
    GpuState& s = processState();
    const std::uint32_t value = (offset & 4) != 0 ? gpuStatus(s) : gpuRead(s);
    // Narrow reads find their bytes in the low bits: offset 6 gives the status shifted right by
    // 16.
    return value >> (8 * (offset & 3));
}

}  // namespace psx::gpu
