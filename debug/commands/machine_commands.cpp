/*
 * Lets a debug line read and write guest memory, call a guest routine, show the registers, and
 * drive the store watch and executor counters. Each handler works directly on the call's core and
 * answers through its reply sink. Memory commands test the range before they touch it and refuse
 * with a message; reads accept only RAM and scratchpad, while stores also accept I/O. callGuest is
 * the one that runs guest code, so it restores the argument registers and then posts the result to
 * the core.
 */
#include "debug/commands/machine_commands.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <format>
#include <string>

#include "machine/core.hpp"
#include "machine/execution_result.hpp"
#include "machine/executor/executor.hpp"
#include "machine/guest_call/guest_call.hpp"
#include "machine/io_bus.hpp"
#include "machine/run_stop.hpp"

namespace psx::debug::commands {

namespace {

constexpr std::uint32_t kMaxReadBytes = 256;
constexpr std::uint32_t kDefaultReadBytes = 16;
// 64 words are 256 bytes, the same span as the byte limit.
constexpr std::uint32_t kMaxReadWords = 64;
constexpr std::uint32_t kDefaultReadWords = 8;
constexpr std::size_t kCallArguments = 4;

// One handler shape for the three store widths: the value is cut to the width, written the way
// a guest store would be, and echoed with as many digits as the width has.
template <class T, void (Core::*Write)(std::uint32_t, T, InvalidationSource)>
void writeGuest(const DebugCommands::Call& call) {
    // The width in bits also names the command in the replies: w8, w16 or w32.
    constexpr std::size_t kBits = 8 * sizeof(T);
    const std::optional<std::uint32_t> address = call.line.hexArg(1);
    const std::optional<std::uint32_t> value = call.line.hexArg(2);
    if (!address || !value) {
        call.reply(std::format("usage: w{} <hex-address> <hex-value>", kBits));
        return;
    }
    // A store the memory model cannot take would end the process at its unmapped-RAM report.
    if (!mapsAccess(call.core, *address, sizeof(T))) {
        call.reply(std::format("[w{}] refused: {:08X}+{} is not guest RAM, scratchpad or I/O", kBits, *address,
                               sizeof(T)));
        return;
    }
    // With "w8 80010000 1234" the byte stored is 34, and the echo shows 34 in two digits, so the
    // reply tells what was written and not what was typed.
    const auto stored = static_cast<T>(*value);
    (call.core.*Write)(*address, stored, InvalidationSource::MappedStore);
    call.reply(std::format("[{:08X}] <- {:0{}X}", *address, stored, 2 * sizeof(T)));
}

}  // namespace

void readBytes(const DebugCommands::Call& call) {
    const std::optional<std::uint32_t> address = call.line.hexArg(1);
    if (!address) {
        call.reply("usage: r <hex> [n]");
        return;
    }
    // A larger count is cut to 256 without a note, unlike in readWords. The range is tested whole
    // before the first read, so a refusal comes with no partial line.
    const std::uint32_t count = std::min(call.line.intArg(2).value_or(kDefaultReadBytes), kMaxReadBytes);
    if (call.core.hostPointer(*address, count) == nullptr) {
        call.reply(std::format("[r] refused: {:08X}+{} is not guest RAM or scratchpad", *address, count));
        return;
    }
    std::string line = std::format("{:08X}:", *address);
    for (std::uint32_t i = 0; i < count; ++i) line += std::format(" {:02X}", call.core.read8(*address + i));
    call.reply(line);
}

void readWords(const DebugCommands::Call& call) {
    const std::optional<std::uint32_t> address = call.line.hexArg(1);
    if (!address) {
        call.reply("usage: rw <hex> [n]");
        return;
    }
    // The requested count is kept beside the served one because the closing line reports the
    // difference. Only the served range is tested, so words past the limit cannot cause a refusal.
    const std::uint32_t requested = call.line.intArg(2).value_or(kDefaultReadWords);
    const std::uint32_t served = std::min(requested, kMaxReadWords);
    if (call.core.hostPointer(*address, 4 * served) == nullptr) {
        call.reply(std::format("[rw] refused: {:08X}+{} word(s) is not guest RAM or scratchpad", *address, served));
        return;
    }
    std::string line = std::format("{:08X}:", *address);
    for (std::uint32_t i = 0; i < served; ++i) line += std::format(" {:08X}", call.core.read32(*address + 4 * i));
    call.reply(line);
    // For "rw 80010000 100" the answer holds 64 words, and this line names 0x80010100..0x8001018C
    // as not read.
    if (requested > served)
        call.reply(std::format("[rw] SHORT ANSWER: served {} of {} word(s); 0x{:08X}..0x{:08X} were NOT read", served,
                               requested, *address + 4 * served, *address + 4 * requested - 4));
}

void writeByte(const DebugCommands::Call& call) { writeGuest<std::uint8_t, &Core::write8>(call); }
void writeHalfword(const DebugCommands::Call& call) { writeGuest<std::uint16_t, &Core::write16>(call); }
void writeWord(const DebugCommands::Call& call) { writeGuest<std::uint32_t, &Core::write32>(call); }

// The routine keeps what it did to every register but a0-a3, which a debugger's call must not
// take from the guest code it interrupted.
void callGuest(const DebugCommands::Call& call) {
    const std::optional<std::uint32_t> address = call.line.hexArg(1);
    if (!address) {
        call.reply("usage: call <hex> [a0..a3]");
        return;
    }
    std::array<std::uint32_t, kCallArguments> arguments{};
    // Reading stops at the first missing or unreadable argument and the rest stay 0: "call
    // 80010000 1 zz 3" passes 1, 0, 0, 0.
    for (std::size_t i = 0; i < kCallArguments; ++i) {
        const std::optional<std::uint32_t> argument = call.line.hexArg(2 + i);
        if (!argument) break;
        arguments[i] = *argument;
    }
    Core& core = call.core;
    std::array<std::uint32_t, kCallArguments> saved{};
    // Must come before the dispatch, which is given new arguments for these same registers.
    std::copy_n(core.regs.begin() + kRegA0, kCallArguments, saved.begin());

    ExecutionResult result = dispatchGuestWithArguments(core, *address, arguments, defaultGuestCallBudget(core));
    // v0 and v1 mean a return value only when the routine came back by itself; on another exit the
    // reply gives the kind, place and cycles instead.
    if (result.kind == ExitKind::GuestReturn)
        call.reply(std::format("call {:08X}(a0={:08X},a1={:08X},a2={:08X},a3={:08X}) -> v0={:08X} v1={:08X}", *address,
                               arguments[0], arguments[1], arguments[2], arguments[3], core.regs[kRegV0],
                               core.regs[kRegV1]));
    else
        call.reply(std::format("call {:08X} exited {} at {:08X} after {} cycles: {}", *address,
                               exitKindName(result.kind), result.pc, result.cycles, result.text));
    // Only the four argument registers go back, so v0, v1 and the others stay as the routine left
    // them.
    std::copy(saved.begin(), saved.end(), core.regs.begin() + kRegA0);
    // Comes last because it moves the result away, and the reply above still needs its text.
    postResult(core, std::move(result));
}

void showRegisters(const DebugCommands::Call& call) {
    const auto& regs = call.core.regs;
    // Eight lines of four registers; hi and lo sit in the same array under their own indices.
    for (std::uint32_t r = 0; r < 32; r += 4)
        call.reply(std::format(" r{:<2}={:08X} r{:<2}={:08X} r{:<2}={:08X} r{:<2}={:08X}", r, regs[r], r + 1,
                               regs[r + 1], r + 2, regs[r + 2], r + 3, regs[r + 3]));
    call.reply(std::format(" hi={:08X} lo={:08X}", regs[kRegHi], regs[kRegLo]));
}

void watchStores(const DebugCommands::Call& call) {
    const std::optional<std::uint32_t> lo = call.line.hexArg(1);
    const std::optional<std::uint32_t> hi = call.line.hexArg(2);
    if (!lo || !hi) {
        call.reply("usage: watch <lo-hex> <hi-hex>");
        return;
    }
    // Both bounds travel in one 64-bit value, lo in the low half and hi in the high half: 80010000
    // and 80010010 become 0x8001001080010000. Widening hi first is needed, as a 32-bit value
    // cannot be shifted by 32. The reply shows hi as excluded.
    call.core.storeWatch.arm(*lo | std::uint64_t{*hi} << 32);
    call.reply(std::format("watch [{:08X},{:08X})", *lo, *hi));
}

void unwatchStores(const DebugCommands::Call& call) {
    // Zero packs the empty range [0,0).
    call.core.storeWatch.arm(0);
    call.reply("unwatch");
}

void watchHits(const DebugCommands::Call& call) {
    call.reply(std::format("watch hits={}", call.core.storeWatch.hits()));
}

void executorCounters(const DebugCommands::Call& call) {
    for (const std::string& line : call.core.executor().stats().lines()) call.reply(line);
}

}  // namespace psx::debug::commands
