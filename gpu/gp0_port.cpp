#include "gpu/command_fifo.hpp"
#include "gpu/command_runner.hpp"
#include "gpu/command_table.hpp"
#include "gpu/gpu_ports.hpp"

namespace psx::gpu {

namespace {

constexpr std::uint32_t kFifoFreeDepth = 16;

// Beyond 16 queued words the FIFO takes only what the head command's row allows, and nothing
// while a transfer phase is set.
bool fifoRefuses(const GpuState& s) {
    const CommandFifo& fifo = s.BlitterFIFO;
    if (fifo.in_count < kFifoFreeDepth) return false;
    if (s.InCmd != kPhaseNone) return true;
    const CommandEntry& head = commandTable()[fifoHead(fifo) >> 24];
    return fifo.in_count - kFifoFreeDepth >= head.fallbackLength;
}

}  // namespace

std::uint32_t fifoCount() { return processState().BlitterFIFO.in_count; }

void writeGp0(GpuState& s, std::uint32_t word) {
    if (fifoRefuses(s)) {
        ++s.DroppedWords;
        return;
    }
    fifoPush(s.BlitterFIFO, word);
    if (s.InCmd == kPhaseReadBack) return;
    // Most words join a command that still waits for more of its words; the runner would take
    // nothing.
    const CommandFifo& fifo = s.BlitterFIFO;
    if (s.InCmd == kPhaseNone && fifo.in_count < commandTable()[fifoHead(fifo) >> 24].wordCount) return;
    runCommands(fifo.in_count);
}

void writeGp0Command(GpuState& s, std::span<const std::uint32_t> words) {
    if (runWholeCommand(s, words)) return;
    for (const std::uint32_t word : words) writeGp0(s, word);
}

void writePort(std::uint32_t address, std::uint32_t value) {
    value <<= 8 * (address & 3);
    GpuState& s = processState();
    if ((address & 4) != 0) {
        writeGp1(s, value);
    } else {
        writeGp0(s, value);
    }
}

}  // namespace psx::gpu
