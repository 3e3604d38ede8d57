#pragma once
// When a voice fetches during a run of samples, from where each of them reads.

#include <algorithm>
#include <bit>
#include <cstdint>

#include "devices/spu/lanes.hpp"

namespace psx::spu {

// The first sample from `s` whose read place `tap` is past `last`: the next that fetches when
// `last` is the last decoded sample but 11. A pad past the run's read places stops the search.
inline std::uint32_t nextFetch(const std::uint16_t* tap, std::uint32_t s, std::int32_t last) {
    const lanes::Lanes limit = _mm_set1_epi16(static_cast<std::int16_t>(last));
    for (;; s += 8) {
        const int past = _mm_movemask_epi8(_mm_cmpgt_epi16(lanes::load(tap + s), limit));
        if (past != 0) return s + (std::countr_zero(static_cast<unsigned>(past)) >> 1);
    }
}

// When a voice fetches in a run. It fetches at a sample where fewer than 11 decoded samples
// wait, at most once a sample, and a sample moves its read place on by at most 4. Once it has
// caught up (a sample where it did not fetch), it has fetched before sample s + 1 the greater
// of what it had then and quota(s), the fetches that keep 11 waiting at s; the samples before
// are a fetch each. The plan reads the read places `tap` of a run, from sample `from` of `count`, with `waiting`
// decoded samples in the ring at the start.
class FetchPlan {
public:
    FetchPlan() = default;
    FetchPlan(const std::uint16_t* tap, std::uint32_t from, std::uint32_t count, std::uint32_t waiting)
        : from_(from), caughtUp_(from), waiting_(waiting) {
        while (caughtUp_ < count && static_cast<std::int32_t>(early_) + 1 < quota(tap, caughtUp_)) {
            ++early_;
            ++caughtUp_;
        }
    }

    // The fetches at the samples before `end`.
    std::uint32_t fetchesBefore(const std::uint16_t* tap, std::uint32_t end) const {
        if (end <= caughtUp_) return end - from_;
        return static_cast<std::uint32_t>(std::max(static_cast<std::int32_t>(early_), quota(tap, end - 1)));
    }

    // The sample of fetch `k`: the first that finds fewer than 11 waiting with k fetched.
    std::uint32_t sampleOf(const std::uint16_t* tap, std::uint32_t k) const {
        if (k < early_) return from_ + k;
        return nextFetch(tap, caughtUp_, static_cast<std::int32_t>(waiting_ + 4 * k) - 11);
    }

private:
    // The least fetches before sample s that leave 11 waiting there: ceil((tap - waiting + 11) / 4),
    // kept positive for the division.
    std::int32_t quota(const std::uint16_t* tap, std::uint32_t s) const {
        return static_cast<std::int32_t>((tap[s] + 46 - waiting_) / 4) - 8;
    }

    std::uint32_t from_ = 0, caughtUp_ = 0, waiting_ = 0;
    std::uint32_t early_ = 0;
};

}  // namespace psx::spu
