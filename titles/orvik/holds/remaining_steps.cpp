#include "titles/orvik/holds/remaining_steps.hpp"

namespace orvik {

namespace {

// Negative once the counter has passed the target.
std::int64_t distanceToTarget(std::int32_t counter, std::int32_t step, std::int32_t target) {
    return step > 0 ? std::int64_t{target} - counter : std::int64_t{counter} - target;
}

std::uint64_t stepSize(std::int32_t step) {
    const auto wide = static_cast<std::int64_t>(step);
    return static_cast<std::uint64_t>(wide < 0 ? -wide : wide);
}

}  // namespace

std::uint64_t stepsToTarget(std::int32_t counter, std::int32_t step, std::int32_t target) {
    const std::int64_t distance = distanceToTarget(counter, step, target);
    if (distance < 0 || step == 0) return 0;
    return static_cast<std::uint64_t>(distance) / stepSize(step) + 1;
}

std::optional<std::int32_t> skipToHold(std::int32_t counter, std::int32_t step, std::int32_t target,
                                       std::uint64_t hold) {
    const std::int64_t distance = distanceToTarget(counter, step, target);
    if (distance < 0 || step == 0) return std::nullopt;
    const std::uint64_t whole = static_cast<std::uint64_t>(distance) / stepSize(step);
    const std::uint64_t end = whole < hold ? whole + 1 : hold + ((whole + 1 - hold) & 1);
    if (end > whole) return std::nullopt;
    // At most one step beyond the distance (a hold of 0), which 64 bits hold; the guest word
    // wraps as the game's own addition would.
    const std::int64_t moved = counter + std::int64_t{step} * static_cast<std::int64_t>(whole + 1 - end);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(moved));
}

}  // namespace orvik
