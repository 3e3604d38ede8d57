// The remaining-steps rule every hold skip applies: the worked examples, the edges around the
// hold, and counters far apart in both directions.

#include "titles/orvik/holds/remaining_steps.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

struct SkipCase {
    const char* what;
    std::int32_t counter, step, target, hold;
    std::optional<std::int32_t> expected;
};

TEST(RemainingSteps, SkipsAnEvenNumberOfStepsAndLeavesTheHold) {
    const SkipCase cases[] = {
        {"the portal sky from 100 keeps 7 steps", 100, 1, 139, 8, 132},
        {"a flight from 20 keeps one step", 20, 1, 31, 2, 30},
        {"a fade-in from 241 keeps one step", 241, -16, 1, 2, 17},
        {"step 2 toward 30", 0, 2, 30, 2, 28},
        {"one more than the hold: two steps go", 130, 1, 139, 8, 132},
        {"exactly the hold left", 131, 1, 139, 8, std::nullopt},
        {"less than the hold left", 135, 1, 139, 8, std::nullopt},
        {"at the target", 139, 1, 139, 8, std::nullopt},
        {"past the target", 140, 1, 139, 8, std::nullopt},
        {"a fade-in past its end", -15, -16, 1, 2, std::nullopt},
        {"a step that never arrives", 0, 0, 10, 2, std::nullopt},
        {"a hold of 0 may end one step past the target", 0, 1, 1, 0, 2},
        {"the whole range upward", kMin, 1, kMax, 2, kMax - 1},
        {"the whole range downward", kMax, -1, kMin, 2, kMin + 1},
        {"the largest step, held 0, wraps as the guest would", 0, kMin, kMin, 0, 0},
    };
    for (const SkipCase& c : cases)
        EXPECT_EQ(orvik::skipToHold(c.counter, c.step, c.target, c.hold), c.expected) << c.what;
}

TEST(RemainingSteps, StepsToTargetCountTheStepThatReachesIt) {
    EXPECT_EQ(orvik::stepsToTarget(8, 1, 139), 132u);
    EXPECT_EQ(orvik::stepsToTarget(241, -16, 1), 16u);
    EXPECT_EQ(orvik::stepsToTarget(13, 1, 13), 1u);
    EXPECT_EQ(orvik::stepsToTarget(14, 1, 13), 0u);
    EXPECT_EQ(orvik::stepsToTarget(kMin, 1, kMax), 0x100000000u);
}

}  // namespace
