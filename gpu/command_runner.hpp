#pragma once
// The GP0 command runner: takes whole commands (or one upload word) out of the FIFO and
// dispatches them through the command table.

#include <cstddef>
#include <cstdint>
#include <span>

#include "gpu/command_table.hpp"
#include "gpu/gpu_state.hpp"

namespace psx::gpu {

// Runs at most one command, continuation or upload word; count is the FIFO's word count.
void runCommands(std::uint32_t count);

// The most words a command's part has, and so the most the runner hands a handler.
inline constexpr std::size_t kCommandWordsMax = 16;

// Runs a whole command given at once, as its words queued one by one would run it: only while
// the GPU is idle with an empty FIFO, the words are exactly the command's row and its budget
// lets it run. False, with nothing changed, otherwise.
bool runWholeCommand(GpuState& s, std::span<const std::uint32_t> words);

// The words of the command beginning with this word when the GPU would take them at once: it
// stands idle with its FIFO empty, so no word before the command's last runs anything; 0 for a
// command of one word or when the GPU is busy. Inline: a walk asks it at every command.
inline std::uint32_t wholeCommandLength(const GpuState& s, std::uint32_t firstWord) {
    if (s.InCmd != kPhaseNone || s.BlitterFIFO.in_count != 0) return 0;
    const std::uint32_t length = commandTable()[firstWord >> 24].wordCount;
    return length > 1 && length <= kCommandWordsMax ? length : 0;
}

// The budget the device grants before every GP0 word and after every timing slice, so no
// command waits on the budget and the costs only lower this large value.
inline constexpr std::int32_t kDrawBudgetRefill = 0x20000000;
inline void refillDrawBudget() { processState().DrawTimeAvail = kDrawBudgetRefill; }

// Raises a negative budget to 0 (GPU reset, command buffer reset).
inline void forgiveDrawDebt(GpuState& s) {
    if (s.DrawTimeAvail < 0) s.DrawTimeAvail = 0;
}

}  // namespace psx::gpu
