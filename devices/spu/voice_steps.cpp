#include <algorithm>
#include <iterator>

#include "devices/spu/adpcm.hpp"
#include "devices/spu/envelope.hpp"
#include "devices/spu/voice_run.hpp"

namespace psx::spu {

namespace {

// The end of the lanes the second pass takes for samples [from, end).
std::uint32_t laneEnd(std::uint32_t from, std::uint32_t end) { return from + ((end - from + kLanePad) & ~kLanePad); }

// The volumes of samples [from, end), each taken before the sweep clocks. Its control does not
// change within a block: a clock that leaves the sweep as it was leaves it so for the rest, and
// one that only adds to the divider is followed by the quiet steps of the same.
void sweepVolumes(Sweep& sweep, std::int32_t* volume, std::uint32_t from, std::uint32_t end) {
    RateStepMemo memo;
    for (std::uint32_t s = from; s < end; ++s) {
        const std::uint16_t current = sweep.Current;
        const std::uint32_t divider = sweep.Divider;
        volume[s] = current;
        sweep.clock(memo);
        if (sweep.Current != current) continue;
        const std::uint32_t added = sweep.Divider - divider;
        if (added == 0) {
            std::fill(volume + s + 1, volume + end, current);
            return;
        }
        if (added != memo.rate.period) continue;
        const std::uint32_t quiet = std::min(quietSteps(sweep.Divider, added), end - s - 1);
        std::fill(volume + s + 1, volume + s + 1 + quiet, current);
        sweep.Divider += quiet * added;
        s += quiet;
    }
}

template <bool kIrqWatched, bool kModulated>
std::uint32_t stepRun(Spu& spu, std::uint32_t index, MixBlock& block, VoiceRun& run, std::uint32_t from) {
    Voice& v = spu.Voices[index];
    for (std::uint32_t i = 0; i < std::size(v.DecodeBuffer); ++i)
        run.history[i] = v.DecodeBuffer[(v.DecodeReadPos + i) & 0x1F];
    // A voice that reaches zero in release stops, unless the interrupt watches its fetches or
    // it plays noise.
    const bool stops = !kIrqWatched && !(spu.Noise_Mode & (1u << index));
    const std::uint32_t pitch = v.Pitch;
    Adsr adsr = v.ADSR;
    RateStepMemo memo;
    // Steps known to do no more than add `quietPeriod` to the divider, until a fetch ends the
    // sample and releases the voice: the same as for the sweeps.
    std::uint32_t quiet = 0, quietPeriod = 0;
    std::uint32_t phase = v.CurPhase, avail = v.DecodeAvail, read = 0;
    const std::uint32_t count = block.count;
    std::uint32_t s = from;
    // What every sample does after its fetch: the hits it gathers, where it reads, the pitch step.
    const auto gatherHit = [&] {
        if (kIrqWatched && spu.IRQAsserted) {
            block.firstIrqHit = std::min(block.firstIrqHit, s);
            spu.IRQAsserted = false;
        }
    };
    const auto record = [&] {
        run.tap[s] = static_cast<std::uint16_t>(read);
        run.row[s] = static_cast<std::uint8_t>(phase >> 4);
        run.envelope[s] = adsr.EnvLevel;
    };
    const auto advance = [&] {
        std::uint32_t inc = pitch;
        if constexpr (kModulated)
            inc = pitch + static_cast<std::uint32_t>((static_cast<std::int16_t>(pitch) * block.modulator[s]) >> 15);
        phase += std::min(inc, 0x3FFFu);
        read += phase >> 12;
        avail -= phase >> 12;
        phase &= 0xFFF;
        ++s;
    };
    while (s < count) {
        if (avail < 11) {
            v.ADSR.Phase = adsr.Phase;
            v.ADSR.EnvLevel = adsr.EnvLevel;
            decodeSamples(v, nextHalfword(spu, index), &run.history[read + avail]);
            avail += 4;
            if (v.ADSR.Phase != adsr.Phase || v.ADSR.EnvLevel != adsr.EnvLevel) {
                adsr.Phase = v.ADSR.Phase;
                adsr.EnvLevel = v.ADSR.EnvLevel;
                quiet = 0;
            }
        } else if (kIrqWatched) {
            checkFetch(spu, (v.CurAddr - 1) & kRamMask);
        }
        gatherHit();
        record();
        bool stopping = false;
        if (quiet != 0) {
            --quiet;
            adsr.Divider += quietPeriod;
        } else {
            const Adsr before = adsr;
            stepEnvelope(adsr, memo);
            if (adsr.Phase == before.Phase && adsr.EnvLevel == before.EnvLevel) {
                quietPeriod = adsr.Divider - before.Divider;
                if (quietPeriod == 0) {
                    quiet = count;
                } else if (quietPeriod == memo.rate.period) {
                    quiet = quietSteps(adsr.Divider, quietPeriod);
                }
            }
            stopping = stops && adsr.EnvLevel == 0 && adsr.Phase == kRelease;
        }
        advance();
        if (stopping) break;
        // The samples before the next fetch or envelope step: the pitch alone.
        const std::uint32_t first = s, limit = std::min(count, s + quiet);
        while (s < limit && avail >= 11) {
            if constexpr (kIrqWatched) checkFetch(spu, (v.CurAddr - 1) & kRamMask);
            gatherHit();
            record();
            advance();
        }
        quiet -= s - first;
        adsr.Divider += (s - first) * quietPeriod;
    }
    // The ring holds the last 32 samples decoded, with what it held before where fewer were.
    const std::uint32_t written = read + avail, kept = written > 32 ? written - 32 : 0;
    for (std::uint32_t i = kept; i < kept + 32; ++i) v.DecodeBuffer[(v.DecodeReadPos + i) & 0x1F] = run.history[i];
    v.DecodeWritePos = (v.DecodeReadPos + written) & 0x1F;
    v.DecodeReadPos = (v.DecodeReadPos + read) & 0x1F;
    v.DecodeAvail = avail;
    v.ADSR = adsr;
    v.CurPhase = phase;

    const std::uint32_t lanesEnd = laneEnd(from, s);
    for (std::uint32_t k = 0; k < 2; ++k) {
        sweepVolumes(v.Sweep[k], run.volume[k], from, s);
        std::fill(run.volume[k] + s, run.volume[k] + lanesEnd, 0);
    }
    std::fill(run.envelope + s, run.envelope + lanesEnd, 0);
    std::fill(run.tap + s, run.tap + lanesEnd, 0);
    std::fill(run.row + s, run.row + lanesEnd, 0);
    return s;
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
