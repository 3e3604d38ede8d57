/*
 * Wraps the C heap with a byte count per memory kind. The counts rest on the callers, who must
 * release with the same kind and size they allocated with, as no size is stored beside the memory.
 */
#include "recompiler/code_memory/memory_manager.hpp"

#include <array>
#include <cstdlib>

namespace psx::rec {

namespace {
std::array<std::uint32_t, kMemoryKindCount> g_usage{};

std::uint32_t& usage(MemoryKind kind) { return g_usage[static_cast<std::size_t>(kind)]; }
}  // namespace

void countMemory(MemoryKind kind, std::size_t size) { usage(kind) += static_cast<std::uint32_t>(size); }
void uncountMemory(MemoryKind kind, std::size_t size) { usage(kind) -= static_cast<std::uint32_t>(size); }

void* allocateMemory(MemoryKind kind, std::size_t size) {
    void* pointer = std::malloc(size);
    if (pointer) countMemory(kind, size);
    return pointer;
}

void* allocateZeroedMemory(MemoryKind kind, std::size_t size) {
    void* pointer = std::calloc(1, size);
    if (pointer) countMemory(kind, size);
    return pointer;
}

void releaseMemory(MemoryKind kind, std::size_t size, void* pointer) {
    // A null pointer was never counted, so it must leave the counter alone.
    if (!pointer) return;
    uncountMemory(kind, size);
    std::free(pointer);
}

std::uint32_t memoryUsage(MemoryKind kind) { return usage(kind); }

std::uint32_t memoryTotal() {
    // Includes kinds that are only counted, such as the guest code of decoded blocks.
    std::uint32_t total = 0;
    for (std::uint32_t bytes : g_usage) total += bytes;
    return total;
}

float codeToGuestRatio() {
    std::uint32_t guest = usage(MemoryKind::GuestCode);
    // Without guest code the ratio is 0, which avoids dividing by zero.
    return guest ? static_cast<float>(usage(MemoryKind::Code)) / static_cast<float>(guest) : 0.0f;
}

}  // namespace psx::rec
