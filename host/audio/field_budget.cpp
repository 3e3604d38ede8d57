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

std::uint32_t nextFieldClocks(const MachineTiming& timing) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(timing.nextFieldCycles(), INT32_MAX));
}

}  // namespace psx::host
