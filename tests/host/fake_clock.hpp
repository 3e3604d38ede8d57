#pragma once
// A monotonic clock the test owns: sleeping moves it on by exactly the time asked for.

#include <cstdint>
#include <functional>
#include <vector>

#include "host/pacing/monotonic_clock.hpp"

namespace host_test {

class FakeClock final : public psx::host::MonotonicClock {
public:
    double nowMs() override { return now; }
    void sleepNs(std::int64_t nanoseconds) override {
        slept.push_back(nanoseconds);
        now += static_cast<double>(nanoseconds) / 1'000'000.0;
        if (whileSleeping) whileSleeping();
    }

    double now = 0;
    std::vector<std::int64_t> slept;
    std::function<void()> whileSleeping;
};

}  // namespace host_test
