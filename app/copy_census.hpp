#pragma once
// The copy census: every memcpy and memmove of the program, counted per call site while the
// TANDREL_MEMCENSUS knob is on, and written to a text file when the process exits. The program
// reaches it through the linker's symbol wrapping (tandrel_copy_census in CMake); without the
// wrapping nothing is counted.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace psx::host {

struct CensusSlot {
    std::atomic<std::uint64_t> site{0};  // the return address of the copy's call; 0 = free
    std::atomic<std::uint64_t> calls{0};
    std::atomic<std::uint64_t> bytes{0};
};

// Counts without a lock and without allocating: copies are made from every thread.
struct CopyCensus {
    static constexpr int kSlots = 4096;
    static constexpr int kProbes = 32;

    std::atomic<std::uint8_t> armed{0};
    std::array<CensusSlot, kSlots> slots{};
    std::atomic<std::uint64_t> calls{0};
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> droppedCalls{0};
    std::atomic<std::uint64_t> droppedBytes{0};
    std::atomic<std::uint8_t> dumped{0};

    // The first slot a site probes.
    static int home_slot(std::uint64_t site);
    // Counts one copy of `count` bytes made from `site`.
    void count(std::uint64_t site, std::uint64_t count);
    // The table as text; `maps` (the process's memory map, or null) adds the executable ranges.
    void write(std::FILE* out, std::FILE* maps) const;
};

// The process-wide census.
CopyCensus& copy_census();

// Copies as memcpy and memmove do, counting the call when the census is armed. They are the
// wrapped names themselves, so a call's return address is the copy's own call site.
void* census_copy(void* destination, const void* source, std::size_t count) asm("__wrap_memcpy");
void* census_move(void* destination, const void* source, std::size_t count) asm("__wrap_memmove");

// Starts counting when TANDREL_MEMCENSUS is on; the table is written at process exit.
void arm_census();
// Writes the table to TANDREL_MEMCENSUS_OUT, or "scratch/raw/memcensus.txt"; once, and only
// when armed.
void dump_census();

}  // namespace psx::host
