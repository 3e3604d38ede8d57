#pragma once
// Every allocation of the recompiler and every byte of code it emits is counted by kind in four
// process-wide counters. They are plain words: all states of a process run on one thread.

#include <cstddef>
#include <cstdint>

namespace psx::rec {

enum class MemoryKind : std::uint32_t {
    Code = 0,          // emitted host code
    GuestCode = 1,     // 4 x opcode count of every built block
    Intermediate = 2,  // block records and opcode lists
    Recompiler = 3,    // states with their lookup tables, block caches and compiler scratch
};
inline constexpr std::size_t kMemoryKindCount = 4;

void* allocateMemory(MemoryKind kind, std::size_t size);
void* allocateZeroedMemory(MemoryKind kind, std::size_t size);
// size must be the size counted when the memory was allocated.
void releaseMemory(MemoryKind kind, std::size_t size, void* pointer);
void countMemory(MemoryKind kind, std::size_t size);
void uncountMemory(MemoryKind kind, std::size_t size);

std::uint32_t memoryUsage(MemoryKind kind);
std::uint32_t memoryTotal();
// Code bytes per guest code byte; 0 while there is no guest code.
float codeToGuestRatio();

}  // namespace psx::rec
