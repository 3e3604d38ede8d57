#include <algorithm>

#include "devices/spu/adpcm.hpp"
#include "devices/spu/envelope.hpp"
#include "devices/spu/gauss_table.hpp"
#include "devices/spu/mix_block.hpp"
#include "devices/spu/voice_run.hpp"

namespace psx::spu {

namespace {

void advancePhase(Voice& v, std::int32_t modulator, bool modulated) {
    const std::uint32_t t = v.CurPhase + phaseStep(v.Pitch, modulator, modulated);
    const std::uint32_t used = t >> 12;
    v.CurPhase = t & 0xFFF;
    v.DecodeAvail -= used;
    v.DecodeReadPos = (v.DecodeReadPos + used) & 0x1F;
}

void keyOn(Spu& spu, Voice& v, std::uint32_t bit) {
    v.ADSR.EnvLevel = 0;
    v.ADSR.Divider = 0;
    v.ADSR.Phase = kAttack;
    v.DecodeFlags = 0;
    v.DecodePlayDelay = kKeyOnPlayDelay;
    v.DecodeWritePos = v.DecodeReadPos = v.DecodeAvail = 0;
    spu.BlockEnd &= ~bit;
    v.DecodeM2 = v.DecodeM1 = 0;
    v.CurPhase = 0;
    v.CurAddr = v.StartAddr & ~7u & kRamMask;
    v.IgnoreSampLA = false;
}

std::int32_t interpolate(const Voice& v) {
    const auto& taps = kGaussRows[(v.CurPhase & 0xFFF) >> 4];
    std::int32_t sum = 0;
    for (std::uint32_t k = 0; k < 4; ++k) sum += v.DecodeBuffer[(v.DecodeReadPos + k) & 0x1F] * taps[k];
    return sum >> 15;
}

// What one voice does with the rest of the console in one sample; key-on and key-off are the
// ones the block began with, seen by its first sample only.
struct VoiceContext {
    Spu& spu;
    MixBlock& block;
    std::uint32_t index;
    std::uint32_t bit;
    bool captures;
    bool noise;
    bool modulated;
    bool reverb;
};

VoiceContext context(Spu& spu, MixBlock& block, std::uint32_t index) {
    const std::uint32_t bit = 1u << index;
    return {spu,
            block,
            index,
            bit,
            index == 1 || index == 3,
            (spu.Noise_Mode & bit) != 0,
            index > 0 && (spu.FM_Mode & bit) != 0,
            (spu.Reverb_Mode & bit) != 0};
}

void capture(const VoiceContext& c, std::uint32_t s, std::int32_t value, bool checksIrq) {
    const std::uint32_t buffer = c.index == 1 ? 0 : 1;
    c.block.captures[buffer][s] = {static_cast<std::int16_t>(value), checksIrq};
    if (!c.block.defersCaptures) writeCapture(c.spu, captureAddress(2 + buffer, c.spu.CWA), value, checksIrq);
}

struct VoiceMemos {
    RateStepMemo envelope;
    RateStepMemo sweeps[2];
};

void stepVoice(const VoiceContext& c, Voice& v, VoiceMemos& memos, std::uint32_t s, bool keyedOn, bool keyedOff) {
    MixBlock& block = c.block;
    const std::int32_t modulator = block.modulator[s];
    if (isSilent(c.spu, v, keyedOn, c.bit)) {
        v.PreLRSample = 0;
        block.modulator[s] = 0;
        if (c.captures) capture(c, s, 0, false);
        return;
    }
    const std::uint32_t delayBefore = v.DecodePlayDelay;
    if (delayBefore != 0) v.IgnoreSampLA = false;

    stepDecoder(c.spu, c.index);

    const std::int32_t raw = c.noise ? static_cast<std::int16_t>(block.noise[s]) : interpolate(v);
    const std::int32_t pvs = (raw * static_cast<std::int16_t>(v.ADSR.EnvLevel)) >> 15;
    v.PreLRSample = pvs;
    block.modulator[s] = pvs;
    if (c.captures) capture(c, s, pvs, true);

    const std::int32_t l = product15(pvs, v.Sweep[0].Current);
    const std::int32_t r = product15(pvs, v.Sweep[1].Current);
    (c.reverb ? block.wetL : block.dryL)[s] += l;
    (c.reverb ? block.wetR : block.dryR)[s] += r;
    v.Sweep[0].clock(memos.sweeps[0]);
    v.Sweep[1].clock(memos.sweeps[1]);

    if (delayBefore != 0) {
        --v.DecodePlayDelay;
    } else {
        stepEnvelope(v.ADSR, memos.envelope);
        advancePhase(v, modulator, c.modulated);
    }
    if (keyedOff && v.ADSR.Phase != kRelease && delayBefore <= 3) {
        v.ADSR.Divider = 0;
        v.ADSR.Phase = kRelease;
    }
    if (keyedOn) keyOn(c.spu, v, c.bit);
    if (!(c.spu.SPUControl & kCtrlEnable)) {
        v.ADSR.Phase = kRelease;
        v.ADSR.EnvLevel = 0;
    }
}

// After a voice's second pass over samples [from, end) of the block: silent to its end, its
// last level kept, and what voices 1 and 3 give the capture buffers.
void closeRun(const VoiceContext& c, Voice& v, std::uint32_t from, std::uint32_t end) {
    MixBlock& block = c.block;
    std::fill(block.modulator + end, block.modulator + block.count, 0);
    v.PreLRSample = block.modulator[block.count - 1];
    if (c.captures)
        for (std::uint32_t s = from; s < block.count; ++s)
            block.captures[c.index == 1 ? 0 : 1][s] = {static_cast<std::int16_t>(block.modulator[s]), s < end};
}

// The rest of the block from sample `from`, in two passes; silent samples give 0.
void playInPasses(const VoiceContext& c, Voice& v, std::uint32_t from) {
    std::uint32_t end = from;
    if (!isSilent(c.spu, v, false, c.bit)) {
        PlannedRun planned;
        end = stepVoiceRun(c.spu, c.index, c.block, planned, from);
        playVoiceRun(c.spu, c.index, c.block, planned.run, from, end);
    }
    closeRun(c, v, from, end);
}

}  // namespace

// Flattened: the per-sample steps inline into one loop per voice, its invariants kept in registers.
// They take the samples that key the voice on or off or wait out its play delay; the rest of a
// block of more than one sample goes in passes.
[[gnu::flatten]] void mixVoice(Spu& spu, std::uint32_t index, MixBlock& block) {
    const std::uint32_t bit = 1u << index;
    const VoiceContext c = context(spu, block, index);
    Voice& v = spu.Voices[index];
    const bool irqWatched = spu.SPUControl & kCtrlIrqEnable;
    const bool passes = block.defersCaptures && (spu.SPUControl & kCtrlEnable);
    VoiceMemos memos;
    for (std::uint32_t s = 0; s < block.count; ++s) {
        const bool keyedOn = s == 0 && (spu.VoiceOn & bit), keyedOff = s == 0 && (spu.VoiceOff & bit);
        if (passes && !keyedOn && !keyedOff && runsInPasses(v)) {
            playInPasses(c, v, s);
            return;
        }
        stepVoice(c, v, memos, s, keyedOn, keyedOff);
        // The hits of every voice are gathered by sample: the status register shows them from
        // the next sample on.
        if (irqWatched && spu.IRQAsserted) {
            if (s < block.firstIrqHit) block.firstIrqHit = s;
            spu.IRQAsserted = false;
        }
    }
}

namespace {

// Whether voice `index` plays the whole block in passes, unwatched: its first pass then needs
// nothing of the voices ahead of it but, when it is modulated, the levels of the one before.
bool playsPlanned(const Spu& spu, const MixBlock& block, std::uint32_t index) {
    const std::uint32_t bit = 1u << index;
    const Voice& v = spu.Voices[index];
    return block.defersCaptures && (spu.SPUControl & kCtrlEnable) && !(spu.SPUControl & kCtrlIrqEnable) &&
           !((spu.VoiceOn | spu.VoiceOff) & bit) && runsInPasses(v) && !isSilent(spu, v, false, bit);
}

bool modulated(const Spu& spu, std::uint32_t index) { return index > 0 && (spu.FM_Mode & (1u << index)); }

// Voices whose first passes run together, their decoding side by side; each plays its second
// pass in its turn.
class PlannedBatch {
public:
    bool holds(std::uint32_t index) const { return std::find(voices_, voices_ + size_, index) != voices_ + size_; }
    void clear() { size_ = 0; }

