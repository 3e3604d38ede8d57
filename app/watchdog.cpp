/*
 * Ends the process with a report when frame progress stops, a fault arrives or an interrupt is
 * raised. One detached thread sleeps on a shared wake event for the number of seconds last stored
 * in the record; a kick stores a new number and wakes it, which restarts the wait, and a wait that
 * runs out is reported as stuck. Arming must come first, because it creates the event that kicks
 * use. Reports read the guest's pc and registers through stored pointers.
 */
#include "app/watchdog.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include "config/knobs.hpp"
#include "platform/backtrace.hpp"
#include "platform/process_guards.hpp"
#include "platform/thread_time.hpp"
#include "support/backtrace_log.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

constexpr int kRawFrames = 64;
constexpr std::int32_t kMinimumGrace = 45;

// Every word the handlers read is a lock-free atomic: they run inside signal handlers and on
// other threads.
struct WatchdogRecord {
    std::atomic<std::int32_t> timeout{0};
    std::atomic<std::int32_t> grace{0};
    std::atomic<std::int32_t> armed{0};
    std::atomic<std::int32_t> ready{0};
    std::atomic<std::int32_t> paused{0};
    std::atomic<std::int32_t> interruptReported{0};
    std::atomic<const std::uint32_t*> guestPc{nullptr};
    std::atomic<const std::uint32_t*> guestRegisters{nullptr};
    std::atomic<std::uint32_t> threadId{0};
    // Seconds the thread waits for the next kick; 0 means it waits without a limit.
    std::atomic<std::int32_t> wait{0};
    // Read by install when it chooses the handlers, so it must be set before arming.
    bool faultsToFuzzer = false;
    // Stored before the handlers that subtract it are first installed.
    std::uintptr_t executableBase = 0;
};

// Auto-reset: a wake-up consumes the signal.
struct WakeEvent {
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
};

WatchdogRecord g_watchdog;
WakeEvent* g_wake = nullptr;  // made with the thread, kept for the rest of the process

// N counts the terminating null, so N - 1 bytes are written and no length is computed at run time.
template <std::size_t N>
void write_text(const char (&text)[N]) {
    platform::write_stderr(text, N - 1);
}

// Fills the digits from the right, padding with zeros and adding no terminator: 0x1F in 4 digits
// gives 001F. Higher digits that do not fit are dropped.
void put_hex(char* at, std::uint64_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i, value >>= 4) at[i] = kDigits[value & 0xF];
}

void write_guest_line() {
    const std::uint32_t* pc = g_watchdog.guestPc.load(std::memory_order_relaxed);
    const std::uint32_t* registers = g_watchdog.guestRegisters.load(std::memory_order_relaxed);
    if (pc == nullptr || registers == nullptr) return;
    // The offsets below are the positions of the zero runs in this template, so a change to the
    // text must move them too.
    char line[] = "[watchdog] guest pc=00000000 ra=00000000 sp=00000000\n";
    put_hex(line + 20, *pc, 8);
    put_hex(line + 32, registers[31], 8);
    put_hex(line + 44, registers[29], 8);
    platform::write_stderr(line, sizeof line - 1);
}

[[gnu::noinline]] void write_raw_backtrace() {
    // The watchdog thread's own stack would only show its wait, so nothing is printed there; that
    // includes the stuck report, which runs on that thread.
    if (platform::current_thread_id() == g_watchdog.threadId.load(std::memory_order_relaxed)) return;
    void* frames[kRawFrames];
    const int count = platform::capture_return_addresses(frames, kRawFrames, 1);
    for (int i = 0; i < count; ++i) {
        char line[] = "[watchdog]   exe+0x0000000000000000\n";
        // Prints an offset from the executable's base: address 0x401234 with base 0x400000 ends in
        // 1234.
        put_hex(line + 19, reinterpret_cast<std::uintptr_t>(frames[i]) - g_watchdog.executableBase, 16);
        platform::write_stderr(line, sizeof line - 1);
    }
}

