#include <algorithm>
#include <iterator>

#include "devices/spu/adpcm.hpp"
#include "devices/spu/envelope.hpp"
#include "devices/spu/envelope_run.hpp"
#include "devices/spu/fetch_plan.hpp"
#include "devices/spu/lanes.hpp"
#include "devices/spu/voice_run.hpp"

namespace psx::spu {

namespace {

// The end of the lanes the second pass takes for samples [from, end).
std::uint32_t laneEnd(std::uint32_t from, std::uint32_t end) { return from + ((end - from + kLanePad) & ~kLanePad); }

// Where each sample from `from` reads, its phase and table row, from the place the voice has
// reached in 4096ths of a sample; eight samples at a time. The places stay below 2^25, so
// what they give fits in signed 16 bits and packs without saturating.
void storePlaces(VoiceRun& run, std::uint32_t s, lanes::Lanes low, lanes::Lanes high) {
    const lanes::Lanes phaseMask = _mm_set1_epi32(0xFFF);
    lanes::store(&run.tap[s], _mm_packs_epi32(_mm_srli_epi32(low, 12), _mm_srli_epi32(high, 12)));
    const lanes::Lanes phases = _mm_packs_epi32(_mm_and_si128(low, phaseMask), _mm_and_si128(high, phaseMask));
    lanes::store(&run.phase[s], phases);
    lanes::store(&run.row[s], _mm_srli_epi16(phases, 4));
}

void storePlace(VoiceRun& run, std::uint32_t s, std::uint32_t place) {
    run.tap[s] = static_cast<std::uint16_t>(place >> 12);
    run.phase[s] = static_cast<std::uint16_t>(place & 0xFFF);
    run.row[s] = static_cast<std::uint16_t>((place & 0xFFF) >> 4);
}

// The phase steps of four samples of a modulated voice at `pitch` from their modulators, which
// lie within -0x8000..0x8000, before their limit: the product with the pitch is formed by one
// multiply-add of the modulator saturated to 16 bits, plus the pitch once more where it was
// 0x8000.
lanes::Lanes unlimitedSteps(const std::int32_t* modulator, std::uint16_t pitch) {
    const lanes::Lanes m = lanes::load(modulator);
    const lanes::Lanes pairs = _mm_unpacklo_epi16(_mm_packs_epi32(m, m), _mm_set1_epi16(1));
    const lanes::Lanes full = _mm_cmpeq_epi32(m, _mm_set1_epi32(0x8000));
    const lanes::Lanes weights = _mm_or_si128(_mm_set1_epi32(pitch),
                                              _mm_and_si128(full, _mm_set1_epi32(static_cast<std::int32_t>(pitch) << 16)));
    return _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(pairs, weights), 15), _mm_set1_epi32(pitch));
}

// The steps of eight samples from their modulators, each limited to 0x3FFF as an unsigned
// value, a negative step too. Packed to 16 bits with signed saturation, a step keeps its side of
// the limit and a negative one its sign, which makes it a large unsigned value: the unsigned
// least of it and the limit, a minus the saturated a - limit, is the step limited.
void modulatedSteps(const std::int32_t* modulator, std::uint16_t pitch, lanes::Lanes& low, lanes::Lanes& high) {
    const lanes::Lanes packed = _mm_packs_epi32(unlimitedSteps(modulator, pitch), unlimitedSteps(modulator + 4, pitch));
    const lanes::Lanes limited = _mm_sub_epi16(packed, _mm_subs_epu16(packed, _mm_set1_epi16(0x3FFF)));
    low = _mm_unpacklo_epi16(limited, _mm_setzero_si128());
    high = _mm_unpackhi_epi16(limited, _mm_setzero_si128());
}

