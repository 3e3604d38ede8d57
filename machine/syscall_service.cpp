// The host's SYSCALL service: the BIOS critical-section calls, taken as a syscall exception that
// enters and returns at once.

#include "machine/core.hpp"
#include "machine/executor/executor.hpp"
#include "machine/game_hardware.hpp"

namespace psx {

namespace {

constexpr std::uint32_t kSr = 12, kCause = 13, kEpc = 14;
constexpr std::uint32_t kSyscallCause = 8u << 2;
constexpr std::uint32_t kPreviousInterruptEnable = 1u << 2;

enum Selector : std::uint32_t { kNothing = 0, kEnterCriticalSection = 1, kExitCriticalSection = 2 };

}  // namespace

Core::SyscallOutcome Core::serveSyscall(std::uint32_t pc) {
    if (game == nullptr) return SyscallOutcome::NoGame;
    const std::uint32_t selector = regs[kRegA0];
    // A refused call counts as served but leaves the registers and COP0 untouched.
    if (journal != nullptr && !journal->noteSyscall(selector, pc)) return SyscallOutcome::Served;
    // Tested before COP0 changes, so an unsupported selector leaves no half-taken exception.
    if (selector > kExitCriticalSection) return SyscallOutcome::UnsupportedSelector;

    std::uint32_t& sr = cop0[kSr];
    cop0[kEpc] = pc;
    // Exception entry pushes the three mode and interrupt-enable pairs in the low six bits,
    // leaving the current pair 0: low bits 0x01 become 0x04.
    sr = (sr & ~0x3Fu) | ((sr & 0xF) << 2);
    cop0[kCause] = (cop0[kCause] & 0xFF00) | kSyscallCause;

    BiosPort* bios = game->bios;
    switch (selector) {
    case kEnterCriticalSection:
        // The old state must be read before the next line disables interrupts.
        regs[kRegV0] = bios != nullptr && bios->interruptsEnabled() ? 1 : 0;
        if (bios != nullptr) bios->setInterruptsEnabled(false);
        // The pop below makes the previous pair current, so the change is made there: 0x04 becomes
        // 0, and interrupts stay off after the return.
        sr &= ~kPreviousInterruptEnable;
        break;
    case kExitCriticalSection:
        if (bios != nullptr) bios->setInterruptsEnabled(true);
        sr |= kPreviousInterruptEnable;
        regs[kRegV0] = 0;
        break;
    default: regs[kRegV0] = 0; break;
    }

    // Returns from the exception by popping the pairs; the oldest pair keeps its value.
    sr = (sr & ~0xFu) | ((sr >> 2) & 0xF);
    return SyscallOutcome::Served;
}

void Executor::logBreak(std::uint32_t code) { log::logf(log::kInfo, "break", "code {}", code); }

}  // namespace psx