[[noreturn]] void on_stuck() {
    write_text("\n[watchdog] STUCK: no frame presented within the timeout — backtrace:\n");
    if (g_watchdog.ready.load(std::memory_order_relaxed) == 0)
        write_text("[watchdog] (tripped before the main presenter became ready — likely cold GPU initialization, not a "
                   "hang; re-run, or raise TANDREL_WATCHDOG_BOOT)\n");
    write_guest_line();
    write_raw_backtrace();
    platform::exit_now(kExitStuck);
}

[[noreturn]] void on_fault(const char* text, std::size_t length) {
    write_text("\n[watchdog] FAULT: backtrace:\n");
    platform::write_stderr(text, length);
    write_raw_backtrace();
    platform::exit_now(kExitFault);
}

void on_fault_signal(platform::Fault fault) {
    if (fault.abort) {
        static constexpr char kAbort[] = "[watchdog] abort\n";
        on_fault(kAbort, sizeof kAbort - 1);
    }
    char line[] = "[watchdog] exception = 0x00000000\n";
    put_hex(line + 25, fault.code, 8);
    on_fault(line, sizeof line - 1);
}

[[noreturn]] void on_interrupt() {
    // The exchange lets only the first interrupt write the report; a second one exits at once,
    // even if the first is still writing.
    if (g_watchdog.interruptReported.exchange(1, std::memory_order_relaxed) == 0) {
        write_text("\n[watchdog] INTERRUPT (SIGINT/SIGTERM) — where it was stuck:\n");
        write_guest_line();
        write_raw_backtrace();
    }
    platform::exit_now(kExitInterrupt);
}

// Restarts the wait with a new limit, or suspends it with 0. Needs g_wake, so callers check that
// the watchdog is armed or the event exists. Kicks that arrive before the thread wakes merge, and
// the last number stored counts.
void kick(std::int32_t seconds) {
    g_watchdog.wait.exchange(seconds, std::memory_order_acq_rel);
    {
        // Setting the flag under the mutex keeps a kick from slipping between the thread's check
        // of the flag and its sleep.
        std::lock_guard lock(g_wake->mutex);
        g_wake->signalled = true;
    }
    g_wake->changed.notify_one();
}

[[noreturn]] void watch(WakeEvent* wake) {
    g_watchdog.threadId.store(platform::current_thread_id(), std::memory_order_relaxed);
    std::unique_lock lock(wake->mutex);
    for (;;) {
        const std::int32_t seconds = g_watchdog.wait.load(std::memory_order_acquire);
        const auto woken = [wake] { return wake->signalled; };
        if (seconds > 0) {
            // False means the time ran out with no kick; the predicate makes spurious wake-ups
            // continue the same wait.
            if (!wake->changed.wait_for(lock, std::chrono::seconds(seconds), woken)) on_stuck();
        } else {
            wake->changed.wait(lock, woken);
        }
        wake->signalled = false;
    }
}

void install() {
    // The handlers must not be the first to use the unwinder or to look up the executable.
    platform::warm_up_backtrace();
    g_watchdog.executableBase = platform::executable_base();
    if (!g_watchdog.faultsToFuzzer) platform::install_fault_handler(on_fault_signal);
    platform::install_interrupt_handler(on_interrupt);
    // Arming again reinstalls the handlers but keeps the one thread and its event.
    if (g_wake != nullptr) return;
    g_wake = new WakeEvent;
    std::thread(watch, g_wake).detach();
}

std::int32_t current_limit() {
    return g_watchdog.ready.load(std::memory_order_relaxed) != 0 ? g_watchdog.timeout.load(std::memory_order_relaxed)
                                                                   : g_watchdog.grace.load(std::memory_order_relaxed);
}

bool running() {
    return g_watchdog.armed.load(std::memory_order_relaxed) != 0 &&
           g_watchdog.paused.load(std::memory_order_relaxed) == 0;
}

}  // namespace

void leave_faults_to_the_fuzzer() { g_watchdog.faultsToFuzzer = true; }