// The places of four samples from the place of the first and their steps; `next` becomes the
// place of the sample after them.
lanes::Lanes placesOf(lanes::Lanes steps, lanes::Lanes& next) {
    lanes::Lanes sums = _mm_add_epi32(steps, _mm_slli_si128(steps, 4));
    sums = _mm_add_epi32(sums, _mm_slli_si128(sums, 8));
    const lanes::Lanes places = _mm_add_epi32(next, _mm_sub_epi32(sums, steps));
    next = _mm_add_epi32(next, _mm_shuffle_epi32(sums, _MM_SHUFFLE(3, 3, 3, 3)));
    return places;
}

// Where each sample from `from` reads and its phase, from the pitch and the levels of the voice
// before (`modulator`) alone, up to the sample after the last of `count`. Carrying the whole samples into the read position and
// keeping the phase below 0x1000 is the same as adding the steps up in one sum and splitting
// it, so every sample's place is the sum of the steps before it: a multiple of the one step
// when unmodulated, a running sum of the steps otherwise.
template <bool kModulated>
void stepPitch(const Voice& v, const std::int32_t* modulator, std::uint32_t count, VoiceRun& run, std::uint32_t from) {
    const std::uint16_t pitch = v.Pitch;
    std::uint32_t s = from;
    if constexpr (kModulated) {
        lanes::Lanes next = _mm_set1_epi32(static_cast<std::int32_t>(v.CurPhase));
        for (; s + 8 <= count; s += 8) {
            lanes::Lanes low, high;
            modulatedSteps(&modulator[s], pitch, low, high);
            low = placesOf(low, next);
            high = placesOf(high, next);
            storePlaces(run, s, low, high);
        }
        std::uint32_t place = static_cast<std::uint32_t>(_mm_cvtsi128_si32(next));
        for (; s < count; ++s) {
            storePlace(run, s, place);
            place += phaseStep(pitch, modulator[s], true);
        }
        storePlace(run, count, place);
    } else {
        const std::uint32_t step = phaseStep(pitch, 0, false), start = v.CurPhase;
        const auto place = [&](std::uint32_t n) { return _mm_set1_epi32(static_cast<std::int32_t>(start + n * step)); };
        const lanes::Lanes steps = _mm_set_epi32(3 * step, 2 * step, step, 0), eight = _mm_set1_epi32(8 * step);
        lanes::Lanes low = _mm_add_epi32(place(0), steps), high = _mm_add_epi32(place(4), steps);
        for (; s + 8 <= count + 1; s += 8) {
            storePlaces(run, s, low, high);
            low = _mm_add_epi32(low, eight);
            high = _mm_add_epi32(high, eight);
        }
        for (; s <= count; ++s) storePlace(run, s, start + (s - from) * step);
    }
    std::fill(run.tap + count + 1, run.tap + count + 1 + VoiceRun::kSearchPad, 0x7FFF);
}

// The samples of the history every run starts from: the whole ring, from where the voice reads.
void copyRing(const Voice& v, VoiceRun& run) {
    const std::uint32_t read = v.DecodeReadPos, ring = std::size(v.DecodeBuffer);
    std::copy(v.DecodeBuffer + read, v.DecodeBuffer + ring, run.history);
    std::copy(v.DecodeBuffer, v.DecodeBuffer + read, run.history + (ring - read));
}

