/*
 * Checks a clock that measures one thread's CPU time from its first start to the present. The
 * tests read that time through the clock while burn_cpu uses up a known minimum of it, so lower
 * bounds hold however busy the machine is. They also pin the clock to the thread that opened its
 * counter, a tie that outlasts clear.
 */
#include "machine/work_clock.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "platform/thread_time.hpp"

namespace {

using psx::ThreadCounter;
using psx::WorkClock;

// Nanoseconds in a millisecond, so 5 * kMs is 5,000,000 ns.
constexpr std::int64_t kMs = 1'000'000;

// Spins until the calling thread has used at least `ns` more CPU time.
void burn_cpu(std::int64_t ns) {
    const std::uint64_t start = platform::thread_cpu_time_ns().value();
    // Volatile, so the compiler must keep the additions.
    volatile std::uint64_t sink = 0;
    while (static_cast<std::int64_t>(platform::thread_cpu_time_ns().value() - start) < ns) sink = sink + 1;
}

TEST(WorkClock, MadeStoppedWithNothingSettled) {
    WorkClock clock;
    EXPECT_FALSE(clock.started());
    EXPECT_EQ(clock.elapsed(), 0);
    EXPECT_EQ(clock.uncounted(), 0u);
    EXPECT_FALSE(clock.counter().active());
    EXPECT_EQ(clock.counter().read(), 0u);  // not opened: no reading
}

TEST(WorkClock, StartOpensTheCallingThreadsCpuCounter) {
    WorkClock clock;
    clock.start();
    EXPECT_TRUE(clock.started());
    EXPECT_EQ(clock.owner(), platform::current_thread_id());
    EXPECT_EQ(clock.counter().kind(), ThreadCounter::kCpuTime);
    EXPECT_TRUE(clock.counter().opened());
    EXPECT_TRUE(clock.counter().active());
    EXPECT_EQ(clock.uncounted(), 0u);

    burn_cpu(5 * kMs);
    EXPECT_GE(clock.elapsed(), 5 * kMs);
}

TEST(WorkClock, SecondStartKeepsTheStartReading) {
    WorkClock clock;
    clock.start();
    burn_cpu(20 * kMs);
    clock.start();
    EXPECT_GE(clock.elapsed(), 20 * kMs);
}

TEST(WorkClock, ClearStopsAndTheNextStartReadsAfresh) {
    WorkClock clock;
    clock.start();
    burn_cpu(20 * kMs);
    clock.clear();
    EXPECT_FALSE(clock.started());
    EXPECT_EQ(clock.elapsed(), 0);
    EXPECT_TRUE(clock.counter().active());  // opened once for the clock's life

    clock.start();
    EXPECT_GE(clock.elapsed(), 0);
    // Had the old start reading survived the clear, the 20 ms already burnt would show here.
    EXPECT_LT(clock.elapsed(), 20 * kMs);
}

TEST(WorkClockDeathTest, StartOnAnotherThreadAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WorkClock clock;
    clock.start();
    // A clock that is still started ignores a start from another thread, so it must be stopped for
    // the thread check to be reached.
    clock.clear();
    EXPECT_DEATH(std::thread([&] { clock.start(); }).join(),
                 "\\[perf:error\\] a work clock was started on a thread other than the one it counts");
}

TEST(WorkClock, StartedClockIgnoresAStartFromAnotherThread) {
    WorkClock clock;
    clock.start();
    std::thread([&] { clock.start(); }).join();
    EXPECT_EQ(clock.owner(), platform::current_thread_id());
}

}  // namespace