    // The first pass of voice `index`, which plays planned, against `modulator` if modulated.
    void add(Spu& spu, const MixBlock& block, std::uint32_t index, const std::int32_t* modulator) {
        beginPlannedRun(spu, index, block.count, modulator, runs_[size_], 0);
        voices_[size_++] = index;
    }

    void decode(Spu& spu) {
        DecodeJob* jobs[kVoiceCount];
        for (std::uint32_t k = 0; k < size_; ++k) jobs[k] = &runs_[k].job;
        decodeSideBySide(spu, jobs, size_);
        for (std::uint32_t k = 0; k < size_; ++k) ends_[k] = endPlannedRun(spu, runs_[k]);
    }

    void play(Spu& spu, MixBlock& block, std::uint32_t index) {
        const std::uint32_t k = static_cast<std::uint32_t>(std::find(voices_, voices_ + size_, index) - voices_);
        playVoiceRun(spu, index, block, runs_[k].run, 0, ends_[k]);
        closeRun(context(spu, block, index), spu.Voices[index], 0, ends_[k]);
    }

private:
    PlannedRun runs_[kVoiceCount];
    std::uint32_t voices_[kVoiceCount];
    std::uint32_t ends_[kVoiceCount];
    std::uint32_t size_ = 0;
};

// The levels of the voices before those whose first passes wait for them.
struct Modulators {
    std::uint32_t count = 0;
    std::uint32_t voices[kVoiceCount / 2];
    std::int32_t levels[kVoiceCount / 2][kBlockFrames + kLanePad];
};

}  // namespace

// The voices that play planned and are not modulated go first, side by side. A modulated one
// waits for the voice before it; when nothing waits for it in turn (the next voice is not
// modulated) it can wait to the end, its modulator kept, and go side by side with the others
// that wait so. The sums of a block do not depend on the order the voices add into them.
void mixVoices(Spu& spu, MixBlock& block) {
    // Too large for the stack.
    thread_local PlannedBatch batch;
    thread_local Modulators waiting;
    bool later[kVoiceCount] = {};
    batch.clear();
    waiting.count = 0;
    for (std::uint32_t i = 0; i < kVoiceCount; ++i) {
        if (!playsPlanned(spu, block, i)) continue;
        if (!modulated(spu, i)) {
            batch.add(spu, block, i, block.modulator);
        } else {
            later[i] = i + 1 == kVoiceCount || !modulated(spu, i + 1);
        }
    }
    batch.decode(spu);
    for (std::uint32_t i = 0; i < kVoiceCount; ++i) {
        if (batch.holds(i)) {
            batch.play(spu, block, i);
        } else if (later[i]) {
            std::copy(block.modulator, block.modulator + block.count + kLanePad, waiting.levels[waiting.count]);
            waiting.voices[waiting.count++] = i;
        } else {
            mixVoice(spu, i, block);
        }
    }
    if (waiting.count == 0) return;
    batch.clear();
    for (std::uint32_t k = 0; k < waiting.count; ++k) batch.add(spu, block, waiting.voices[k], waiting.levels[k]);
    batch.decode(spu);
    for (std::uint32_t k = 0; k < waiting.count; ++k) batch.play(spu, block, waiting.voices[k]);
}

}  // namespace psx::spu