// What a run leaves in the voice after its samples before `end`, `decoded` samples in the
// history, and the levels past `end` of the lanes the second pass takes.
void finishRun(Voice& v, VoiceRun& run, std::uint32_t from, std::uint32_t end, std::uint32_t decoded,
               const DecodeHistory& history, EnvelopeRun& envelope, std::uint32_t address) {
    const bool steadyEnvelope = envelope.unchangedSince(from);
    const std::uint16_t envelopeLevel = envelope.level();
    v.CurAddr = address;
    // The ring holds the last 32 samples decoded, with what it held before where fewer were.
    const std::uint32_t read = run.tap[end], kept = decoded > 32 ? decoded - 32 : 0;
    // History entry i belongs in the ring where the voice read at the start, plus i.
    const std::uint32_t split = 32 - ((v.DecodeReadPos + kept) & 0x1F);
    const std::int16_t* last = run.history + kept;
    std::copy(last, last + split, v.DecodeBuffer + (32 - split));
    std::copy(last + split, last + 32, v.DecodeBuffer);
    v.DecodeWritePos = (v.DecodeReadPos + decoded) & 0x1F;
    v.DecodeReadPos = (v.DecodeReadPos + read) & 0x1F;
    v.DecodeAvail = decoded - read;
    v.ADSR = envelope.adsr(end);
    v.CurPhase = run.phase[end];
    v.DecodeM2 = static_cast<std::int16_t>(history.m2);
    v.DecodeM1 = static_cast<std::int16_t>(history.m1);

    const std::uint32_t lanesEnd = laneEnd(from, end);
    bool steadyVolume[2];
    for (std::uint32_t k = 0; k < 2; ++k) steadyVolume[k] = sweepVolumes(v.Sweep[k], run.volume[k], from, end);
    run.steady = steadyEnvelope && steadyVolume[0] && steadyVolume[1];
    if (run.steady) {
        // The lanes past the end lie past the block's, where nothing is kept, or the voice
        // stopped there, which it does only at level 0.
        run.steadyEnvelope = envelopeLevel;
        for (std::uint32_t k = 0; k < 2; ++k) run.steadyVolume[k] = run.volume[k][from];
    } else {
        envelope.hold(end);
        for (std::uint32_t k = 0; k < 2; ++k) {
            if (steadyVolume[k]) lanes::fillLanes(run.volume[k] + from + 1, run.volume[k] + end, run.volume[k][from]);
            std::fill(run.volume[k] + end, run.volume[k] + lanesEnd, 0);
        }
        std::fill(run.envelope + end, run.envelope + lanesEnd, 0);
    }
    std::fill(run.tap + end, run.tap + lanesEnd, 0);
    std::fill(run.row + end, run.row + lanesEnd, 0);
}

// With the interrupt watching, every sample tests an address, so the voice goes from one fetch
// to the next.
template <bool kModulated>
std::uint32_t stepWatchedRun(Spu& spu, std::uint32_t index, MixBlock& block, VoiceRun& run, std::uint32_t from) {
    Voice& v = spu.Voices[index];
    copyRing(v, run);
    stepPitch<kModulated>(v, block.modulator, block.count, run, from);
    EnvelopeRun envelope(v.ADSR, run.envelope, from);
    // The samples decoded into the history: those waiting at sample s are decoded - tap[s].
    std::uint32_t decoded = v.DecodeAvail;
    DecodeHistory history{v.DecodeM2, v.DecodeM1};
    DecodeFilter filter = decodeFilter(v);
    const std::uint32_t count = block.count;
    const auto gatherHit = [&](std::uint32_t s) {
        if (spu.IRQAsserted) {
            block.firstIrqHit = std::min(block.firstIrqHit, s);
            spu.IRQAsserted = false;
        }
    };
    std::uint32_t s = from;
    bool stopped = false;
    // The fetch address stays in a register through the run, the voice's own field taking it
    // only where a block is entered and at the end.
    std::uint32_t address = v.CurAddr;
    while (s < count) {
        if (decoded - run.tap[s] < 11) {
            // Only a fetch that enters a block sets the filter or can release the voice.
            std::uint16_t word;
            if ((address & 7) == 0) [[unlikely]] {
                v.CurAddr = address;
                envelope.lend(v.ADSR);
                word = nextHalfword<true>(spu, index);
                filter = decodeFilter(v);
                envelope.fetched(v.ADSR, s);
                address = v.CurAddr;
            } else {
                address &= kRamMask;
                checkFetch(spu, address);
                word = spu.SPURAM[address];
                address = (address + 1) & kRamMask;
            }
            decodeSamples(filter, word, &run.history[decoded], history);
            decoded += 4;
        } else {
            checkFetch(spu, (address - 1) & kRamMask);
        }
        gatherHit(s);
        // Up to the next fetch the voice only watches its fetch address and steps its envelope.
        const std::uint32_t next = std::min(nextFetch(run.tap, s + 1, static_cast<std::int32_t>(decoded) - 11), count);
        for (std::uint32_t t = s + 1; t < next; ++t) {
            checkFetch(spu, (address - 1) & kRamMask);
            gatherHit(t);
        }
        // Watched, a voice never stops within the block.
        s = envelope.advance(s, next, count, false, stopped);
    }
    finishRun(v, run, from, count, decoded, history, envelope, address);
    return count;
}

}  // namespace

