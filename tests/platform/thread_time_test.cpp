#include "platform/thread_time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <unistd.h>

namespace {

// Spins until the calling thread's CPU clock has advanced by at least `ns`.
std::uint64_t burn_cpu(std::uint64_t ns) {
    const std::uint64_t start = platform::thread_cpu_time_ns().value();
    volatile std::uint64_t sink = 0;
    while (platform::thread_cpu_time_ns().value() - start < ns) sink = sink + 1;
    return platform::thread_cpu_time_ns().value() - start;
}

TEST(ThreadTime, ThreadIdsAreTheKernelsAndDifferPerThread) {
    const std::uint32_t main_id = platform::current_thread_id();
    EXPECT_EQ(main_id, static_cast<std::uint32_t>(getpid()));  // the main thread's id is the process id
    EXPECT_EQ(platform::current_thread_id(), main_id);

    std::uint32_t other_id = main_id;
    std::thread([&] { other_id = platform::current_thread_id(); }).join();
    EXPECT_NE(other_id, main_id);
}

TEST(ThreadTime, SleepingCostsNoCpuWhileWorkDoes) {
    const std::uint64_t before = platform::thread_cpu_time_ns().value();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::uint64_t slept = platform::thread_cpu_time_ns().value() - before;
    EXPECT_LT(slept, 20'000'000u);  // the 50 ms of wall time are not charged

    EXPECT_GE(burn_cpu(5'000'000), 5'000'000u);
}

TEST(ThreadTime, EachThreadCountsOnlyItsOwnWork) {
    const std::uint64_t main_before = platform::thread_cpu_time_ns().value();
    std::uint64_t worker_start = 0;
    std::thread([&] {
        worker_start = platform::thread_cpu_time_ns().value();
        burn_cpu(30'000'000);
    }).join();
    const std::uint64_t main_spent = platform::thread_cpu_time_ns().value() - main_before;

    EXPECT_LT(worker_start, 30'000'000u);  // a new thread starts near zero
    EXPECT_LT(main_spent, 30'000'000u);   // the worker's 30 ms are not the main thread's
}

}  // namespace
