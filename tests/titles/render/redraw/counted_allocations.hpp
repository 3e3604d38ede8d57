#pragma once
// How many times the body allocated from the heap on this thread. The test binary's global
// operator new counts while a body runs.

#include <cstdint>
#include <functional>

namespace redraw_test {

std::uint64_t countAllocations(const std::function<void()>& body);

}  // namespace redraw_test
