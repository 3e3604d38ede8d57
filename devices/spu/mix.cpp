#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "devices/spu/spu.hpp"
#include "devices/spu/envelope.hpp"
#include "devices/spu/hooks.hpp"
#include "devices/spu/mix_block.hpp"
#include "devices/spu/noise.hpp"
#include "devices/spu/reverb.hpp"

namespace psx::spu {

namespace {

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

// Fills what the voices need of the rest of the console for each sample of the block and the
// lanes past it: the noise generator runs ahead, as nothing but the voices hear it.
void prepare(Spu& spu, MixBlock& block, std::uint32_t count) {
    block.count = count;
    block.defersCaptures = count > 1;
    block.firstIrqHit = count;
    runNoise(spu, block.noise, count);
    std::fill(block.noise + count, block.noise + count + kLanePad, spu.LFSR);
    const std::uint32_t lanes = count + kLanePad;
    for (std::int32_t* sums : {block.modulator, block.dryL, block.dryR, block.wetL, block.wetR})
        std::fill(sums, sums + lanes, 0);
}

// The rest of every sample once every voice has played the block: status, captures, CD input,
// reverb, output and the master volumes. The registers stay as they are through the block, so
// what they say is read once.
void finishSamples(Spu& spu, const MixBlock& block) {
    const std::uint16_t control = spu.SPUControl;
    const bool unmuted = control & kCtrlUnmute, cdHeard = control & kCtrlCdEnable;
    const bool cdReverb = cdHeard && (control & kCtrlCdReverb);
    const bool showsCaptureHalf = spu.Regs[0xD6] == 4;
    const auto capture = [&](std::uint32_t buffer, std::int32_t value, bool checksIrq) {
        writeCapture(spu, captureAddress(buffer, spu.CWA), value, checksIrq);
    };
    RateStepMemo masters[2];
    ReverbRun reverb(spu);
    for (std::uint32_t s = 0; s < block.count; ++s) {
        const bool asserted = spu.IRQAsserted || block.firstIrqHit < s;
        std::uint16_t status = static_cast<std::uint16_t>((control & 0x3F) | (asserted ? 0x40 : 0));
        if (showsCaptureHalf && (spu.CWA & 0x100)) status |= 0x800;
        spu.Regs[0xD7] = status;
        if (block.defersCaptures)
            for (std::uint32_t k = 0; k < 2; ++k) capture(2 + k, block.captures[k][s].value, block.captures[k][s].checksIrq);

        std::int32_t revL = unmuted ? block.wetL[s] : 0, revR = unmuted ? block.wetR[s] : 0;
        std::int32_t dryL = unmuted ? block.dryL[s] + revL : 0, dryR = unmuted ? block.dryR[s] + revR : 0;

        std::int32_t cdL = 0, cdR = 0;
        pullXaFrame(cdL, cdR);
        traceCdMix(spu, cdL, cdR);
        capture(0, cdL, true);
        capture(1, cdR, true);
        const std::int32_t scaledL = (cdL * spu.CDVol[0]) >> 15, scaledR = (cdR * spu.CDVol[1]) >> 15;
        if (cdHeard) {
            dryL += scaledL;
            dryR += scaledR;
        }
        if (cdReverb) {
            revL += scaledL;
            revR += scaledR;
        }
        spu.CWA = (spu.CWA + 1) & 0x1FF;
        const StereoSample rev = reverb.step(clamp16(revL), clamp16(revR));

        const std::int16_t left = outputLevel(dryL, rev.left, spu.ReverbVol[0], spu.GlobalSweep[0]);
        const std::int16_t right = outputLevel(dryR, rev.right, spu.ReverbVol[1], spu.GlobalSweep[1]);
        if (spu.MixCount < kMixFrames) {
            spu.MixBuffer[spu.MixCount][0] = left;
            spu.MixBuffer[spu.MixCount][1] = right;
            ++spu.MixCount;
        }
        spu.GlobalSweep[0].clock(masters[0]);
        spu.GlobalSweep[1].clock(masters[1]);
    }
}

void mixBlock(Spu& spu, MixBlock& block, std::uint32_t count) {
    prepare(spu, block, count);
    // The voices' interrupt hits are counted by sample for the status register; the line
    // itself is raised by every hit as it happens.
    const bool asserted = spu.IRQAsserted;
    spu.IRQAsserted = false;
    mixVoices(spu, block);
    spu.IRQAsserted = asserted;
    spu.VoiceOn = 0;
    spu.VoiceOff = 0;
    finishSamples(spu, block);
    if (block.firstIrqHit < count) spu.IRQAsserted = true;
}

}  // namespace

std::int32_t update(std::int32_t clocks) {
    Spu& spu = *spu_cur;
    const std::int64_t divider = static_cast<std::int64_t>(spu.clock_divider) - clocks;
    if (divider > 0) {
        spu.clock_divider = static_cast<std::int32_t>(divider);
        return spu.clock_divider;
    }
    std::int64_t pending = -divider / kCyclesPerSample + 1;
    spu.clock_divider = static_cast<std::int32_t>(divider + pending * kCyclesPerSample);
    MixBlock block;
    while (pending > 0) {
        const auto wanted = static_cast<std::uint32_t>(std::min<std::int64_t>(pending, kBlockFrames));
        const std::uint32_t count = independentFrames(spu, wanted);
        mixBlock(spu, block, count);
        pending -= count;
    }
    return spu.clock_divider;
}

}  // namespace psx::spu
