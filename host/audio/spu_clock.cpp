/*
 * Advances one machine's SPU lazily, in guest clocks counted from the start of the open field
 * window. Register and DMA accesses first go through catchUp(), which runs the SPU as far as the
 * guest has come; runToEnd() then does the rest and closes the window. bind() must come first,
 * because the SPU functions work on one globally selected record. `ran` ties the steps together:
 * what has been run past one window is subtracted from the next.
 */
#include "host/audio/spu_clock.hpp"

#include <algorithm>

#include "config/debug_knobs.hpp"
#include "devices/spu/hooks.hpp"
#include "devices/spu/spu.hpp"
#include "machine/game_hardware.hpp"

namespace psx::host {

namespace {

constexpr std::uint32_t kSpuLine = 9;
constexpr std::int32_t kClocksPerSample = 768;
constexpr std::uint32_t kKeyOnLow = 0x188;
constexpr std::uint32_t kKeyOffHigh = 0x18E;

SpuClock* g_current = nullptr;

void spuIrqLine(int level) { assert_device_irq(static_cast<int>(kSpuLine), level); }

}  // namespace

SpuClock::SpuClock() : spu(spu::allocState()), backtraceRegister(config::spu_trace_register()) {}

SpuClock::~SpuClock() {
    // Deselecting comes first, so that neither global is left pointing at a freed record or a dead
    // clock.
    release();
    spu::freeState(spu);
}

void SpuClock::bind(Core& machine) {
    core = &machine;
    spu::select(spu);
    g_current = this;
    spu::setIrqLine(&spuIrqLine);
    if (!powered) {
        spu::power();
        powered = true;
    }
}

void SpuClock::release() {
    // Each global is cleared only if it is still this clock's, so a late release leaves another
    // machine's turn alone.
    if (spu::spu_cur == spu) spu::select(nullptr);
    if (g_current == this) g_current = nullptr;
}

SpuClock* SpuClock::current() { return g_current; }

void SpuClock::run(std::int32_t clocks) {
    const std::int32_t before = toNextSample;
    toNextSample = spu::update(clocks);
    // Reaching the next sample boundary means the SPU has seen the latched key bits. With 300
    // clocks to go, a run of 299 keeps the latches and a run of 300 clears them.
    if (clocks >= before) latches = {};
}

void SpuClock::catchUp() {
    if (!inField || core == nullptr || core->game == nullptr) return;
    const std::uint64_t now = core->game->timing.now();
    const std::uint64_t cap = 2 * static_cast<std::uint64_t>(std::max(fieldClocks, 0));
    // The target counts from the window's start and is 0 if guest time lies before it. The cap
    // keeps a long gap between fields from turning into one huge run, and the value within 32
    // bits.
    const auto target = static_cast<std::int32_t>(now <= fieldStart ? 0 : std::min(now - fieldStart, cap));
    // Key spacing may have run the SPU ahead of the guest; it then stands still until guest time
    // passes that point.
    if (target <= ran) return;
    run(target - ran);
    ran = target;
}

std::uint16_t SpuClock::readRegister(std::uint32_t offset) {
    catchUp();
    return spu::readRegister(offset & 0x3FF);
}

std::uint32_t SpuClock::dmaWrite(const std::uint32_t* words, std::uint32_t count) {
    catchUp();
    traceDma(count);
    for (std::uint32_t i = 0; i < count; ++i) spu::dmaWrite(words[i]);
    return count;
}

std::uint32_t SpuClock::dmaRead(std::uint32_t* words, std::uint32_t count) {
    catchUp();
    for (std::uint32_t i = 0; i < count; ++i) words[i] = spu::dmaRead();
    return count;
}

void SpuClock::writeRegister(std::uint32_t offset, std::uint16_t value) {
    // Only the low ten bits select a register, so a full address ending in 0xD88 becomes 0x188,
    // key-on low.
    offset &= 0x3FF;
    catchUp();
    trace(offset, value);
    if (backtraceRegister && *backtraceRegister == offset) traceBack(offset, value);
    if (offset >= kKeyOnLow && offset <= kKeyOffHigh && (offset & 1) == 0) spaceKeyWrite(offset, value);
    spu::writeRegister(offset, value);
}

// Key bits the SPU has not sampled yet would be merged with or cancelled by a second write in
// the same sample: such a write waits for the next sample.
void SpuClock::spaceKeyWrite(std::uint32_t offset, std::uint16_t value) {
    // Offsets 0x188, 0x18A, 0x18C and 0x18E become 0 to 3, so a key-off half sits two places after
    // the key-on half for the same voices.
    const std::uint32_t index = (offset - kKeyOnLow) / 2;
    bool wait = latches[index] != 0;
    // A key-off waits only if it shares a voice with a pending key-on: 0x0001 after a key-on of
    // 0x0003 waits, 0x0004 does not.
    if (index >= 2) wait = wait || (value & latches[index - 2]) != 0;
    if (wait) {
        const std::int32_t clocks = toNextSample > 0 ? toNextSample : kClocksPerSample;
        toNextSample = spu::update(clocks);
        // These clocks are ahead of guest time, and counting them here keeps catchUp() and
        // runToEnd() from running them again.
        ran += clocks;
        latches = {};
    }
    latches[index] = value;
}

void SpuClock::beginWindow(std::uint64_t now, std::int32_t clocks) {
    const std::uint64_t expected = hasWindow ? fieldStart + static_cast<std::uint64_t>(fieldClocks) : now;
    // The unsigned difference is read as signed, so a start before the expected one gives a small
    // negative drift. With windows of 565,000 clocks, a start 900 late keeps the expected start;
    // one 600,000 late begins afresh at `now`.
    const auto drift = static_cast<std::int64_t>(now - expected);
    fieldStart = drift < -clocks || drift > clocks ? now : expected;
    inField = true;
    hasWindow = true;
    fieldClocks = clocks;
}

void SpuClock::runToEnd(std::int32_t clocks) {
    if (ran < clocks) {
        run(clocks - ran);
        ran = clocks;
    }
    // If 565,300 clocks were run for a window of 565,000, the next window starts with 300 already
    // done.
    ran = ran - clocks > 0 ? ran - clocks : 0;
    inField = false;
}

void assert_device_irq(int line, int level) {
    SpuClock* clock = SpuClock::current();
    if (line != static_cast<int>(kSpuLine) || clock == nullptr || clock->core == nullptr) return;
    const std::uint32_t bit = 1u << kSpuLine;
    const bool was = (clock->deviceLines & bit) != 0;
    if (level != 0) clock->deviceLines |= bit;
    else clock->deviceLines &= ~bit;
    // Only the change from low to high raises the interrupt; a line held high must drop before it
    // can raise another.
    if (level != 0 && !was) clock->core->raiseInterrupt(kSpuLine);
}

void reset_spu(SpuClock& clock) {
    // The reset may happen during another machine's turn, so the earlier selection is put back
    // afterwards.
    spu::Spu* const previous = spu::spu_cur;
    spu::select(clock.spu);
    spu::clear();
    spu::power();
    spu::select(previous);
}

}  // namespace psx::host
