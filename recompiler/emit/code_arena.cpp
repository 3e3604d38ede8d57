/*
 * Maps the memory that generated code runs from, puts a code pool over its executable view and
 * unmaps it with the arena. create() makes the mapping and the pool and returns null if either
 * fails, so a constructed arena has both. Whether writable_ is null decides how patch() writes and
 * which way the region is unmapped.
 */
#include "recompiler/emit/code_arena.hpp"

namespace psx::rec::emit {

namespace {

void unmap(std::byte* base, std::byte* writable, std::size_t size) {
    if (writable)
        platform::unmap_twin_region({base, writable, size});
    else
        platform::unmap_executable_region({base, size});
}

}  // namespace

std::unique_ptr<CodeArena> CodeArena::create(std::size_t size, CodeMapping mapping) {
    std::byte* base = nullptr;
    std::byte* writable = nullptr;
    std::size_t mapped = 0;
    if (const auto twin = mapping == CodeMapping::TwinViews ? platform::map_twin_region(size) : std::nullopt) {
        base = twin->executable;
        writable = twin->writable;
        mapped = twin->size;
    } else if (const auto region = platform::map_executable_region(size)) {
        base = region->base;
        mapped = region->size;
    } else {
        return nullptr;
    }
    std::unique_ptr<CodePool> pool = CodePool::create(base, mapped);
    if (!pool) {
        // No arena owns the mapping yet, so it is released here.
        unmap(base, writable, mapped);
        return nullptr;
    }
    return std::unique_ptr<CodeArena>(new CodeArena(base, writable, mapped, std::move(pool)));
}

CodeArena::CodeArena(std::byte* base, std::byte* writable, std::size_t size, std::unique_ptr<CodePool> pool)
    : base_(base), writable_(writable), size_(size), pool_(std::move(pool)) {}

CodeArena::~CodeArena() { unmap(base_, writable_, size_); }

bool CodeArena::contains(const void* start, std::size_t size) const {
    const auto* first = static_cast<const std::byte*>(start);
    // The size test comes first so that size_ - size cannot wrap. With size_ 4096 and size 16, the
    // last offset accepted is 4080.
    return first >= base_ && size <= size_ && static_cast<std::size_t>(first - base_) <= size_ - size;
}

}  // namespace psx::rec::emit
