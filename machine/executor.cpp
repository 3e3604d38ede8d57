/*
 * Tallies invalidation calls by source and latches exit requests.
 */
#include "machine/executor.hpp"

namespace psx {

// Each call adds one, whatever the range's length, even zero.
void Executor::invalidate(std::uint32_t, std::uint32_t, InvalidationSource source) {
    ++invalidationsBySource_[static_cast<std::size_t>(source)];
}

void Executor::invalidateAll(InvalidationSource source) { ++invalidationsBySource_[static_cast<std::size_t>(source)]; }

void Executor::requestExit() { exitRequested_ = true; }

}  // namespace psx
