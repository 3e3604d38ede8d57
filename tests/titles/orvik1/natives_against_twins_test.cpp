// The first title's natives against guest twins written from the routines' descriptions by
// someone who had not seen the natives, under the override differential.

#include <gtest/gtest.h>

#include <cstdint>

#include "machine/core.hpp"
#include "tests/support_title/orvik1_twins/twins.hpp"
#include "tests/support_title/twin_differential.hpp"
#include "titles/orvik1/level_transition_native.hpp"
#include "titles/orvik1/rand_native.hpp"

namespace {

using namespace orvik1_twins;

TEST(Orvik1NativesAgainstTwins, RandMatchesItsTwin) {
    expectTwinMatches(randTwin(), [](psx::Core& core, std::uint32_t) { orvik1::installRandNative(core); }, 512, 7);
}

TEST(Orvik1NativesAgainstTwins, TheLevelTransitionMatchesItsTwin) {
    expectTwinMatches(levelTransitionTwin(),
                      [](psx::Core& core, std::uint32_t) { orvik1::installLevelTransitionNative(core); }, 512, 7);
}

}  // namespace
