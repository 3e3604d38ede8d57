#include <algorithm>
#include <cstddef>
#include <iterator>
#include <cstring>

#include "devices/spu/spu.hpp"
#include "devices/spu/hooks.hpp"

namespace psx::spu {

namespace {
Spu defaultRecord{};
}  // namespace

Spu* spu_cur = &defaultRecord;

Spu* allocState() { return new Spu{}; }

void freeState(Spu* record) {
    if (record == spu_cur) spu_cur = &defaultRecord;
    delete record;
}

void select(Spu* record) { spu_cur = record ? record : &defaultRecord; }

void power() {
    // Everything but the pending output frames starts from zero.
    Spu& spu = *spu_cur;
    std::memset(static_cast<void*>(&spu), 0, offsetof(Spu, MixCount));
    std::memset(spu.SPURAM, 0, sizeof spu.SPURAM);
    spu.clock_divider = kCyclesPerSample;
}

void clear() { std::memset(static_cast<void*>(spu_cur), 0, sizeof(Spu)); }

void boundLoadedState(Spu& spu) {
    for (Voice& v : spu.Voices) {
        v.DecodeReadPos &= 0x1F;
        v.DecodeWritePos &= 0x1F;
        v.StartAddr &= kRamMask;
        v.CurAddr &= kRamMask;
        v.LoopAddr &= kRamMask;
        // A phase past one sample, or more samples waiting than the ring holds, would run the
        // count of waiting samples below zero and stop the decoder for hours; a longer play
        // delay than a key-on sets holds the voice as long.
        v.CurPhase &= 0xFFF;
        v.DecodeAvail = std::min<std::uint32_t>(v.DecodeAvail, std::size(v.DecodeBuffer));
        v.DecodePlayDelay = std::min(v.DecodePlayDelay, kKeyOnPlayDelay);
        // The rates to the bits the ADSR registers give them: larger ones shift by more than a
        // word in the rate step.
        v.ADSR.AttackRate &= 0x7F;
        v.ADSR.DecayRate &= 0x3C;
        v.ADSR.SustainRate &= 0x7F;
        v.ADSR.ReleaseRate &= 0x7C;
    }
    if (spu.clock_divider < 1 || spu.clock_divider > kCyclesPerSample) spu.clock_divider = kCyclesPerSample;
    spu.IRQAddr &= kRamMask;
    spu.RWAddr &= kRamMask;
    spu.CWA &= 0x1FF;
    spu.ReverbWA &= kRamMask;
    spu.ReverbCur &= kRamMask;
    spu.RvbResPos &= 0x3F;
    // Volumes are signed 16-bit register values; wider ones overflow the mixing products.
    for (std::int32_t* volume : {spu.ReverbVol, spu.CDVol, spu.ExternVol})
        for (int c = 0; c < 2; ++c) volume[c] = static_cast<std::int16_t>(volume[c]);
}

void raiseIrq() {
    spu_cur->IRQAsserted = true;
    setIrqLevel(1);
}

}  // namespace psx::spu
