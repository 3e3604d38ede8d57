#pragma once
// Memory for generated code, never writable and executable at once. Either one memory object
// is mapped twice, one view readable and executable, the other readable and writable, so that
// writing code changes no protection; or, where the system has no such objects, one region is
// mapped readable and executable and a range of it is made writable (and at that moment not
// executable) only while code is written into it.

#include <cstddef>
#include <optional>

namespace platform {

struct ExecutableRegion {
    std::byte* base = nullptr;
    std::size_t size = 0;  // a multiple of the page size
};

std::size_t page_size();

// Maps at least `size` bytes, readable and executable; nothing when the system refuses.
std::optional<ExecutableRegion> map_executable_region(std::size_t size);
void unmap_executable_region(const ExecutableRegion& region);

// Switches the pages covering [start, start + size) to readable and writable (writable = true)
// or back to readable and executable. False when the system refuses.
bool set_region_writable(void* start, std::size_t size, bool writable);

// The same memory seen twice: code runs from `executable` and is written at the same offset
// through `writable`.
struct TwinRegion {
    std::byte* executable = nullptr;
    std::byte* writable = nullptr;
    std::size_t size = 0;  // a multiple of the page size
};

// Maps at least `size` bytes of one anonymous memory object twice; nothing when the system has
// no such objects or refuses either view.
std::optional<TwinRegion> map_twin_region(std::size_t size);
void unmap_twin_region(const TwinRegion& region);

}  // namespace platform