bool runsInPasses(const Voice& v) {
    return v.DecodePlayDelay == 0 && v.DecodeAvail <= std::size(v.DecodeBuffer) &&
           ((v.DecodeWritePos - v.DecodeReadPos - v.DecodeAvail) & 0x1F) == 0;
}

// Unwatched, the decoding does not depend on when the voice fetches, only on how often: the
// fetches of the run are counted from the read places, decoded in one go, and only a fetch that
// releases the voice needs its sample. A voice that reaches zero in release stops, unless it
// plays noise.
void beginPlannedRun(Spu& spu, std::uint32_t index, std::uint32_t count, const std::int32_t* modulator,
                     PlannedRun& planned, std::uint32_t from) {
    Voice& v = spu.Voices[index];
    VoiceRun& run = planned.run;
    copyRing(v, run);
    if (index > 0 && (spu.FM_Mode & (1u << index))) {
        stepPitch<true>(v, modulator, count, run, from);
    } else {
        stepPitch<false>(v, modulator, count, run, from);
    }
    planned.from = from;
    planned.count = count;
    planned.start = v.ADSR;
    planned.envelope = EnvelopeRun(planned.start, run.envelope, from);
    // Released already, the envelope alone says where the voice stops, and so how far it fetches.
    planned.releasing = !(spu.Noise_Mode & (1u << index)) && planned.start.Phase == kRelease;
    bool stopped = false;
    planned.end = planned.releasing ? planned.envelope.advance(from, count, count, true, stopped) : count;
    planned.plan = FetchPlan(run.tap, from, count, v.DecodeAvail);
    planned.job = {index, planned.plan.fetchesBefore(run.tap, planned.end), &run.history[v.DecodeAvail],
                   {v.DecodeM2, v.DecodeM1}, v.CurAddr, {}};
}

std::uint32_t endPlannedRun(Spu& spu, PlannedRun& planned) {
    const DecodeJob& job = planned.job;
    Voice& v = spu.Voices[job.index];
    VoiceRun& run = planned.run;
    EnvelopeRun& envelope = planned.envelope;
    const std::uint32_t from = planned.from, count = planned.count;
    bool stopped = false;
    if (job.decoded.released) {
        const std::uint32_t at = planned.plan.sampleOf(run.tap, job.decoded.fetches - 1);
        if (planned.releasing) envelope = EnvelopeRun(planned.start, run.envelope, from);
        envelope.advance(from, at, count, true, stopped);
        envelope.released(at);
        planned.end = envelope.advance(at, count, count, true, stopped);
    } else if (!planned.releasing) {
        envelope.advance(from, count, count, false, stopped);
    }
    finishRun(v, run, from, planned.end, v.DecodeAvail + 4 * job.decoded.fetches, job.history, envelope,
              job.address);
    return planned.end;
}

std::uint32_t stepVoiceRun(Spu& spu, std::uint32_t index, MixBlock& block, PlannedRun& planned, std::uint32_t from) {
    if (!(spu.SPUControl & kCtrlIrqEnable)) {
        beginPlannedRun(spu, index, block.count, block.modulator, planned, from);
        decodeAhead(spu, planned.job);
        return endPlannedRun(spu, planned);
    }
    const bool modulated = index > 0 && (spu.FM_Mode & (1u << index));
    return modulated ? stepWatchedRun<true>(spu, index, block, planned.run, from)
                     : stepWatchedRun<false>(spu, index, block, planned.run, from);
}

}  // namespace psx::spu
