/*
 * Checks two histograms that trade exact samples for fixed buckets. Histogram takes 64-bit
 * integers in buckets that widen with the value, and IntervalHistogram takes milliseconds in
 * quarter-millisecond buckets with one more for overflow. In both, add() files a sample under
 * bucket_of() and quantile() answers with a bucket's upper bound, so the results can lie above the
 * samples themselves.
 */
#include "machine/sample_histogram.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using psx::Histogram;
using psx::IntervalHistogram;

constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();

TEST(Histogram, BucketOfSample) {
    for (std::uint64_t v = 0; v < 64; ++v) EXPECT_EQ(Histogram::bucket_of(v), v);
    // From 64 up, the expected numbers fit 64 buckets per power of two. 1,000,000 lies in the
    // range starting at 2^19, where buckets are 8192 wide: 122 whole widths, less 64, is 58, and
    // 14 * 64 + 58 = 954.
    struct Case {
        std::uint64_t sample;
        std::size_t bucket;
    } cases[] = {
        {64, 64}, {127, 127}, {128, 128}, {129, 128}, {255, 191}, {256, 192},
        {1'000'000, 954}, {kTop, 3775},
    };
    for (const Case& c : cases) EXPECT_EQ(Histogram::bucket_of(c.sample), c.bucket) << c.sample;
}

TEST(Histogram, UpperBoundsCloseEveryBucketAndTileTheRange) {
    struct Case {
        std::size_t bucket;
        std::uint64_t bound;
    } cases[] = {{0, 0}, {63, 63}, {64, 64}, {128, 129}, {191, 255}, {954, 1'007'615}, {3775, kTop}};
    for (const Case& c : cases) EXPECT_EQ(Histogram::upper_bound(c.bucket), c.bound) << c.bucket;

    // Every bound lies in its own bucket and the next value starts the next bucket.
    for (std::size_t bucket = 0; bucket < Histogram::kBuckets; ++bucket) {
        const std::uint64_t bound = Histogram::upper_bound(bucket);
        ASSERT_EQ(Histogram::bucket_of(bound), bucket);
        // The last bucket is left out because its bound is the largest 64-bit value, and adding 1
        // would wrap to 0.
        if (bucket + 1 < Histogram::kBuckets) ASSERT_EQ(Histogram::bucket_of(bound + 1), bucket + 1);
    }
}

TEST(Histogram, QuantilesAreBucketBoundsCutToTheMax) {
    Histogram histogram;
    EXPECT_EQ(histogram.quantile(0.5), 0u);

    for (std::uint64_t sample : {10u, 20u, 1'000'000u}) histogram.add(sample);
    EXPECT_EQ(histogram.count(), 3u);
    EXPECT_EQ(histogram.sum(), 1'000'030u);
    EXPECT_EQ(histogram.max(), 1'000'000u);
    EXPECT_EQ(histogram.quantile(0.5), 20u);
    EXPECT_EQ(histogram.quantile(0.99), 1'000'000u);  // bucket bound 1,007,615 cut to the max
    EXPECT_EQ(histogram.quantile(0.0), 10u);
    // A quantile above 1 is treated as 1.
    EXPECT_EQ(histogram.quantile(2.0), 1'000'000u);
}

TEST(Histogram, QuantileBelowTheMaxReportsItsBucketsBound) {
    Histogram histogram;
    histogram.add(1000);  // bucket 317, bounded by 1007
    histogram.add(5000);
    // Half of two samples is the first one, whose bucket bound lies below the max of 5000 and so
    // is not cut.
    EXPECT_EQ(histogram.quantile(0.5), 1007u);
}

TEST(IntervalHistogram, BucketOfInterval) {
    // The bucket is the interval times four, rounded down: 16.6 gives 66.4 and so 66. Negative
    // values go to bucket 0, and 128 ms or more to bucket 512.
    struct Case {
        double ms;
        std::size_t bucket;
    } cases[] = {
        {-4.0, 0}, {0.0, 0}, {0.24, 0}, {0.25, 1}, {16.6, 66}, {127.99, 511}, {128.0, 512}, {1e12, 512},
    };
    for (const Case& c : cases) EXPECT_EQ(IntervalHistogram::bucket_of(c.ms), c.bucket) << c.ms;
}

TEST(IntervalHistogram, QuantilesAreUpperBucketEdges) {
    IntervalHistogram histogram;
    EXPECT_EQ(histogram.quantile(0.5), 0.0);

    for (double ms : {16.6, 16.7, 33.4}) histogram.add(ms);
    EXPECT_EQ(histogram.count(), 3u);
    EXPECT_DOUBLE_EQ(histogram.sum(), 66.7);
    EXPECT_DOUBLE_EQ(histogram.max(), 33.4);
    // 16.6 and 16.7 share bucket 66, whose upper edge is 67 * 0.25 = 16.75. The 33.5 below exceeds
    // the max of 33.4, so unlike Histogram this one does not cut to it.
    EXPECT_DOUBLE_EQ(histogram.quantile(0.5), 16.75);
    EXPECT_DOUBLE_EQ(histogram.quantile(0.99), 33.5);
    EXPECT_DOUBLE_EQ(histogram.quantile(-1.0), 16.75);  // clamped to 0: the first filled bucket
}

TEST(IntervalHistogram, OverflowQuantileReturnsTheMax) {
    IntervalHistogram histogram;
    histogram.add(10.0);
    histogram.add(200.0);
    EXPECT_DOUBLE_EQ(histogram.quantile(0.5), 10.25);
    // The overflow bucket has no upper edge to report, so the largest sample stands in for it.
    EXPECT_DOUBLE_EQ(histogram.quantile(1.0), 200.0);
}

TEST(IntervalHistogram, NegativeIntervalCountsAsZero) {
    IntervalHistogram histogram;
    histogram.add(-3.0);
    EXPECT_EQ(histogram.count(), 1u);
    EXPECT_EQ(histogram.sum(), 0.0);
    EXPECT_EQ(histogram.max(), 0.0);
    EXPECT_DOUBLE_EQ(histogram.quantile(0.5), 0.25);  // bucket 0's upper edge
}

}  // namespace
