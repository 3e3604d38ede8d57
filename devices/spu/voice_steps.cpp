#include <algorithm>
#include <bit>
#include <iterator>

#include "devices/spu/adpcm.hpp"
#include "devices/spu/envelope.hpp"
#include "devices/spu/lanes.hpp"
#include "devices/spu/voice_run.hpp"

namespace psx::spu {

namespace {

// The end of the lanes the second pass takes for samples [from, end).
std::uint32_t laneEnd(std::uint32_t from, std::uint32_t end) { return from + ((end - from + kLanePad) & ~kLanePad); }

// The volumes of samples [from, end), each taken before the sweep clocks, its control the same
// all through the block: the quiet clocks after one are only counted.
void sweepVolumes(Sweep& sweep, std::int32_t* volume, std::uint32_t from, std::uint32_t end) {
    RateStepMemo memo;
    for (std::uint32_t s = from; s < end; ++s) {
        const std::uint16_t current = sweep.Current;
        const std::uint32_t divider = sweep.Divider;
        volume[s] = current;
        sweep.clock(memo);
        if (sweep.Current != current) continue;
        const std::uint32_t added = sweep.Divider - divider, period = memo.rate.period;
        if (added != 0 && added != period && period != 0) {
            // The divider reached bit 15 and went back to 0, the level stepping nowhere (a sweep
            // at its end): every clock after does the same, the divider going round from 0.
            const std::uint32_t round = (0x8000 + period - 1) / period;
            std::fill(volume + s + 1, volume + end, current);
            sweep.Divider = (end - s - 1) % round * period;
            return;
        }
        const std::uint32_t quiet = std::min(quietSteps(sweep.Divider, added, period, end), end - s - 1);
        std::fill(volume + s + 1, volume + s + 1 + quiet, current);
        sweep.Divider += quiet * added;
        s += quiet;
    }
}

// Where each sample from `from` reads and its phase, from the pitch and the modulator alone,
// up to the sample after the last. Carrying the whole samples into the read position and
// keeping the phase below 0x1000 is the same as adding the steps up in one sum and splitting
// it, so every sample's place is the sum of the steps before it: a multiple of the one step
// when unmodulated, computed for all samples at once.
template <bool kModulated>
void stepPitch(const Voice& v, const MixBlock& block, VoiceRun& run, std::uint32_t from) {
    const std::uint16_t pitch = v.Pitch;
    const std::uint32_t count = block.count;
    if constexpr (kModulated) {
        // The steps first, each from its own sample of the modulator, then their running sum.
        std::uint32_t steps[kBlockFrames];
        for (std::uint32_t s = from; s < count; ++s) steps[s] = phaseStep(pitch, block.modulator[s], true);
        std::uint32_t total = v.CurPhase;
        for (std::uint32_t s = from; s < count; ++s) {
            run.tap[s] = static_cast<std::uint16_t>(total >> 12);
            run.phase[s] = static_cast<std::uint16_t>(total & 0xFFF);
            total += steps[s];
        }
        run.tap[count] = static_cast<std::uint16_t>(total >> 12);
        run.phase[count] = static_cast<std::uint16_t>(total & 0xFFF);
    } else {
        // Eight samples at a time: the sums stay below 2^24, so the places and the phases fit
        // in signed 16 bits and pack without saturating.
        const std::uint32_t step = phaseStep(pitch, 0, false), start = v.CurPhase;
        const auto place = [&](std::uint32_t n) { return _mm_set1_epi32(static_cast<std::int32_t>(start + n * step)); };
        const lanes::Lanes steps = _mm_set_epi32(3 * step, 2 * step, step, 0), eight = _mm_set1_epi32(8 * step);
        const lanes::Lanes phaseMask = _mm_set1_epi32(0xFFF);
        lanes::Lanes low = _mm_add_epi32(place(0), steps), high = _mm_add_epi32(place(4), steps);
        std::uint32_t s = from;
        for (; s + 8 <= count + 1; s += 8) {
            lanes::store(&run.tap[s], _mm_packs_epi32(_mm_srli_epi32(low, 12), _mm_srli_epi32(high, 12)));
            lanes::store(&run.phase[s], _mm_packs_epi32(_mm_and_si128(low, phaseMask), _mm_and_si128(high, phaseMask)));
            low = _mm_add_epi32(low, eight);
            high = _mm_add_epi32(high, eight);
        }
        for (; s <= count; ++s) {
            const std::uint32_t total = start + (s - from) * step;
            run.tap[s] = static_cast<std::uint16_t>(total >> 12);
            run.phase[s] = static_cast<std::uint16_t>(total & 0xFFF);
        }
    }
    std::fill(run.tap + count + 1, run.tap + count + 1 + VoiceRun::kSearchPad, 0x7FFF);
}

// The first sample from `s` that reads past `last`: the next that fetches when `last` is the
// last decoded sample but 11. The pad past the block stops the search.
std::uint32_t nextFetch(const VoiceRun& run, std::uint32_t s, std::int32_t last) {
    const lanes::Lanes limit = _mm_set1_epi16(static_cast<std::int16_t>(last));
    for (;; s += 8) {
        const int past = _mm_movemask_epi8(_mm_cmpgt_epi16(lanes::load(run.tap + s), limit));
        if (past != 0) return s + (std::countr_zero(static_cast<unsigned>(past)) >> 1);
    }
}

// The envelope through a run: its level written out per sample as it changes, and the steps
// known to do no more than add to the divider counted rather than taken. The full step stays
// out of line, as it is rare: inlined, its state would take the registers the fetch loop needs
// for the decoding's filter.
class EnvelopeRun {
public:
    EnvelopeRun(const Adsr& adsr, std::int32_t* envelope, std::uint32_t from)
        : adsr_(adsr), envelope_(envelope), level_(from) {}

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
        adsr_.Phase = voice.Phase;
        adsr_.EnvLevel = voice.EnvLevel;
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

