#include "host/audio/field_budget.hpp"

#include <algorithm>
#include <cstdint>

#include "machine/timing.hpp"

namespace psx::host {

namespace {

constexpr std::uint64_t kClocksPerSample = 768;

}  // namespace

FieldBudget windowBudget(std::uint64_t start, std::uint32_t clocks) {
    const std::uint64_t end = start > UINT64_MAX - clocks ? UINT64_MAX : start + clocks;
    return {.clocks = clocks, .samples = static_cast<std::uint32_t>(end / kClocksPerSample - start / kClocksPerSample)};
}

// The single-field step of the display clock: one period of ⌈K / r⌉ in fixed point from the
// last boundary, in whole cycles.
std::uint32_t nextFieldClocks(const MachineTiming& timing) {
    const std::uint32_t rate = timing.fieldRate();
    if (rate == 0) return 0;
    const u128 boundary = timing.clock.lastBoundary;
    const u128 next = clock::saturatingAdd(boundary, clock::mulDivCeil(1, clock::kPeriodNumerator, rate));
    const std::uint64_t cycles = clock::wholeCycles(next) - clock::wholeCycles(boundary);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(cycles, INT32_MAX));
}

}  // namespace psx::host
