#pragma once
// The rate step shared by the ADSR envelope and the volume sweeps, and the envelope step.

#include <algorithm>
#include <cstdint>

#include "devices/spu/lanes.hpp"
#include "devices/spu/state.hpp"

namespace psx::spu {

struct RateStep {
    std::int32_t step;
    std::uint32_t period;
};

// Defined here, always inline: the mixer runs them for every voice at every sample.

// `level` is the current level as signed 16-bit; `limit` is the rate below which a zero
// period becomes 1.
[[gnu::always_inline]] inline RateStep rateStep(std::uint32_t rate, bool exponential, bool decreasing, bool inverted, std::int16_t level,
                  std::uint32_t limit) {
    std::int32_t step = 7 - static_cast<std::int32_t>(rate & 3);
    if (inverted) step = ~step;
    std::uint32_t period = 32768;
    if (rate < 0x2C) step = static_cast<std::int32_t>(static_cast<std::uint32_t>(step) << ((0x2F - rate) >> 2));
    if (rate >= 0x30) period >>= (rate - 0x2C) >> 2;
    if (exponential) {
        if (decreasing) {
            step = (level * step) >> 15;
        } else if ((level & 0x7FFF) >= 0x6000) {
            if (rate < 0x28) {
                step >>= 2;
            } else if (rate >= 0x2C) {
                period >>= 2;
            } else {
                step >>= 1;
                period >>= 1;
            }
        }
    }
    if (period == 0 && rate < limit) period = 1;
    return {step, period};
}

// The step and period an envelope phase or a sweep last worked out, and the phase and level
// they were worked out for. Rates and modes stay as they are through a block of samples, so the
// mixer works a step out again only when the phase or the level has moved; an envelope phase's
// linear step does not depend on its level, so there only the phase counts.
struct RateStepMemo {
    std::int32_t phase = -1;
    std::int32_t level = -1;
    bool followsLevel = true;  // the envelope's step depends on its level
    bool steps = false;  // a phase out of range does not step
    std::uint16_t overflow = 0;
    RateStep rate{};
};

// After a step that left the level as it was and added `added` to the divider, now `divider`:
// the number of steps after it known to do no more than add the same. The period and what the
// steps test stay as they are while the level does, so those are the steps that leave the
// divider short of bit 15, where it steps the level, and all of them (`all`) when the step
// changed nothing.
inline std::uint32_t quietSteps(std::uint32_t divider, std::uint32_t added, std::uint32_t period, std::uint32_t all) {
    if (added == 0) return all;
    return added == period && divider < 0x8000 ? (0x7FFF - divider) / period : 0;
}

namespace envelope_detail {

inline void remember(const Adsr& adsr, RateStepMemo& memo) {
    struct PhaseRule {
        std::uint32_t rate;
        bool exponential;
        bool decreasing;  // also inverted
        std::uint32_t limit;
        std::uint16_t overflow;
    };
    PhaseRule rule{};
    memo.phase = adsr.Phase;
    memo.level = adsr.EnvLevel;
    memo.steps = true;
    switch (adsr.Phase) {
    case kAttack: rule = {adsr.AttackRate, adsr.AttackExp, false, 0x7F, 0x7FFF}; break;
    case kDecay: rule = {adsr.DecayRate, true, true, 0x7C, 0}; break;
    case kSustain:
        rule = {adsr.SustainRate, adsr.SustainExp, adsr.SustainDec, 0x7F,
                static_cast<std::uint16_t>(adsr.SustainDec ? 0 : 0x7FFF)};
        break;
    case kRelease: rule = {adsr.ReleaseRate, adsr.ReleaseExp, true, 0x7C, 0}; break;
    default: memo.steps = false; return;
    }
    memo.overflow = rule.overflow;
    memo.followsLevel = rule.exponential;
    memo.rate = rateStep(rule.rate, rule.exponential, rule.decreasing, rule.decreasing,
                         static_cast<std::int16_t>(adsr.EnvLevel), rule.limit);
}

}  // namespace envelope_detail

// One envelope step of a playing voice.
[[gnu::always_inline]] inline void stepEnvelope(Adsr& adsr, RateStepMemo& memo) {
    if (adsr.Phase == kAttack && adsr.EnvLevel == 0x7FFF) adsr.Phase = kDecay;
    if (adsr.Phase != memo.phase || (memo.followsLevel && adsr.EnvLevel != memo.level))
        envelope_detail::remember(adsr, memo);
    if (!memo.steps) return;
    const std::uint16_t old = adsr.EnvLevel;
    adsr.Divider += memo.rate.period;
    if (!(adsr.Divider & 0x8000)) return;
    adsr.Divider = 0;
    std::uint16_t next = static_cast<std::uint16_t>(old + static_cast<std::uint32_t>(memo.rate.step));
    if (adsr.Phase == kAttack) {
        if ((next & 0x8000) && !(old & 0x8000)) next = 0x7FFF;
    } else if (next & 0x8000) {
        next = memo.overflow;
    }
    adsr.EnvLevel = next;
    if (adsr.Phase == kDecay && next < static_cast<std::uint32_t>(adsr.SustainLevel)) adsr.Phase = kSustain;
}

inline void stepEnvelope(Adsr& adsr) {
    RateStepMemo memo;
    stepEnvelope(adsr, memo);
}

[[gnu::always_inline]] inline void Sweep::clock(RateStepMemo& memo) {
    if (!(Control & 0x8000)) {
        Current = static_cast<std::uint16_t>((Control & 0x7FFF) << 1);
        return;
    }
    const bool exp = Control & 0x4000, dec = Control & 0x2000, inv = Control & 0x1000;
    const std::uint16_t testMask = inv ? 0xFFFF : 0;
    // A linear sweep's step does not depend on its level: it is worked out once.
    if (memo.level < 0 || (exp && Current != memo.level)) {
        const bool invertedStep = (dec != inv) || (dec && exp);
        const std::uint16_t levelMask = (inv && !(dec && exp)) ? 0xFFFF : 0;
        memo.level = Current;
        memo.rate = rateStep(Control & 0x7F, exp, dec, invertedStep, static_cast<std::int16_t>(Current ^ levelMask),
                             0x7F);
    }
    if (dec && !(inv && exp)) {
        const bool signBit = Current & 0x8000;
        if (signBit == !inv || Current == 0) {
            Current = 0;
            return;
        }
    }
    Divider += memo.rate.period;
    if (!(Divider & 0x8000)) return;
    Divider = 0;
    if (dec || static_cast<std::uint16_t>(Current ^ testMask) != 0x7FFF) {
        const std::uint16_t prev = Current;
        Current = static_cast<std::uint16_t>(Current + static_cast<std::uint32_t>(memo.rate.step));
        if (!dec && ((Current ^ prev) & 0x8000) && ((Current ^ testMask) & 0x8000))
            Current = static_cast<std::uint16_t>(0x7FFF ^ testMask);
    }
}

inline void Sweep::clock() {
    RateStepMemo memo;
    clock(memo);
}

// The volumes of samples [from, end), each taken before the sweep clocks, its control the same
// all through the block: the quiet clocks after one are only counted. Up to three values past
// `end` are written too. Returns whether the volume stays the same all through, in which case
// only volume[from] is written.
inline bool sweepVolumes(Sweep& sweep, std::int32_t* volume, std::uint32_t from, std::uint32_t end) {
    if (from >= end) return false;
    RateStepMemo memo;
    // Samples [held, s) take the volume `heldValue`, not yet written out.
    std::uint32_t held = from;
    std::uint16_t heldValue = sweep.Current;
    for (std::uint32_t s = from; s < end; ++s) {
        const std::uint16_t current = sweep.Current;
        const std::uint32_t divider = sweep.Divider;
        sweep.clock(memo);
        if (sweep.Current != current) {
            lanes::fillLanes(volume + held, volume + s + 1, heldValue);
            held = s + 1;
            heldValue = sweep.Current;
            continue;
        }
        const std::uint32_t added = sweep.Divider - divider, period = memo.rate.period;
        if (added != 0 && added != period && period != 0) {
            // The divider reached bit 15 and went back to 0, the level stepping nowhere (a sweep
            // at its end): every clock after does the same, the divider going round from 0.
            const std::uint32_t round = (0x8000 + period - 1) / period;
            sweep.Divider = (end - s - 1) % round * period;
            break;
        }
        const std::uint32_t quiet = std::min(quietSteps(sweep.Divider, added, period, end), end - s - 1);
        sweep.Divider += quiet * added;
        s += quiet;
    }
    if (held == from) {
        volume[from] = heldValue;
        return true;
    }
    lanes::fillLanes(volume + held, volume + end, heldValue);
    return false;
}

// The same with every volume written.
inline void sweepVolumesWritten(Sweep& sweep, std::int32_t* volume, std::uint32_t from, std::uint32_t end) {
    if (sweepVolumes(sweep, volume, from, end)) lanes::fillLanes(volume + from + 1, volume + end, volume[from]);
}

}  // namespace psx::spu
