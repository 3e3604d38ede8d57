/*
 * Moves guest time forward in two ways: advance adds the cycles of executed instructions, while
 * advanceFields jumps to the next display boundary, running the CD events due before it and
 * raising interrupt 0 once for each whole field completed. The root counters are not ticked; a
 * read works out their value from the clock and what the last write stored. With no game attached
 * the clock still runs, but no device is polled and no interrupt is raised. saveState and
 * loadState share one fixed byte layout and have to change together.
 */
#include "machine/timing.hpp"

#include <algorithm>
#include <format>

#include "machine/game_hardware.hpp"
#include "machine/section_reader.hpp"

namespace psx {

namespace {

using state::putU32;

void putU128(std::vector<std::uint8_t>& out, u128 value) {
    for (int i = 0; i < 16; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Does no bounds check, so the caller must have checked the record's length first, as loadState
// does.
std::uint32_t getU32(std::span<const std::uint8_t> in, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{in[at + i]} << (8 * i);
    return value;
}

u128 getU128(std::span<const std::uint8_t> in, std::size_t at) {
    u128 value = 0;
    // Each byte is widened before the shift, because shifts reach 120 bits, far beyond the width
    // of int.
    for (int i = 0; i < 16; ++i) value |= u128{in[at + i]} << (8 * i);
    return value;
}

}  // namespace

// ---- time base ----

void MachineTiming::advance(std::uint32_t cycles) {
    // Counts instruction cycles only: the jumps made by advanceFields move the clock and leave
    // this total alone.
    total += cycles;
    // The clock moves before the polls, so a CD controller using this object as its time source
    // sees the new time.
    clock.advanceBy(cycles);
    if (game == nullptr) return;
    game->padPort.pollAck();
    pollCd();
}

void MachineTiming::pollCd() {
    if (game == nullptr || game->cd == nullptr) return;
    if (game->cd->poll()) game->core.pollInterrupts();
}

std::optional<std::uint64_t> MachineTiming::nextCdEvent() const {
    if (game == nullptr || game->cd == nullptr) return std::nullopt;
    std::uint64_t time = 0;
    if (!game->cd->nextEventTime(time)) return std::nullopt;
    std::uint64_t current = now();
    // An overdue event gives 0 instead of wrapping: with now at 1000, an event at 1500 gives 500
    // and one at 900 gives 0.
    return time > current ? time - current : 0;
}

bool MachineTiming::advanceFields(std::uint32_t n, std::uint32_t p, std::uint32_t r) {
    if (r == 0 || n < 1 || p == 0) return false;
    const std::uint64_t until = clock.peekBoundary(n, p, r);

    // CD events that fall before the boundary run at their own time.
    if (game != nullptr) {
        Core& core = game->core;
        // The first pass may run an event that is already due; from the second pass on, an event
        // not later than now ends the loop.
        bool first = true;
        for (;;) {
            // Checked on every pass, so an interrupt raised by one CD event is delivered before
            // the next event is looked up.
            if (game->bios != nullptr && (game->interrupts.stat & game->interrupts.mask) != 0)
                game->bios->deliverInterrupts(core);
            if (game->cd == nullptr) break;
            std::uint64_t event = 0;
            // An event exactly on the boundary is not run here; only earlier ones are.
            if (!game->cd->nextEventTime(event) || event >= until) break;
            if (!first && event <= now()) break;  // no progress: the controller did not consume it
            first = false;
            clock.advanceTo(event);
            if (game->cd->poll()) core.pollInterrupts();
        }
    }

    // On failure the field fraction stays as it was and no VBLANK is raised, though CD events may
    // already have run.
    if (!clock.advanceToBoundary(n, p, r)) return false;

    if (game != nullptr) {
        if (game->hostClock != nullptr) game->hostClock->rearm();
        game->padPort.pollAck();
    }

    // Whole fields: remainder / denominator grows by n / p exactly.
    u128 count = 0;
    {
        // Adds n/p to the stored fraction over a common denominator, dividing out the gcd first to
        // keep the products small. With 1/2 stored, a step of 1/3 gives 3/6 + 2/6 = 5/6 and no
        // whole field; another 1/3 gives 7/6, which is one field with 1/6 left over.
        u128 g = clock::gcd(fieldDenominator, p);
        u128 pg = p / g, dg = fieldDenominator / g;
        u128 scaledDen = 0, scaledRem = 0, scaledFields = 0, sum = 0;
        // The chain stops at the first overflow and leaves later values uncomputed, so the
        // overflow branch must set both scaledDen and sum.
        bool overflow = __builtin_mul_overflow(fieldDenominator, pg, &scaledDen) ||
                        __builtin_mul_overflow(fieldRemainder, pg, &scaledRem) ||
                        __builtin_mul_overflow(u128{n}, dg, &scaledFields) ||
                        __builtin_add_overflow(scaledRem, scaledFields, &sum);
        if (overflow) {
            // The denominators of the parts seen so far outgrew 128 bits: the fraction restarts
            // from this step alone (a partial field is lost; unreachable with real pacing).
            log::logf(log::kWarn, "timing", "display-field fraction outgrew 128 bits; restarting it at {}/{}", n, p);
            scaledDen = p;
            sum = n;
        }
        count = sum / scaledDen;
        u128 rest = sum - count * scaledDen;
        // Storing the rest in lowest terms stops the denominator growing with every call. It also
        // keeps the remainder below the denominator, which loadState demands of a record.
        if (rest != 0) {
            u128 g2 = clock::gcd(scaledDen, rest);
            fieldRemainder = rest / g2;
            fieldDenominator = scaledDen / g2;
        } else {
            fieldRemainder = 0;
            fieldDenominator = 1;
        }
    }

    if (game != nullptr) {
        Core& core = game->core;
        // One interrupt per whole field: steps of n = 1, p = 2 starting from an empty fraction
        // raise one on every second call.
        for (u128 i = 0; i < count; ++i) {
            // A VBLANK the guest has not taken yet is delivered before the next one is raised.
            if (game->bios != nullptr && core.interruptPending(0)) game->bios->deliverInterrupts(core);
            core.raiseInterrupt(0);
        }
        core.pollInterrupts();  // a CD interrupt latched meanwhile reaches I_STAT
    }
    // The per-field digest trace ("fielddigest") belongs to later debug work.
    return true;
}

// ---- display ----

std::uint64_t MachineTiming::videoTiming() const {
    if (game == nullptr) return video::kNtscTiming;
    GpuPort* gpu = game->core.gpu();
    // A machine without a GPU port counts as NTSC.
    return gpu != nullptr && gpu->displayInfo().pal ? video::kPalTiming : video::kNtscTiming;
}

std::uint64_t MachineTiming::fieldsElapsed() const {
    const std::uint64_t packed = videoTiming();
    const std::uint32_t lines = video::linesPerField(packed);
    // The division drops the unfinished field: 600 lines at 263 per field are 2 fields.
    return clock.linesAtNow(video::fieldRate(packed), lines) / lines;
}

std::uint64_t MachineTiming::linesSinceVBlank() const {
    const std::uint64_t packed = videoTiming();
    return clock.linesSinceBoundary(video::fieldRate(packed), video::linesPerField(packed));
}

std::uint32_t MachineTiming::armVSyncWait(std::uint32_t fields) {
    // The target counts field periods since the last boundary and always lies at least one period
    // ahead. With base 2 and no period elapsed, fields = 5 gives 3, while fields = 2 gives 0 and
    // is raised to 1.
    std::uint64_t wanted = fields > vsyncWaitBase ? fields - vsyncWaitBase : 0;
    std::uint64_t next = std::uint64_t{clock.periodsSinceBoundary(fieldRate())} + 1;
    // The 64-bit sum is capped here, so a very large count cannot wrap to a small target.
    vsyncWaitTarget = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max(wanted, next), 0xFFFFFFFFu));
    return vsyncWaitTarget;
}

// ---- root counters ----

std::uint32_t MachineTiming::readCounter1() const {
    const std::uint64_t packed = videoTiming();
    std::uint64_t lines = clock.linesAtNow(video::fieldRate(packed), video::linesPerField(packed));
    return static_cast<std::uint32_t>((lines - counter1Base) & 0xFFFF);  // wraps like the counter
}

void MachineTiming::writeCounter1(std::uint32_t value) {
    const std::uint64_t packed = videoTiming();
    std::uint64_t lines = clock.linesAtNow(video::fieldRate(packed), video::linesPerField(packed));
    counter1Base = lines - (value & 0xFFFF);
}

std::uint32_t MachineTiming::readCounter2() const {
    const std::uint32_t mode = counter2ModeWord;
    const std::uint32_t sync = (mode >> 1) & 3;
    std::uint64_t result = 0;
    // With bit 0 set, sync modes 0 and 3 stop the counter, so it reads back the stored value
    // however much time passes.
    if ((mode & 1) != 0 && (sync == 0 || sync == 3)) {
        result = counter2Value;
    } else {
        const std::uint64_t current = now();
        const std::uint64_t elapsed = current > counter2Start ? current - counter2Start : 0;
        // Bit 9 selects one count per 8 cycles: a stored 100 reads 110 after 80 cycles.
        result = counter2Value + ((mode & 0x200) != 0 ? elapsed >> 3 : elapsed);
    }
    // Bit 3 wraps the count at the target, so a target of 100 turns 250 into 50. The minimum of 1
    // prevents a division by zero; a target of 0 then reads as 0.
    if ((mode & 8) != 0) result %= std::max<std::uint32_t>(counter2TargetWord, 1);
    return static_cast<std::uint32_t>(result & 0xFFFF);
}

void MachineTiming::writeCounter2(std::uint32_t value) {
    counter2Value = static_cast<std::uint16_t>(value);
    // Elapsed time is measured from the write, so value and start must be set together.
    counter2Start = now();
}

void MachineTiming::writeCounter2Mode(std::uint32_t value) {
    counter2ModeWord = value & 0x3FF;
    // A mode write restarts the count from 0; otherwise a new divider would rescale cycles that
    // had already passed.
    counter2Value = 0;
    counter2Start = now();
}

// Does not restart the count: the target is applied on reading, so the next read already uses the
// new one.
void MachineTiming::writeCounter2Target(std::uint32_t value) { counter2TargetWord = value & 0xFFFF; }

void MachineTiming::attachTimeSource(CdPort* device) const {
    if (device != nullptr) device->setTimeSource(this);
}

// ---- state record ----

std::vector<std::uint8_t> MachineTiming::saveState() const {
    std::vector<std::uint8_t> out;
    out.reserve(kStateSize);
    // Byte offsets are version 0, clock 4, boundary 20, remainder 36, denominator 52, wait target
    // 68 and wait base 72, 76 bytes in all. The root counters are not part of the record.
    putU32(out, kStateVersion);
    putU128(out, clock.now);
    putU128(out, clock.lastBoundary);
    putU128(out, fieldRemainder);
    putU128(out, fieldDenominator);
    putU32(out, vsyncWaitTarget);
    putU32(out, vsyncWaitBase);
    return out;
}

std::expected<void, std::string> MachineTiming::loadState(std::span<const std::uint8_t> record) {
    if (record.size() < 4)
        return std::unexpected(
            std::format("timing record is {} bytes, too short to carry a version ({} expected)", record.size(), kStateSize));
    const std::uint32_t version = getU32(record, 0);
    // Tested before the exact size, so a record of another version is reported as such and not as
    // one of the wrong length.
    if (version != kStateVersion)
        return std::unexpected(std::format("timing record has version {}, this build reads only version {}", version,
                                           kStateVersion));
    if (record.size() != kStateSize)
        return std::unexpected(std::format("timing record (version {}) is {} bytes, expected {}", version,
                                           record.size(), kStateSize));
    const u128 now = getU128(record, 4);
    const u128 boundary = getU128(record, 20);
    const u128 remainder = getU128(record, 36);
    const u128 denominator = getU128(record, 52);
    if (denominator == 0)
        return std::unexpected(std::string(
            "timing record carries a zero display-phase denominator, which would divide by zero on the next pacing call"));
    if (remainder >= denominator)
        return std::unexpected(std::string(
            "timing record carries a display-phase remainder not below its denominator (more than a whole field)"));
    if (boundary > now)
        return std::unexpected(std::string("timing record carries a field boundary later than its clock"));
    // Assignments start only after the last check, which is what leaves the machine unchanged on a
    // refusal.
    clock.now = now;
    clock.lastBoundary = boundary;
    clock.step = 0;
    fieldRemainder = remainder;
    fieldDenominator = denominator;
    vsyncWaitTarget = getU32(record, 68);
    vsyncWaitBase = getU32(record, 72);
    return {};
}

}  // namespace psx
