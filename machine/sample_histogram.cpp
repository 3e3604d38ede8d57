/*
 * Counts samples in buckets and finds a quantile by adding up counts until they reach the wanted
 * rank, so the answer is usually a bucket's upper bound. Histogram's buckets widen with the powers
 * of two, while IntervalHistogram's have equal width below an overflow bucket.
 */
#include "machine/sample_histogram.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace psx {

namespace {
constexpr unsigned kLinearBits = 6;  // 64 buckets per power of two
constexpr std::uint64_t kSubBuckets = std::uint64_t{1} << kLinearBits;
}  // namespace

std::size_t Histogram::bucket_of(std::uint64_t sample) {
    if (sample < kSubBuckets) return static_cast<std::size_t>(sample);
    // For 1000 the bit width is 10, the shift 3 and the bucket 64 * 3 + 125 = 317.
    const unsigned shift = static_cast<unsigned>(std::bit_width(sample)) - 1 - kLinearBits;
    return static_cast<std::size_t>(kSubBuckets * shift + (sample >> shift));
}

std::uint64_t Histogram::upper_bound(std::size_t bucket) {
    if (bucket < kSubBuckets) return bucket;
    // Inverts bucket_of: bucket 317 gives step 3 and (61 + 64 + 1) * 8 - 1 = 1007.
    const std::uint64_t step = bucket / kSubBuckets - 1;
    // The top bucket's bound is 2^64 - 1: the shift yields 2^64, which wraps to 0 before the
    // subtraction.
    return (((bucket % kSubBuckets) + kSubBuckets + 1) << step) - 1;
}

void Histogram::add(std::uint64_t sample) {
    ++buckets_[bucket_of(sample)];
    ++count_;
    sum_ += sample;
    max_ = std::max(max_, sample);
}

std::uint64_t Histogram::quantile(double fraction) const {
    if (count_ == 0) return 0;
    const double wanted = std::ceil(fraction * static_cast<double>(count_));
    if (wanted > static_cast<double>(count_)) return max_;
    // A fraction of 0 or below (or not a number) asks for the smallest sample.
    const std::uint64_t target = wanted >= 1 ? static_cast<std::uint64_t>(wanted) : 1;
    std::uint64_t running = 0;
    for (std::size_t bucket = 0; bucket < kBuckets; ++bucket) {
        running += buckets_[bucket];
        // The cap keeps a bound such as 1007 from exceeding a largest sample of 1000.
        if (running >= target) return std::min(upper_bound(bucket), max_);
    }
    return max_;
}

std::size_t IntervalHistogram::bucket_of(double ms) {
    const double scaled = std::floor(ms * kBucketsPerMs);
    if (!(scaled > 0)) return 0;  // negative, zero or not a number
    // Compared before the cast, since converting a double too large for the integer type is
    // undefined.
    if (scaled >= static_cast<double>(kOverflowBucket)) return kOverflowBucket;
    return static_cast<std::size_t>(scaled);
}

void IntervalHistogram::add(double ms) {
    // Also catches not a number, which would spoil the sum for good.
    if (!(ms > 0)) ms = 0;
    ++count_;
    sum_ += ms;
    max_ = std::max(max_, ms);
    ++buckets_[bucket_of(ms)];
}

double IntervalHistogram::quantile(double fraction) const {
    if (count_ == 0) return 0;
    const double clamped = fraction > 0 ? std::min(fraction, 1.0) : 0.0;  // not a number: 0
    const auto target = static_cast<std::uint64_t>(std::round(static_cast<double>(count_) * clamped));
    std::uint64_t running = 0;
    for (std::size_t bucket = 0; bucket < kLinearBuckets; ++bucket) {
        running += buckets_[bucket];
        // A target of 0 must skip the empty leading buckets.
        if (running != 0 && running >= target) return static_cast<double>(bucket + 1) / kBucketsPerMs;
    }
    return max_;
}

}  // namespace psx
