#include "platform/executable_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

std::size_t page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

std::optional<ExecutableRegion> map_executable_region(std::size_t size) {
    const std::size_t page = page_size();
    const std::size_t rounded = (size + page - 1) / page * page;
    if (rounded == 0) return std::nullopt;
    void* base = mmap(nullptr, rounded, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return std::nullopt;
    return ExecutableRegion{static_cast<std::byte*>(base), rounded};
}

void unmap_executable_region(const ExecutableRegion& region) {
    if (region.base != nullptr) munmap(region.base, region.size);
}

bool set_region_writable(void* start, std::size_t size, bool writable) {
    if (size == 0) return true;
    const std::uintptr_t page = page_size();
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(start) / page * page;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(start) + size + page - 1) / page * page;
    const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ | PROT_EXEC;
    return mprotect(reinterpret_cast<void*>(first), end - first, protection) == 0;
}

}  // namespace platform