void arm_watchdog() {
    // Clears the state of an earlier arming, so a new one starts unready, unpaused and able to
    // report an interrupt.
    for (auto* word : {&g_watchdog.timeout, &g_watchdog.grace, &g_watchdog.armed, &g_watchdog.ready,
                       &g_watchdog.paused, &g_watchdog.interruptReported})
        word->store(0, std::memory_order_relaxed);
    install();
    const std::int32_t timeout = config::watchdog_seconds();
    g_watchdog.timeout.store(timeout, std::memory_order_relaxed);
    // Without a positive timeout the handlers stay installed, but armed remains 0 and heartbeats
    // do nothing.
    if (timeout <= 0) return;
    std::int32_t grace = config::watchdog_boot_seconds();
    // A negative setting picks the larger of the timeout and 45: a timeout of 20 gives 45, one of
    // 60 gives 60. A setting of 0 is kept and leaves the boot untimed.
    if (grace < 0) grace = std::max(timeout, kMinimumGrace);
    g_watchdog.grace.store(grace, std::memory_order_relaxed);
    g_watchdog.armed.store(1, std::memory_order_relaxed);
    kick(grace);
    vantor::log::logf(vantor::log::kInfo, "watchdog", "armed: {}s frame-progress timeout ({}s grace until the main presenter is ready)",
                      timeout, grace);
}

void heartbeat() {
    if (running()) kick(current_limit());
}

void presenterReady() {
    // A call while paused is dropped, so the grace still applies after resume until another call
    // arrives.
    if (!running()) return;
    g_watchdog.ready.store(1, std::memory_order_relaxed);
    kick(g_watchdog.timeout.load(std::memory_order_relaxed));
}

// Pauses are not counted: after two of them, the first resume restarts the timer.
void pause() {
    g_watchdog.paused.store(1, std::memory_order_relaxed);
    if (g_watchdog.armed.load(std::memory_order_relaxed) != 0) kick(0);
}

void resume() {
    g_watchdog.paused.store(0, std::memory_order_relaxed);
    // The full limit starts over; time spent before the pause is not carried across.
    if (g_watchdog.armed.load(std::memory_order_relaxed) != 0) kick(current_limit());
}

void disarm() {
    g_watchdog.armed.store(0, std::memory_order_relaxed);
    // The event does not exist if the watchdog was never armed.
    if (g_wake != nullptr) kick(0);
}

// Keeps the addresses, not the values, so reports show the guest's state at that moment. Both must
// stay valid until cleared or replaced.
void setGuestContext(const std::uint32_t* pcLocation, const std::uint32_t* registers) {
    g_watchdog.guestPc.store(pcLocation, std::memory_order_relaxed);
    g_watchdog.guestRegisters.store(registers, std::memory_order_relaxed);
}

void clearGuestContext(const std::uint32_t* pcLocation) {
    // Leaves a context alone that another caller has stored since.
    if (g_watchdog.guestPc.load(std::memory_order_relaxed) != pcLocation) return;
    g_watchdog.guestPc.store(nullptr, std::memory_order_relaxed);
    g_watchdog.guestRegisters.store(nullptr, std::memory_order_relaxed);
}

// Called from ordinary code rather than a signal handler, so it can use the logger and the full
// back-trace.
void spin_fatal(std::uint32_t anchorPc, std::uint32_t lastPc, std::uint64_t instructions) {
    vantor::log::logf(vantor::log::kError, "spin",
                      "FATAL: guest burned instruction time without yielding to the host — likely polling an unmodeled "
                      "device/status; anchor pc=0x{:08X}, last pc=0x{:08X}, ~{} instructions",
                      anchorPc, lastPc, instructions);
    void* frames[kRawFrames];
    const std::uint16_t count = capture_backtrace(frames, kRawFrames);
    log_backtrace(vantor::log::kError, "spin", {frames, count});
    platform::exit_now(kExitSpin);
}

}  // namespace psx::host
