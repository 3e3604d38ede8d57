#pragma once
// The envelope of a voice over a run of samples, as the first pass of the mixer works it out.

#include <algorithm>
#include <cstdint>

#include "devices/spu/envelope.hpp"

namespace psx::spu {

// The envelope through a run: its level written out per sample as it changes, and the steps
// known to do no more than add to the divider counted rather than taken. The full step stays
// out of line, as it is rare: inlined, its state would take the registers of the loops around
// it.
class EnvelopeRun {
public:
    EnvelopeRun() = default;
    EnvelopeRun(const Adsr& adsr, std::int32_t* envelope, std::uint32_t from)
        : adsr_(adsr), envelope_(envelope), level_(from), since_(from) {}

    // The envelope after the samples before `end`, the quiet steps among them counted in.
    const Adsr& adsr(std::uint32_t end) {
        settle(end);
        return adsr_;
    }

    // Gives the voice the phase and level for a fetch to change.
    void lend(Adsr& voice) const {
        voice.Phase = adsr_.Phase;
        voice.EnvLevel = adsr_.EnvLevel;
    }
    // Takes them back from the fetch at sample `s`.
    void fetched(const Adsr& voice, std::uint32_t s) {
        if (voice.Phase == adsr_.Phase && voice.EnvLevel == adsr_.EnvLevel) return;
        hold(s);
        settle(s);
        if (voice.EnvLevel != adsr_.EnvLevel) since_ = s;
        adsr_.Phase = voice.Phase;
        adsr_.EnvLevel = voice.EnvLevel;
    }
    // A fetch at sample `s` released the voice at level 0.
    void released(std::uint32_t s) {
        Adsr voice = adsr_;
        voice.Phase = kRelease;
        voice.EnvLevel = 0;
        fetched(voice, s);
    }

    // Steps samples `s` up to `next` of `count`; returns the sample after the last stepped,
    // short of `next` where a voice that `stops` reaches zero in release.
    [[gnu::always_inline]] std::uint32_t advance(std::uint32_t s, std::uint32_t next, std::uint32_t count, bool stops,
                                                 bool& stopped) {
        while (s < next) {
            if (s < quietEnd_) {
                s = std::min(quietEnd_, next);
                continue;
            }
            ++s;
            if (step(s, count, stops)) {
                stopped = true;
                break;
            }
        }
        return s;
    }

    // Whether the level has stayed the same since sample `from`, the current one all through.
    bool unchangedSince(std::uint32_t from) const { return since_ <= from; }
    std::uint16_t level() const { return adsr_.EnvLevel; }

    // Writes the level out up to sample `to`, and up to three samples past it.
    void hold(std::uint32_t to) {
        lanes::fillLanes(envelope_ + level_, envelope_ + to, adsr_.EnvLevel);
        level_ = to;
    }

private:
    // Adds the quiet steps of the samples before `s` to the divider; none follow.
    void settle(std::uint32_t s) {
        const std::uint32_t to = std::min(s, quietEnd_);
        if (to > quietFrom_) adsr_.Divider += (to - quietFrom_) * quietPeriod_;
        quietFrom_ = quietEnd_ = to;
    }

    // The step of sample `after` - 1; whether it stops the voice.
    [[gnu::noinline]] bool step(std::uint32_t after, std::uint32_t count, bool stops) {
        hold(after);
        settle(after - 1);
        const std::int32_t phase = adsr_.Phase;
        const std::uint16_t level = adsr_.EnvLevel;
        const std::uint32_t divider = adsr_.Divider;
        stepEnvelope(adsr_, memo_);
        if (adsr_.EnvLevel != level) since_ = after;
        quietFrom_ = quietEnd_ = after;
        if (adsr_.Phase == phase) {
            if (adsr_.EnvLevel == level) {
                quietPeriod_ = adsr_.Divider - divider;
                quietEnd_ += quietSteps(adsr_.Divider, quietPeriod_, memo_.rate.period, count);
            } else if (!memo_.followsLevel && !(phase == kAttack && adsr_.EnvLevel == 0x7FFF)) {
                // A linear phase steps by the same period from the new level on, until the
                // divider next reaches bit 15; an attack at the top turns to decay first.
                quietPeriod_ = memo_.rate.period;
                quietEnd_ += quietSteps(adsr_.Divider, quietPeriod_, quietPeriod_, count);
            }
        }
        return stops && adsr_.EnvLevel == 0 && adsr_.Phase == kRelease;
    }

    Adsr adsr_{};
    RateStepMemo memo_;
    std::int32_t* envelope_ = nullptr;
    // Samples from `level_` on are not yet written out; those from `since_` on have the current
    // level.
    std::uint32_t level_ = 0, since_ = 0;
    // The steps of samples [quietFrom_, quietEnd_) are known to do no more than add
    // `quietPeriod_` each to the divider, until a fetch releases the voice: the same as for the
    // sweeps. They are only passed over, and added up where the divider is next needed.
    std::uint32_t quietFrom_ = 0, quietEnd_ = 0, quietPeriod_ = 0;
};

}  // namespace psx::spu
