#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/spu/spu.hpp"
#include "devices/spu/envelope.hpp"
#include "devices/spu/hooks.hpp"
#include "devices/spu/lanes.hpp"
#include "devices/spu/mix_block.hpp"
#include "devices/spu/noise.hpp"
#include "devices/spu/reverb.hpp"

namespace psx::spu {

namespace {

// TANDREL_XAMIX_DBG: reports every change of the left CD volume while CD audio is heard, over
// the CD frames of a block.
void traceCdMix(const Spu& spu, const std::int32_t* left, const std::int32_t* right, std::uint32_t count) {
    static const bool enabled = std::getenv("TANDREL_XAMIX_DBG") != nullptr;
    static bool printed = false;
    static std::int32_t lastVolume = 0;
    if (!enabled) return;
    for (std::uint32_t s = 0; s < count; ++s) {
        if (left[s] == 0 && right[s] == 0) continue;
        const std::int32_t volume = static_cast<std::int16_t>(spu.CDVol[0]);
        if (printed && volume == lastVolume) continue;
        std::fprintf(stderr, "[xamix] CDVolL=%d (on=%d) raw0=%d\n", volume, spu.SPUControl & kCtrlCdEnable, left[s]);
        printed = true;
        lastVolume = volume;
    }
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

// The output of four samples from their dry sums, reverb outputs and reverb and master volumes:
// the reverb scaled and added, clamped, scaled by the master volume, clamped, and lowered to
// three quarters. The volumes are 16-bit values in the low halves of the lanes.
lanes::Lanes outputLevels(lanes::Lanes dry, lanes::Lanes reverb, lanes::Lanes reverbVolume, lanes::Lanes master) {
    using lanes::Lanes;
    const Lanes zero = _mm_setzero_si128();
    const Lanes mixed = _mm_add_epi32(dry, _mm_srai_epi32(_mm_madd_epi16(reverb, reverbVolume), 15));
    const Lanes clamped = _mm_packs_epi32(mixed, mixed);
    const Lanes scaled = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(clamped, zero), master), 15);
    const Lanes level = _mm_packs_epi32(scaled, scaled);
    const Lanes wide = _mm_srai_epi32(_mm_unpacklo_epi16(level, level), 16);
    return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(wide, _mm_slli_epi32(wide, 1)), _mm_set1_epi32(2)), 2);
}

