#include "recompiler/emit/code_arena.hpp"

namespace psx::rec::emit {

std::unique_ptr<CodeArena> CodeArena::create(std::size_t size) {
    const std::optional<platform::ExecutableRegion> region = platform::map_executable_region(size);
    if (!region) return nullptr;
    std::unique_ptr<CodePool> pool = CodePool::create(region->base, region->size);
    if (!pool) {
        platform::unmap_executable_region(*region);
        return nullptr;
    }
    return std::unique_ptr<CodeArena>(new CodeArena(*region, std::move(pool)));
}

CodeArena::CodeArena(platform::ExecutableRegion region, std::unique_ptr<CodePool> pool)
    : region_(region), pool_(std::move(pool)) {}

CodeArena::~CodeArena() { platform::unmap_executable_region(region_); }

bool CodeArena::contains(const void* start, std::size_t size) const {
    const auto* first = static_cast<const std::byte*>(start);
    return first >= region_.base && size <= region_.size &&
           static_cast<std::size_t>(first - region_.base) <= region_.size - size;
}

}  // namespace psx::rec::emit
