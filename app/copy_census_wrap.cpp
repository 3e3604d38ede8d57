// The linker routes every memcpy and memmove of a wrapped executable here (see
// tandrel_copy_census); the runtime's own routines are reached only through their __real_ names.

#include <cstddef>
#include <cstdint>

#include "app/copy_census.hpp"

extern "C" void* __real_memcpy(void* destination, const void* source, std::size_t count);
extern "C" void* __real_memmove(void* destination, const void* source, std::size_t count);

namespace psx::host {

namespace {

[[gnu::always_inline]] inline void note(const void* site, std::size_t count) {
    CopyCensus& census = copy_census();
    if (census.armed.load(std::memory_order_relaxed) == 0) return;
    census.count(reinterpret_cast<std::uintptr_t>(site), count);
}

}  // namespace

void* census_copy(void* destination, const void* source, std::size_t count) {
    note(__builtin_return_address(0), count);
    return __real_memcpy(destination, source, count);
}

void* census_move(void* destination, const void* source, std::size_t count) {
    note(__builtin_return_address(0), count);
    return __real_memmove(destination, source, count);
}

}  // namespace psx::host
