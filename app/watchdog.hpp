#pragma once
// The process guards of the shell: the watchdog, which ends the process with a report on
// standard error when no frame has been presented for a while, when the host crashes or when the
// console interrupts it; and the spin report, which ends it when the guest burns instruction time
// in one place. One process-wide watchdog; the Host arms it and disarms it.
//
// Exit codes: 134 stuck, 139 crash or abort, 130 interrupt, 137 guest spin.

#include <cstdint>

namespace psx::host {

inline constexpr int kExitStuck = 134;
inline constexpr int kExitFault = 139;
inline constexpr int kExitInterrupt = 130;
inline constexpr int kExitSpin = 137;

// Installs the crash and interrupt handlers and the watchdog thread (once), then starts the
// frame-progress timer when TANDREL_WATCHDOG is positive, with the boot grace until the main
// presenter is ready.
void arm_watchdog();
// For a process that a fuzzer drives: the crash signals stay with the fuzzer's handler, which
// keeps the input that crashed the process (the fault report would end it with 139 first).
// Call before the watchdog is armed; the interrupt handler is installed as ever.
void leave_faults_to_the_fuzzer();
// Progress while booting (before the first picture) or after it.
void heartbeat();
// The main presenter has shown a picture: from now on the timeout applies.
void presenterReady();
// Brackets a wait for a person: the timer is suspended in between.
void pause();
void resume();

// Holds the timer suspended while a person is asked something, for as long as they take.
class WatchdogPause {
public:
    WatchdogPause() { pause(); }
    ~WatchdogPause() { resume(); }
    WatchdogPause(const WatchdogPause&) = delete;
    WatchdogPause& operator=(const WatchdogPause&) = delete;
};

// Stops the timer; the handlers and the thread stay.
void disarm();

// Where the guest's current pc and its 32 general registers are, for the reports.
void setGuestContext(const std::uint32_t* pcLocation, const std::uint32_t* registers);
// Forgets them, when they are the ones stored.
void clearGuestContext(const std::uint32_t* pcLocation);

// Logs the guest spin and the host back-trace on channel "spin" and ends the process.
[[noreturn]] void spin_fatal(std::uint32_t anchorPc, std::uint32_t lastPc, std::uint64_t instructions);

}  // namespace psx::host