// The rest of every sample once every voice has played the block: status, captures, CD input,
// reverb, output and the master volumes. The registers stay as they are through the block, so
// what they say is read once; only the captures and the reverb, which meet the interrupt
// address and sound RAM, go sample by sample, the sums before them and the output after them
// over the whole block. The sums become what the output and the reverb take.
void finishSamples(Spu& spu, MixBlock& block) {
    const std::uint32_t count = block.count;
    const std::uint16_t control = spu.SPUControl;
    const bool unmuted = control & kCtrlUnmute, cdHeard = control & kCtrlCdEnable;
    const bool cdReverb = cdHeard && (control & kCtrlCdReverb);
    std::int32_t* const dry[2] = {block.dryL, block.dryR};
    std::int32_t* const wet[2] = {block.wetL, block.wetR};
    const std::uint32_t lanesEnd = count + kLanePad;
    alignas(16) std::int32_t cd[2][kBlockFrames];
    pullXaFrames(cd[0], cd[1], count);
    traceCdMix(spu, cd[0], cd[1], count);
    for (std::uint32_t c = 0; c < 2; ++c) {
        for (std::uint32_t s = 0; s < lanesEnd; ++s) {
            dry[c][s] = unmuted ? dry[c][s] + wet[c][s] : 0;
            if (!unmuted) wet[c][s] = 0;
        }
        if (!cdHeard) continue;
        for (std::uint32_t s = 0; s < count; ++s) {
            const std::int32_t scaled = (cd[c][s] * spu.CDVol[c]) >> 15;
            dry[c][s] += scaled;
            if (cdReverb) wet[c][s] += scaled;
        }
    }

    const bool showsCaptureHalf = spu.Regs[0xD6] == 4;
    const auto showStatus = [&](std::uint32_t s) {
        const bool asserted = spu.IRQAsserted || block.firstIrqHit < s;
        std::uint16_t status = static_cast<std::uint16_t>((control & 0x3F) | (asserted ? 0x40 : 0));
        if (showsCaptureHalf && (spu.CWA & 0x100)) status |= 0x800;
        spu.Regs[0xD7] = status;
    };
    ReverbRun reverb(spu, wet[0], wet[1], count);
    if (!(control & kCtrlIrqEnable) && reverb.floor() >= captureAddress(4, 0)) {
        // Nothing watches the captures, and the reverb touches none of them: they go first.
        for (std::uint32_t s = 0; s < count; ++s) {
            if (s + 1 == count) showStatus(s);
            std::uint16_t* const ram = spu.SPURAM;
            if (block.defersCaptures)
                for (std::uint32_t k = 0; k < 2; ++k)
                    ram[captureAddress(2 + k, spu.CWA)] = static_cast<std::uint16_t>(block.captures[k][s].value);
            for (std::uint32_t c = 0; c < 2; ++c) ram[captureAddress(c, spu.CWA)] = static_cast<std::uint16_t>(cd[c][s]);
            spu.CWA = (spu.CWA + 1) & 0x1FF;
        }
        for (std::uint32_t s = 0; s < count; ++s) reverb.step();
    } else {
        const auto capture = [&](std::uint32_t buffer, std::int32_t value, bool checksIrq) {
            writeCapture(spu, captureAddress(buffer, spu.CWA), value, checksIrq);
        };
        for (std::uint32_t s = 0; s < count; ++s) {
            // The status as of the last sample is all that is seen of it.
            if (s + 1 == count) showStatus(s);
            if (block.defersCaptures)
                for (std::uint32_t k = 0; k < 2; ++k) capture(2 + k, block.captures[k][s].value, block.captures[k][s].checksIrq);
            capture(0, cd[0][s], true);
            capture(1, cd[1][s], true);
            spu.CWA = (spu.CWA + 1) & 0x1FF;
            reverb.step();
        }
    }
    // The lanes past the block's end go into no frame kept.
    alignas(16) std::int32_t rev[2][kBlockFrames + kLanePad];
    reverb.outputs(rev[0], rev[1]);

    alignas(16) std::int32_t master[2][kBlockFrames + kLanePad];
    for (std::uint32_t c = 0; c < 2; ++c) {
        sweepVolumesWritten(spu.GlobalSweep[c], master[c], 0, count);
        std::fill(rev[c] + count, rev[c] + lanesEnd, 0);
        std::fill(master[c] + count, master[c] + lanesEnd, 0);
    }
    alignas(16) std::int16_t frames[kBlockFrames + kLanePad][2];
    for (std::uint32_t s = 0; s < count; s += kLanes) {
        lanes::Lanes levels[2];
        for (std::uint32_t c = 0; c < 2; ++c) {
            const lanes::Lanes volume = _mm_set1_epi32(spu.ReverbVol[c] & 0xFFFF);
            levels[c] = outputLevels(lanes::load(&dry[c][s]), lanes::load(&rev[c][s]), volume, lanes::load(&master[c][s]));
        }
        const lanes::Lanes packed = _mm_packs_epi32(levels[0], levels[1]);
        lanes::store(frames[s], _mm_unpacklo_epi16(packed, _mm_unpackhi_epi64(packed, packed)));
    }
    const std::uint32_t kept = std::min(count, kMixFrames - spu.MixCount);
    // Copied as whole frames: the bounds of one frame's pair do not span the block.
    if (kept != 0) std::memcpy(spu.MixBuffer[spu.MixCount], frames, kept * sizeof frames[0]);
    spu.MixCount += kept;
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
