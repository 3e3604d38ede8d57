#pragma once
// The GPU's bus ports. Writes: bit 2 of the address clear is GP0 (0x1F801810), set is GP1
// (0x1F801814). Reads: bit 2 set is GPUSTAT, clear is GPUREAD.

#include <cstdint>
#include <span>

#include "gpu/gpu_state.hpp"

namespace psx::gpu {

inline constexpr std::uint32_t kGp0Address = 0x1F801810;
inline constexpr std::uint32_t kGp1Address = 0x1F801814;
inline constexpr std::uint32_t kGpuReadOffset = 0x10;
inline constexpr std::uint32_t kGpuStatOffset = 0x14;

// The value is first moved to the byte lane of the address (shifted left by 8 * (address & 3)).
void writePort(std::uint32_t address, std::uint32_t value);
// The result is moved down from the byte lane of the offset.
std::uint32_t readPort(std::uint32_t offset);

// GP0: queues the word unless the FIFO refuses it, then runs the runner unless a read-back runs.
void writeGp0(GpuState& s, std::uint32_t word);
// Takes the words as writeGp0 takes them one by one, a whole command at once where it can.
void writeGp0Command(GpuState& s, std::span<const std::uint32_t> words);
// GP1: control commands, acting at once.
void writeGp1(GpuState& s, std::uint32_t value);

}  // namespace psx::gpu
