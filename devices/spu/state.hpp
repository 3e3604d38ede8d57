#pragma once
// The SPU's state record: 24 ADPCM voices over 512 KiB of sound RAM, noise, reverb, CD input
// and the mixed output frames. One record per machine; the routines work on `spu_cur`.

#include <cstdint>
#include <type_traits>

namespace psx::spu {

inline constexpr std::uint32_t kVoiceCount = 24;
inline constexpr std::uint32_t kRamHalfwords = 0x40000;
inline constexpr std::uint32_t kRamMask = kRamHalfwords - 1;
inline constexpr std::int32_t kCyclesPerSample = 768;  // 33,868,800 / 44,100
inline constexpr std::uint32_t kMixFrames = 4096;
inline constexpr std::uint32_t kKeyOnPlayDelay = 4;  // samples a key-on waits before playing

// SPUControl bits.
inline constexpr std::uint16_t kCtrlEnable = 0x8000;
inline constexpr std::uint16_t kCtrlUnmute = 0x4000;
inline constexpr std::uint16_t kCtrlReverbWrite = 0x0080;
inline constexpr std::uint16_t kCtrlIrqEnable = 0x0040;
inline constexpr std::uint16_t kCtrlCdReverb = 0x0004;
inline constexpr std::uint16_t kCtrlCdEnable = 0x0001;

struct RateStepMemo;

struct Sweep {
    std::uint16_t Control;
    std::uint16_t Current;  // multiplied as signed 16-bit
    std::uint32_t Divider;

    // Defined in envelope.hpp, beside the envelope step they share; the memo carries the step
    // worked out for the current level from one sample to the next.
    inline void clock();
    inline void clock(RateStepMemo& memo);
};

enum EnvPhase : std::int32_t { kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3 };

struct Adsr {
    std::uint16_t EnvLevel;
    std::uint32_t Divider;
    std::int32_t Phase;
    bool AttackExp, SustainExp, SustainDec, ReleaseExp;
    std::uint32_t AttackRate, DecayRate, SustainRate, ReleaseRate;
    std::int32_t SustainLevel;
};

struct Voice {
    std::int16_t DecodeBuffer[32];
    std::int16_t DecodeM2, DecodeM1;
    std::uint32_t DecodePlayDelay;
    std::uint32_t DecodeWritePos;
    std::uint32_t DecodeReadPos;
    std::uint32_t DecodeAvail;
    std::uint8_t DecodeShift, DecodeWeight, DecodeFlags;
    bool IgnoreSampLA;
    spu::Sweep Sweep[2];  // qualified: the member shares the type's name
    std::uint16_t Pitch;
    std::uint32_t CurPhase;
    std::uint32_t StartAddr;
    std::uint32_t CurAddr;
    std::uint32_t ADSRControl;
    std::uint32_t LoopAddr;
    std::int32_t PreLRSample;
    Adsr ADSR;
};

struct Spu {
    Voice Voices[kVoiceCount];
    std::uint32_t NoiseDivider;
    std::uint32_t NoiseCounter;
    std::uint16_t LFSR;
    std::uint32_t FM_Mode, Noise_Mode, Reverb_Mode;
    std::uint32_t ReverbWA;
    Sweep GlobalSweep[2];
    std::int32_t ReverbVol[2];
    std::int32_t CDVol[2];
    std::int32_t ExternVol[2];
    std::uint32_t IRQAddr;
    std::uint32_t RWAddr;
    std::uint16_t SPUControl;
    std::uint32_t VoiceOn, VoiceOff, BlockEnd;
    std::uint32_t CWA;
    std::uint16_t Regs[256];
    std::uint16_t AuxRegs[16];
    std::int16_t RDSB[2][128];
    std::int16_t RUSB[2][64];
    std::uint32_t RvbResPos;
    std::uint32_t ReverbCur;
    bool IRQAsserted;
    std::int32_t clock_divider;
    std::uint32_t MixCount;
    std::int16_t MixBuffer[kMixFrames][2];
    std::uint16_t SPURAM[kRamHalfwords];
};

static_assert(std::is_trivially_copyable_v<Spu> && std::is_standard_layout_v<Spu>,
              "the SPU record is reset byte-wise");

// The record every routine works on; never null (a static default stands in).
extern Spu* spu_cur;

// The rates and flags of the envelope, derived from the two ADSR registers.
void deriveAdsr(Voice& voice);

// Raises the SPU interrupt.
void raiseIrq();

// Raises the SPU interrupt when it is enabled and the interrupt address is `address`. Inline:
// every voice fetch and reverb access asks, and the answer is nearly always no.
inline void checkIrqAddress(std::uint32_t address) {
    if ((spu_cur->SPUControl & kCtrlIrqEnable) && spu_cur->IRQAddr == address) raiseIrq();
}

inline std::int16_t clamp16(std::int32_t v) {
    return static_cast<std::int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

}  // namespace psx::spu