    // Writes the level out up to sample `to`.
    void hold(std::uint32_t to) {
        std::fill(envelope_ + level_, envelope_ + to, adsr_.EnvLevel);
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
        const Adsr before = adsr_;
        stepEnvelope(adsr_, memo_);
        quietFrom_ = quietEnd_ = after;
        if (adsr_.Phase == before.Phase && adsr_.EnvLevel == before.EnvLevel) {
            quietPeriod_ = adsr_.Divider - before.Divider;
            quietEnd_ += quietSteps(adsr_.Divider, quietPeriod_, memo_.rate.period, count);
        }
        return stops && adsr_.EnvLevel == 0 && adsr_.Phase == kRelease;
    }

    Adsr adsr_;
    RateStepMemo memo_;
    std::int32_t* envelope_;
    // Samples from `level_` on are not yet written out.
    std::uint32_t level_;
    // The steps of samples [quietFrom_, quietEnd_) are known to do no more than add
    // `quietPeriod_` each to the divider, until a fetch releases the voice: the same as for the
    // sweeps. They are only passed over, and added up where the divider is next needed.
    std::uint32_t quietFrom_ = 0, quietEnd_ = 0, quietPeriod_ = 0;
};

template <bool kIrqWatched, bool kModulated>
std::uint32_t stepRun(Spu& spu, std::uint32_t index, MixBlock& block, VoiceRun& run, std::uint32_t from) {
    Voice& v = spu.Voices[index];
    for (std::uint32_t i = 0; i < std::size(v.DecodeBuffer); ++i)
        run.history[i] = v.DecodeBuffer[(v.DecodeReadPos + i) & 0x1F];
    stepPitch<kModulated>(v, block, run, from);
    // A voice that reaches zero in release stops, unless the interrupt watches its fetches or
    // it plays noise.
    const bool stops = !kIrqWatched && !(spu.Noise_Mode & (1u << index));
    EnvelopeRun envelope(v.ADSR, run.envelope, from);
    // The samples decoded into the history: those waiting at sample s are decoded - tap[s].
    std::uint32_t decoded = v.DecodeAvail;
    DecodeHistory history{v.DecodeM2, v.DecodeM1};
    DecodeFilter filter = decodeFilter(v);
    const std::uint32_t count = block.count;
    const auto gatherHit = [&](std::uint32_t s) {
        if (kIrqWatched && spu.IRQAsserted) {
            block.firstIrqHit = std::min(block.firstIrqHit, s);
            spu.IRQAsserted = false;
        }
    };
    std::uint32_t s = from, end = count;
    bool stopped = false;
    // The fetch address stays in a register through the run, the voice's own field taking it
    // only where a block is entered and at the end.
    std::uint32_t address = v.CurAddr;
    while (s < end) {
        if (decoded - run.tap[s] < 11) {
            // Only a fetch that enters a block sets the filter or can release the voice.
            std::uint16_t word;
            if ((address & 7) == 0) [[unlikely]] {
                v.CurAddr = address;
                envelope.lend(v.ADSR);
                word = nextHalfword<kIrqWatched>(spu, index);
                filter = decodeFilter(v);
                envelope.fetched(v.ADSR, s);
                address = v.CurAddr;
            } else {
                address &= kRamMask;
                if (kIrqWatched) checkFetch(spu, address);
                word = spu.SPURAM[address];
                address = (address + 1) & kRamMask;
                if (kIrqWatched) v.CurAddr = address;
            }
            decodeSamples(filter, word, &run.history[decoded], history);
            decoded += 4;
        } else if (kIrqWatched) {
            checkFetch(spu, (address - 1) & kRamMask);
        }
        gatherHit(s);
        // Up to the next fetch the voice only watches its fetch address and steps its envelope.
        const std::uint32_t next = std::min(nextFetch(run, s + 1, static_cast<std::int32_t>(decoded) - 11), count);
        if constexpr (kIrqWatched) {
            for (std::uint32_t t = s + 1; t < next; ++t) {
                checkFetch(spu, (address - 1) & kRamMask);
                gatherHit(t);
            }
        }
        s = envelope.advance(s, next, count, stops, stopped);
        if (stopped) end = s;
    }
    envelope.hold(end);
    v.CurAddr = address;
    // The ring holds the last 32 samples decoded, with what it held before where fewer were.
    const std::uint32_t read = run.tap[end], kept = decoded > 32 ? decoded - 32 : 0;
    for (std::uint32_t i = kept; i < kept + 32; ++i) v.DecodeBuffer[(v.DecodeReadPos + i) & 0x1F] = run.history[i];
    v.DecodeWritePos = (v.DecodeReadPos + decoded) & 0x1F;
    v.DecodeReadPos = (v.DecodeReadPos + read) & 0x1F;
    v.DecodeAvail = decoded - read;
    v.ADSR = envelope.adsr(end);
    v.CurPhase = run.phase[end];
    v.DecodeM2 = static_cast<std::int16_t>(history.m2);
    v.DecodeM1 = static_cast<std::int16_t>(history.m1);

    const std::uint32_t lanesEnd = laneEnd(from, end);
    for (std::uint32_t k = 0; k < 2; ++k) {
        sweepVolumes(v.Sweep[k], run.volume[k], from, end);
        std::fill(run.volume[k] + end, run.volume[k] + lanesEnd, 0);
    }
    std::fill(run.envelope + end, run.envelope + lanesEnd, 0);
    std::fill(run.tap + end, run.tap + lanesEnd, 0);
    std::fill(run.phase + end, run.phase + lanesEnd, 0);
    return end;
}

}  // namespace

bool runsInPasses(const Voice& v) {
    return v.DecodePlayDelay == 0 && v.DecodeAvail <= std::size(v.DecodeBuffer) &&
           ((v.DecodeWritePos - v.DecodeReadPos - v.DecodeAvail) & 0x1F) == 0;
}

std::uint32_t stepVoiceRun(Spu& spu, std::uint32_t index, MixBlock& block, VoiceRun& run, std::uint32_t from) {
    const bool irqWatched = spu.SPUControl & kCtrlIrqEnable;
    const bool modulated = index > 0 && (spu.FM_Mode & (1u << index));
    if (irqWatched) return modulated ? stepRun<true, true>(spu, index, block, run, from)
                                     : stepRun<true, false>(spu, index, block, run, from);
    return modulated ? stepRun<false, true>(spu, index, block, run, from)
                     : stepRun<false, false>(spu, index, block, run, from);
}

}  // namespace psx::spu
