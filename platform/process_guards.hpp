#pragma once
// Process services for the shell's guards: crash and interrupt handlers, raw writes to standard
// error and an immediate exit. Everything a handler may call here is async-signal-safe.

#include <cstddef>
#include <cstdint>

namespace platform {

// What ended the process's normal flow: abort, or another crash (its code is the signal).
struct Fault {
    bool abort = false;
    std::uint32_t code = 0;
};

// Runs on the failing thread inside a signal handler; it must end the process.
using FaultHandler = void (*)(Fault fault);
// Runs inside a signal handler for an interrupt or a termination request; it must end the process.
using InterruptHandler = void (*)();

// Routes the crash signals (segmentation fault, bus error, illegal instruction, arithmetic
// fault, abort) to `handler`, replacing what was there. The handlers run on a stack of their
// own, which the calling thread gets here, so that a stack overflow on it is reported too.
void install_fault_handler(FaultHandler handler);
// Routes interrupts and termination requests to `handler`, replacing what was there.
void install_interrupt_handler(InterruptHandler handler);

// Writes all the bytes to standard error, with no buffering and no lock.
void write_stderr(const char* bytes, std::size_t count);

// Ends the process at once: no exit handlers, no flushing of streams.
[[noreturn]] void exit_now(int code);

}  // namespace platform
