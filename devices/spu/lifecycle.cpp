#include <cstddef>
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

void afterStateLoad() {
    Spu& spu = *spu_cur;
    for (Voice& v : spu.Voices) {
        v.DecodeReadPos &= 0x1F;
        v.DecodeWritePos &= 0x1F;
        v.StartAddr &= kRamMask;
        v.CurAddr &= kRamMask;
        v.LoopAddr &= kRamMask;
    }
    if (spu.clock_divider < 1 || spu.clock_divider > kCyclesPerSample) spu.clock_divider = kCyclesPerSample;
    spu.RWAddr &= kRamMask;
    spu.CWA &= 0x1FF;
    spu.ReverbWA &= kRamMask;
    spu.ReverbCur &= kRamMask;
    spu.RvbResPos &= 0x3F;
    setIrqLevel(spu.IRQAsserted ? 1 : 0);
}

void checkIrqAddress(std::uint32_t address) {
    Spu& spu = *spu_cur;
    if (!(spu.SPUControl & kCtrlIrqEnable) || spu.IRQAddr != address) return;
    spu.IRQAsserted = true;
    setIrqLevel(1);
}

}  // namespace psx::spu
