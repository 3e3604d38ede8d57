#pragma once
// Fixed-size distributions for the performance reports: adding a sample never allocates.

#include <array>
#include <cstddef>
#include <cstdint>

namespace psx {

// Log-linear over unsigned 64-bit samples: exact below 64, then every power of two split into
// 64 equal buckets, so any quantile is within 1/64 of the true sample.
class Histogram {
public:
    static constexpr std::size_t kBuckets = 3776;

    static std::size_t bucket_of(std::uint64_t sample);
    // The largest sample that lands in the bucket.
    static std::uint64_t upper_bound(std::size_t bucket);

    void add(std::uint64_t sample);
    // The upper bound of the bucket holding the q-th sample, never above the largest sample.
    std::uint64_t quantile(double fraction) const;

    std::uint64_t count() const { return count_; }
    std::uint64_t sum() const { return sum_; }
    std::uint64_t max() const { return max_; }

private:
    std::array<std::uint32_t, kBuckets> buckets_{};
    std::uint64_t count_ = 0;
    std::uint64_t sum_ = 0;
    std::uint64_t max_ = 0;
};

// Linear over intervals in milliseconds: quarter-millisecond buckets up to 128 ms, then one
// overflow bucket.
class IntervalHistogram {
public:
    static constexpr std::size_t kLinearBuckets = 512;
    static constexpr std::size_t kOverflowBucket = kLinearBuckets;
    static constexpr double kBucketsPerMs = 4.0;

    static std::size_t bucket_of(double ms);

    // A negative interval counts as 0 ms.
    void add(double ms);
    // The upper edge of the bucket holding the q-th interval, or the largest interval when that
    // lies in the overflow bucket.
    double quantile(double fraction) const;

    std::uint64_t count() const { return count_; }
    double max() const { return max_; }
    double sum() const { return sum_; }
    // Intervals of 128 ms and more.
    std::uint64_t overflow() const { return buckets_[kOverflowBucket]; }

private:
    std::array<std::uint64_t, kLinearBuckets + 1> buckets_{};
    std::uint64_t count_ = 0;
    double max_ = 0;
    double sum_ = 0;
};

}  // namespace psx
