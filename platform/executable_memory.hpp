#pragma once
// Memory for generated code. A region is mapped once, readable and executable; a range of it is
// made writable (and at that moment not executable) only while code is written into it, so that
// no page is ever writable and executable at once.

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

}  // namespace platform
