/*
 * Maps page-rounded memory for code, either as one region whose protection is switched or as two
 * shared views of one memory object. Each failure gives an empty result or false, with nothing
 * left mapped by the failed call.
 */
#include "platform/executable_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

std::size_t page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

namespace {

std::size_t whole_pages(std::size_t size) {
    const std::size_t page = page_size();
    // Rounds up, so 5000 bytes become 8192 with 4096-byte pages. A size too large to round gives
    // 0, as does size 0, and both mapping functions refuse that.
    return size > SIZE_MAX - page ? 0 : (size + page - 1) / page * page;
}

}  // namespace

std::optional<ExecutableRegion> map_executable_region(std::size_t size) {
    const std::size_t rounded = whole_pages(size);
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
    // Protection covers whole pages: with 4096-byte pages, 0x20 bytes at 0x1FF0 switch 0x1000 to
    // 0x3000. Other code on those pages cannot run while they are writable.
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(start) + size + page - 1) / page * page;
    const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ | PROT_EXEC;
    return mprotect(reinterpret_cast<void*>(first), end - first, protection) == 0;
}

std::optional<TwinRegion> map_twin_region(std::size_t size) {
    const std::size_t rounded = whole_pages(size);
    if (rounded == 0) return std::nullopt;
    const int memory = memfd_create("tandrel-code", MFD_CLOEXEC);
    if (memory < 0) return std::nullopt;
    // The views keep the object alive; its descriptor is not needed once both are mapped.
    void* executable = MAP_FAILED;
    // Starting both as MAP_FAILED lets a failed ftruncate take the same cleanup path with nothing
    // to unmap.
    void* writable = MAP_FAILED;
    // A new memory object is empty, and touching a mapped page beyond its end would fault, so it
    // is sized first.
    if (ftruncate(memory, static_cast<off_t>(rounded)) == 0) {
        executable = mmap(nullptr, rounded, PROT_READ | PROT_EXEC, MAP_SHARED, memory, 0);
        writable = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
    }
    close(memory);
    // One view is useless without the other, so whichever succeeded is unmapped.
    if (executable == MAP_FAILED || writable == MAP_FAILED) {
        if (executable != MAP_FAILED) munmap(executable, rounded);
        if (writable != MAP_FAILED) munmap(writable, rounded);
        return std::nullopt;
    }
    return TwinRegion{static_cast<std::byte*>(executable), static_cast<std::byte*>(writable), rounded};
}

void unmap_twin_region(const TwinRegion& region) {
    if (region.executable != nullptr) munmap(region.executable, region.size);
    if (region.writable != nullptr) munmap(region.writable, region.size);
}

}  // namespace platform
