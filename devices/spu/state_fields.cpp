/*
 * Lists the saved part of an SPU record as entries of address, byte size, kind and text key.
 * stateFields walks the voices and then the record's own members, and FieldList picks size and
 * kind from each member's type, so the list follows a change of width by itself. Nothing is copied
 * here: the entries point into the record passed in, which must outlive their use. The caller in
 * state_action.cpp turns them into offsets once and reuses those for every save and load, in this
 * order.
 */
#include "devices/spu/state_fields.hpp"

#include <format>
#include <type_traits>

namespace psx::spu {

namespace {

// Holds only a reference to the caller's vector, which must outlive it.
class FieldList {
public:
    explicit FieldList(std::vector<StateFieldEntry>& out) : out_(out) {}

    template <typename T>
    void scalar(T& field, std::string key) {
        static_assert(std::is_trivially_copyable_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4));
        // A bool and a uint8_t both have size 1, so the kind is told by type, not by size.
        const StateFieldKind kind = std::is_same_v<T, bool> ? StateFieldKind::Bool : StateFieldKind::Integer;
        out_.push_back({&field, sizeof(T), kind, std::move(key)});
    }
    template <typename T, std::size_t N>
    void array(T (&field)[N], std::string key) {
        static_assert(sizeof(T) == 2 || sizeof(T) == 4);
        // Inside the template `field` is still an array, so sizeof gives all its bytes: 64 for the
        // 32 halfwords of DecodeBuffer.
        out_.push_back({field, sizeof field, sizeof(T) == 2 ? StateFieldKind::Array16 : StateFieldKind::Array32,
                        std::move(key)});
    }
    void sweep(Sweep& s, const std::string& prefix) {
        scalar(s.Control, prefix + ".Control");
        scalar(s.Current, prefix + ".Current");
        scalar(s.Divider, prefix + ".Divider");
    }

private:
    std::vector<StateFieldEntry>& out_;
};

// Adds 36 entries per voice. Keys are spelled out apart from the members, so renaming a member
// leaves its key unchanged.
void addVoice(FieldList& list, Voice& v, std::uint32_t i) {
    const std::string p = std::format("Voices[{}].", i);
    list.array(v.DecodeBuffer, std::format("&Voices[{}].DecodeBuffer[0]", i));
    list.scalar(v.DecodeM2, p + "DecodeM2");
    list.scalar(v.DecodeM1, p + "DecodeM1");
    list.scalar(v.DecodePlayDelay, p + "DecodePlayDelay");
    list.scalar(v.DecodeWritePos, p + "DecodeWritePos");
    list.scalar(v.DecodeReadPos, p + "DecodeReadPos");
    list.scalar(v.DecodeAvail, p + "DecodeAvail");
    list.scalar(v.DecodeShift, p + "DecodeShift");
    list.scalar(v.DecodeWeight, p + "DecodeWeight");
    list.scalar(v.DecodeFlags, p + "DecodeFlags");
    list.scalar(v.IgnoreSampLA, p + "IgnoreSampLA");
    // The prefix carries its own parentheses, giving keys such as
    // "((spu_cur->Voices)[0].Sweep[1]).Control".
    for (std::uint32_t c = 0; c < 2; ++c)
        list.sweep(v.Sweep[c], std::format("((spu_cur->Voices)[{}].Sweep[{}])", i, c));
    list.scalar(v.Pitch, p + "Pitch");
    list.scalar(v.CurPhase, p + "CurPhase");
    list.scalar(v.StartAddr, p + "StartAddr");
    list.scalar(v.CurAddr, p + "CurAddr");
    list.scalar(v.ADSRControl, p + "ADSRControl");
    list.scalar(v.LoopAddr, p + "LoopAddr");
    list.scalar(v.PreLRSample, p + "PreLRSample");
    Adsr& a = v.ADSR;
    list.scalar(a.EnvLevel, p + "ADSR.EnvLevel");
    list.scalar(a.Divider, p + "ADSR.Divider");
    list.scalar(a.Phase, p + "ADSR.Phase");
    list.scalar(a.AttackExp, p + "ADSR.AttackExp");
    list.scalar(a.SustainExp, p + "ADSR.SustainExp");
    list.scalar(a.SustainDec, p + "ADSR.SustainDec");
    list.scalar(a.ReleaseExp, p + "ADSR.ReleaseExp");
    list.scalar(a.AttackRate, p + "ADSR.AttackRate");
    list.scalar(a.DecayRate, p + "ADSR.DecayRate");
    list.scalar(a.SustainRate, p + "ADSR.SustainRate");
    list.scalar(a.ReleaseRate, p + "ADSR.ReleaseRate");
    list.scalar(a.SustainLevel, p + "ADSR.SustainLevel");
}

}  // namespace

// MixCount and MixBuffer are not listed, so mixed frames waiting to be taken are neither saved nor
// loaded.
std::vector<StateFieldEntry> stateFields(Spu& spu) {
    std::vector<StateFieldEntry> out;
    // 24 voices of 36 entries make 864, and the 32 below bring it to 896.
    out.reserve(896);
    FieldList list(out);
    for (std::uint32_t i = 0; i < kVoiceCount; ++i) addVoice(list, spu.Voices[i], i);
    list.scalar(spu.NoiseDivider, "NoiseDivider");
    list.scalar(spu.NoiseCounter, "NoiseCounter");
    list.scalar(spu.LFSR, "LFSR");
    list.scalar(spu.FM_Mode, "FM_Mode");
    list.scalar(spu.Noise_Mode, "Noise_Mode");
    list.scalar(spu.Reverb_Mode, "Reverb_Mode");
    list.scalar(spu.ReverbWA, "ReverbWA");
    for (std::uint32_t c = 0; c < 2; ++c)
        list.sweep(spu.GlobalSweep[c], std::format("((spu_cur->GlobalSweep)[{}])", c));
    list.array(spu.ReverbVol, "ReverbVol");
    list.array(spu.CDVol, "CDVol");
    list.array(spu.ExternVol, "ExternVol");
    list.scalar(spu.IRQAddr, "IRQAddr");
    list.scalar(spu.RWAddr, "RWAddr");
    list.scalar(spu.SPUControl, "SPUControl");
    list.scalar(spu.VoiceOn, "VoiceOn");
    list.scalar(spu.VoiceOff, "VoiceOff");
    list.scalar(spu.BlockEnd, "BlockEnd");
    list.scalar(spu.CWA, "CWA");
    list.array(spu.Regs, "regs.Regs");
    list.array(spu.AuxRegs, "AuxRegs");
    // Pushed directly because array() would take T as a whole row of 256 bytes and fail its
    // assertion; both rows go as one run of 512 bytes.
    out.push_back({spu.RDSB, sizeof spu.RDSB, StateFieldKind::Array16, "&RDSB[0][0]"});
    list.scalar(spu.RvbResPos, "RvbResPos");
    out.push_back({spu.RUSB, sizeof spu.RUSB, StateFieldKind::Array16, "&RUSB[0][0]"});
    list.scalar(spu.ReverbCur, "ReverbCur");
    list.scalar(spu.IRQAsserted, "IRQAsserted");
    list.scalar(spu.clock_divider, "clock_divider");
    // The largest entry: 0x40000 halfwords, 524,288 bytes.
    list.array(spu.SPURAM, "SPURAM");
    return out;
}

}  // namespace psx::spu
