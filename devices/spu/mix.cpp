#include <cstdio>
#include <cstdlib>

#include "devices/spu/spu.hpp"
#include "devices/spu/adpcm.hpp"
#include "devices/spu/envelope.hpp"
#include "devices/spu/gauss_table.hpp"
#include "devices/spu/hooks.hpp"
#include "devices/spu/noise.hpp"
#include "devices/spu/reverb.hpp"

namespace psx::spu {

namespace {

struct Sums {
    std::int32_t dryL = 0, dryR = 0, revL = 0, revR = 0;
};

std::int32_t product15(std::int32_t sample, std::uint16_t volume) {
    return (sample * static_cast<std::int16_t>(volume)) >> 15;
}

void writeCapture(Spu& spu, std::uint32_t address, std::int32_t value) {
    checkIrqAddress(address);
    spu.SPURAM[address] = static_cast<std::uint16_t>(value);
}

std::uint32_t captureBase(std::uint32_t index) { return index == 1 ? 0x400u : 0x600u; }

bool isSilent(const Spu& spu, const Voice& v, std::uint32_t bit) {
    return v.ADSR.EnvLevel == 0 && v.ADSR.Phase == kRelease && v.DecodePlayDelay == 0 &&
           !(spu.SPUControl & kCtrlIrqEnable) && !((spu.VoiceOn | spu.Noise_Mode) & bit);
}

void advancePhase(const Spu& spu, Voice& v, std::uint32_t index) {
    std::uint32_t inc = v.Pitch;
    if (index > 0 && (spu.FM_Mode & (1u << index))) {
        const std::int32_t mod = (static_cast<std::int16_t>(v.Pitch) * spu.Voices[index - 1].PreLRSample) >> 15;
        inc = v.Pitch + static_cast<std::uint32_t>(mod);
    }
    if (inc > 0x3FFF) inc = 0x3FFF;
    const std::uint32_t t = v.CurPhase + inc;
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

void stepVoice(Spu& spu, std::uint32_t index, Sums& sums) {
    Voice& v = spu.Voices[index];
    const std::uint32_t bit = 1u << index;
    const bool captures = index == 1 || index == 3;
    if (isSilent(spu, v, bit)) {
        v.PreLRSample = 0;
        if (captures) spu.SPURAM[captureBase(index) | spu.CWA] = 0;
        return;
    }
    v.PreLRSample = 0;
    const std::uint32_t delayBefore = v.DecodePlayDelay;
    if (delayBefore != 0) v.IgnoreSampLA = false;

    stepDecoder(spu, index);

    std::int32_t raw;
    if (spu.Noise_Mode & bit) {
        raw = static_cast<std::int16_t>(spu.LFSR);
    } else {
        const auto& taps = kGaussRows[(v.CurPhase & 0xFFF) >> 4];
        std::int32_t sum = 0;
        for (std::uint32_t k = 0; k < 4; ++k) sum += v.DecodeBuffer[(v.DecodeReadPos + k) & 0x1F] * taps[k];
        raw = sum >> 15;
    }
    const std::int32_t pvs = (raw * static_cast<std::int16_t>(v.ADSR.EnvLevel)) >> 15;
    v.PreLRSample = pvs;
    if (captures) writeCapture(spu, captureBase(index) | spu.CWA, pvs);

    const std::int32_t l = product15(pvs, v.Sweep[0].Current);
    const std::int32_t r = product15(pvs, v.Sweep[1].Current);
    sums.dryL += l;
    sums.dryR += r;
    if (spu.Reverb_Mode & bit) {
        sums.revL += l;
        sums.revR += r;
    }
    v.Sweep[0].clock();
    v.Sweep[1].clock();

    if (delayBefore != 0) {
        --v.DecodePlayDelay;
    } else {
        stepEnvelope(v.ADSR);
        advancePhase(spu, v, index);
    }
    if ((spu.VoiceOff & bit) && v.ADSR.Phase != kRelease && delayBefore <= 3) {
        v.ADSR.Divider = 0;
        v.ADSR.Phase = kRelease;
    }
    if (spu.VoiceOn & bit) keyOn(spu, v, bit);
    if (!(spu.SPUControl & kCtrlEnable)) {
        v.ADSR.Phase = kRelease;
        v.ADSR.EnvLevel = 0;
    }
}

// TANDREL_XAMIX_DBG: reports every change of the left CD volume while CD audio is heard.
void traceCdMix(const Spu& spu, std::int32_t left, std::int32_t right) {
    static const bool enabled = std::getenv("TANDREL_XAMIX_DBG") != nullptr;
    static bool printed = false;
    static std::int32_t lastVolume = 0;
    if (!enabled || (left == 0 && right == 0)) return;
    const std::int32_t volume = static_cast<std::int16_t>(spu.CDVol[0]);
    if (printed && volume == lastVolume) return;
    std::fprintf(stderr, "[xamix] CDVolL=%d (on=%d) raw0=%d\n", volume, spu.SPUControl & kCtrlCdEnable, left);
    printed = true;
    lastVolume = volume;
}

std::int16_t outputLevel(std::int32_t dry, std::int32_t reverb, std::int32_t reverbVolume, const Sweep& master) {
    std::int32_t v = clamp16(dry + ((reverb * reverbVolume) >> 15));
    v = clamp16(product15(v, master.Current));
    return static_cast<std::int16_t>((v * 3 + 2) >> 2);
}

void runSample(Spu& spu) {
    spu.Regs[0xD7] = static_cast<std::uint16_t>((spu.SPUControl & 0x3F) | (spu.IRQAsserted ? 0x40 : 0));
    if (spu.Regs[0xD6] == 4 && (spu.CWA & 0x100)) spu.Regs[0xD7] |= 0x800;

    Sums sums;
    for (std::uint32_t i = 0; i < kVoiceCount; ++i) stepVoice(spu, i, sums);
    spu.VoiceOn = 0;
    spu.VoiceOff = 0;
    if (!(spu.SPUControl & kCtrlUnmute)) sums = Sums{};

    std::int32_t cdL = 0, cdR = 0;
    pullXaFrame(cdL, cdR);
    traceCdMix(spu, cdL, cdR);
    writeCapture(spu, spu.CWA, cdL);
    writeCapture(spu, spu.CWA | 0x200, cdR);
    const std::int32_t scaledL = (cdL * spu.CDVol[0]) >> 15, scaledR = (cdR * spu.CDVol[1]) >> 15;
    if (spu.SPUControl & kCtrlCdEnable) {
        sums.dryL += scaledL;
        sums.dryR += scaledR;
        if (spu.SPUControl & kCtrlCdReverb) {
            sums.revL += scaledL;
            sums.revR += scaledR;
        }
    }
    spu.CWA = (spu.CWA + 1) & 0x1FF;
    stepNoise(spu);
    const StereoSample rev = stepReverb(spu, clamp16(sums.revL), clamp16(sums.revR));

    const std::int16_t left = outputLevel(sums.dryL, rev.left, spu.ReverbVol[0], spu.GlobalSweep[0]);
    const std::int16_t right = outputLevel(sums.dryR, rev.right, spu.ReverbVol[1], spu.GlobalSweep[1]);
    if (spu.MixCount < kMixFrames) {
        spu.MixBuffer[spu.MixCount][0] = left;
        spu.MixBuffer[spu.MixCount][1] = right;
        ++spu.MixCount;
    }
    spu.GlobalSweep[0].clock();
    spu.GlobalSweep[1].clock();
}

}  // namespace

std::int32_t update(std::int32_t clocks) {
    Spu& spu = *spu_cur;
    spu.clock_divider -= clocks;
    while (spu.clock_divider <= 0) {
        spu.clock_divider += kCyclesPerSample;
        runSample(spu);
    }
    return spu.clock_divider;
}

}  // namespace psx::spu
