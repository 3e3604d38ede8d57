/*
 * Replaces the binary's global operator new and delete with malloc and free, and counts
 * allocations while a body runs. The flag and the count are thread-local, so what another thread
 * allocates is not counted. countAllocations resets the count, switches counting on around the
 * body and returns the total.
 */
#include "tests/titles/render/redraw/counted_allocations.hpp"

#include <cstdlib>
#include <new>

namespace {

thread_local bool t_counting = false;
thread_local std::uint64_t t_allocations = 0;

void* allocate(std::size_t size) {
    if (t_counting) ++t_allocations;
    // malloc(0) may return null, which would look like a failed allocation, so one byte is asked
    // for instead.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The no-throw forms too, so that what they allocate is freed by the deletes below.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (t_counting) ++t_allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace redraw_test {

// The std::function is built before counting starts, so its own allocation stays out.
std::uint64_t countAllocations(const std::function<void()>& body) {
    t_allocations = 0;
    t_counting = true;
    body();
    t_counting = false;
    return t_allocations;
}

}  // namespace redraw_test
