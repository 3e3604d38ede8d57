// The fetch plan of a run must say what the decoder's rule says sample by sample: a voice
// fetches four samples at a sample where fewer than 11 decoded ones wait.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "devices/spu/fetch_plan.hpp"
#include "tests/devices/spu_random.hpp"

namespace psx::spu::test {
namespace {

TEST(SpuFetchPlan, CountsAndPlacesTheFetchesOfTheRuleSampleBySample) {
    constexpr std::uint32_t kPad = 8;
    Random random{47};
    for (int trial = 0; trial < 400; ++trial) {
        const std::uint32_t count = 1 + random.below(512), from = random.below(count);
        const std::uint32_t waiting = random.below(33);
        // Read places from 0 at `from`, moving on by up to 4 a sample, runs of one pace mostly.
        std::vector<std::uint16_t> tap(count + 1 + kPad, 0x7FFF);
        std::uint32_t place = 0, pace = random.below(5);
        for (std::uint32_t s = from; s <= count; ++s) {
            tap[s] = static_cast<std::uint16_t>(place);
            if (random.below(16) == 0) pace = random.below(5);
            place += pace;
        }
        std::vector<std::uint32_t> fetchedBefore{0}, fetchSamples;
        for (std::uint32_t s = from; s < count; ++s) {
            const std::int32_t decoded = static_cast<std::int32_t>(waiting + 4 * fetchSamples.size());
            if (decoded - tap[s] < 11) fetchSamples.push_back(s);
            fetchedBefore.push_back(static_cast<std::uint32_t>(fetchSamples.size()));
        }

        const FetchPlan plan(tap.data(), from, count, waiting);
        SCOPED_TRACE(testing::Message() << "trial " << trial << ": from " << from << " of " << count << ", waiting "
                                        << waiting);
        for (std::uint32_t end = from; end <= count; ++end)
            ASSERT_EQ(plan.fetchesBefore(tap.data(), end), fetchedBefore[end - from]) << "before " << end;
        for (std::uint32_t k = 0; k < fetchSamples.size(); ++k)
            ASSERT_EQ(plan.sampleOf(tap.data(), k), fetchSamples[k]) << "fetch " << k;
    }
}

}  // namespace
}  // namespace psx::spu::test
