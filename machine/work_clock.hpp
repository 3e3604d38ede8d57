#pragma once
// Meters the work one thread does between two points, as that thread's CPU time, so that time
// the thread spends waiting or descheduled is not charged to the phase being measured.

#include <cstdint>

namespace psx {

// A work counter of one thread. Its readings are in the unit of its kind.
class ThreadCounter {
public:
    enum Kind : std::uint8_t {
        kCpuTime = 1,  // nanoseconds of the thread's user plus kernel time; the only kind here
    };

    // The calling thread's reading; 0 when the counter did not open.
    std::uint64_t read() const;
    // Nothing to release on this host; the owner of an active counter still calls it.
    void close() {}

    std::uint8_t kind() const { return kind_; }
    bool opened() const { return opened_; }
    bool active() const { return active_; }

private:
    friend class WorkClock;

    std::uint8_t kind_ = 0;
    bool opened_ = false;
    bool active_ = false;
    std::uint64_t startReading_ = 0;
};

class WorkClock {
public:
    // Begins measuring on the calling thread; a clock already started is left alone. Starting
    // on a thread other than the one the clock counts is fatal.
    void start();
    // Stops measuring without reading.
    void clear();
    // Work since the start, or 0 when not measuring.
    std::int64_t elapsed() const;

    bool started() const { return started_; }
    std::uint32_t owner() const { return owner_; }
    // Starts whose counter failed to open: that work is missing from the figures.
    std::uint64_t uncounted() const { return uncounted_; }
    ThreadCounter& counter() { return counter_; }
    const ThreadCounter& counter() const { return counter_; }

private:
    // Opens the counter with the kind the clock settled on at its first open.
    void open_counter();

    bool started_ = false;
    std::uint8_t kind_ = 0;
    bool kindSettled_ = false;
    std::uint32_t owner_ = 0;
    ThreadCounter counter_;
    bool measuring_ = false;  // the counter is the current one
    std::uint64_t uncounted_ = 0;
};

}  // namespace psx
