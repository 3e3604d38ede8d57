#pragma once
// How far a skip may move a hold's counter: the game adds `step` per frame until the counter
// reaches `target`.

#include <cstdint>
#include <optional>

namespace orvik {

// Whole steps left from `counter` until the target, counting the one that reaches it; 0 once
// the counter has passed the target.
std::uint64_t stepsToTarget(std::int32_t counter, std::int32_t step, std::int32_t target);

// The counter with at least `hold` - 1 steps left and an even number of steps skipped, so that
// whatever the game alternates per frame stays in phase; empty when nothing would be skipped (a
// passed target, a zero step, or no more than the hold left).
std::optional<std::int32_t> skipToHold(std::int32_t counter, std::int32_t step, std::int32_t target,
                                       std::uint64_t hold);

}  // namespace orvik
