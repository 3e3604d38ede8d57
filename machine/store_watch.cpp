/*
 * Compares each offered store with a half-open physical range, then counts it and logs it up to a
 * limit. configure sets the limit and the extras and may arm a range; arm changes only the range
 * and the count, so re-arming keeps the earlier limit and extras.
 */
#include "machine/store_watch.hpp"

#include <format>
#include <string>

#include "config/debug_knobs.hpp"
#include "machine/core.hpp"
#include "machine/executor/executor.hpp"
#include "machine/guest_registers.hpp"
#include "support/backtrace_log.hpp"

namespace psx::debug {

namespace {

// Dropping the top three bits makes the KUSEG, KSEG0 and KSEG1 forms of an address compare equal.
constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr std::uint16_t kBacktraceFrames = 32;

// RAM in its KSEG0 form, every other address physical.
std::uint32_t displayAddress(std::uint32_t address) {
    // The first 8 MiB count as RAM, repeating every 2 MiB: 0xA0212345 is shown as 0x80012345.
    if ((address & 0x1F800000) == 0) return (address & 0x1FFFFF) | 0x80000000;
    return address & kPhysicalMask;
}

// The present steps so far, which number the frames of every diagnostic; 0 outside a Game.
std::uint32_t presentFrame(Core& core) {
    if (core.game == nullptr || core.executorBody == nullptr) return 0;
    const PresentClockPort* clock = core.executor().presentClock();
    return clock != nullptr ? clock->presentCount() : 0;
}

void logRegisters(const Core& core) {
    std::string line = "  gprs:";
    for (std::uint32_t r = 0; r < kGprNames.size(); ++r) line += std::format(" {}={:08X}", kGprNames[r], core.regs[r]);
    log::logf(log::kInfo, "cw", "{}", line);
}

}  // namespace

void StoreWatch::configure() {
    const config::StoreWatchConfig settings = config::store_watch_config();
    max_ = static_cast<std::int32_t>(settings.maxStores);
    registers_ = settings.registers ? 1 : 0;
    backtrace_ = settings.backtrace ? 1 : 0;
    // With no range text the limit and extras still take effect, and a range already armed stays.
    if (settings.rangeText.empty()) return;
    if (!settings.range) {
        log::logf(log::kError, "cw", "TANDREL_CW='{}' is not a 'lo,hi' pair; no watch is armed", settings.rangeText);
        return;
    }
    arm(settings.range->lo | std::uint64_t{settings.range->hi} << 32);
}

void StoreWatch::arm(std::uint64_t range) {
    // The low half is the start and the high half the exclusive end: 0x8001100080010000 watches
    // physical 0x00010000 up to 0x00011000.
    lo_ = static_cast<std::uint32_t>(range) & kPhysicalMask;
    hi_ = static_cast<std::uint32_t>(range >> 32) & kPhysicalMask;
    hits_ = 0;
    log::logf(log::kInfo, "cw", "watch [{:08X},{:08X})", displayAddress(lo_), displayAddress(hi_));
}

void StoreWatch::onStore(Core& core, const Store& store) {
    const std::uint32_t physical = store.address & kPhysicalMask;
    // While disarmed hi_ is 0, so every address fails the second test.
    if (physical < lo_ || physical >= hi_) return;
    ++hits_;
    // Counting goes on past the limit, so hits() covers the stores that were not logged.
    if (max_ != 0 && hits_ > max_) return;
    log::logf(log::kInfo, "cw", "#{} f{} store w{} [{:08X}]={:08X} pc={:08X} ra={:08X} sp={:08X}", hits_,
              presentFrame(core), store.width, displayAddress(store.address), store.value, core.regs[kRegPc],
              core.regs[kRegRa], core.regs[kRegSp]);
    if (registers_ != 0) logRegisters(core);
    if (backtrace_ != 0) host::log_host_backtrace(kBacktraceFrames);
}

}  // namespace psx::debug
