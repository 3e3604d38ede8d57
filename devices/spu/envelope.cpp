#include "devices/spu/envelope.hpp"

namespace psx::spu {

RateStep rateStep(std::uint32_t rate, bool exponential, bool decreasing, bool inverted, std::int16_t level,
                  std::uint32_t limit) {
    std::int32_t step = 7 - static_cast<std::int32_t>(rate & 3);
    if (inverted) step = ~step;
    std::uint32_t period = 32768;
    if (rate < 0x2C) step = static_cast<std::int32_t>(static_cast<std::uint32_t>(step) << ((0x2F - rate) >> 2));
    if (rate >= 0x30) period >>= (rate - 0x2C) >> 2;
    if (exponential) {
        if (decreasing) {
            step = (level * step) >> 15;
        } else if ((level & 0x7FFF) >= 0x6000) {
            if (rate < 0x28) {
                step >>= 2;
            } else if (rate >= 0x2C) {
                period >>= 2;
            } else {
                step >>= 1;
                period >>= 1;
            }
        }
    }
    if (period == 0 && rate < limit) period = 1;
    return {step, period};
}

namespace {

struct PhaseRule {
    std::uint32_t rate;
    bool exponential;
    bool decreasing;  // also inverted
    std::uint32_t limit;
    std::uint16_t overflow;
};

}  // namespace

void stepEnvelope(Adsr& adsr) {
    if (adsr.Phase == kAttack && adsr.EnvLevel == 0x7FFF) adsr.Phase = kDecay;
    PhaseRule rule;
    switch (adsr.Phase) {
    case kAttack: rule = {adsr.AttackRate, adsr.AttackExp, false, 0x7F, 0x7FFF}; break;
    case kDecay: rule = {adsr.DecayRate, true, true, 0x7C, 0}; break;
    case kSustain:
        rule = {adsr.SustainRate, adsr.SustainExp, adsr.SustainDec, 0x7F,
                static_cast<std::uint16_t>(adsr.SustainDec ? 0 : 0x7FFF)};
        break;
    case kRelease: rule = {adsr.ReleaseRate, adsr.ReleaseExp, true, 0x7C, 0}; break;
    default: return;
    }
    const std::uint16_t old = adsr.EnvLevel;
    const RateStep rs = rateStep(rule.rate, rule.exponential, rule.decreasing, rule.decreasing,
                                 static_cast<std::int16_t>(old), rule.limit);
    adsr.Divider += rs.period;
    if (!(adsr.Divider & 0x8000)) return;
    adsr.Divider = 0;
    std::uint16_t next = static_cast<std::uint16_t>(old + static_cast<std::uint32_t>(rs.step));
    if (adsr.Phase == kAttack) {
        if ((next & 0x8000) && !(old & 0x8000)) next = 0x7FFF;
    } else if (next & 0x8000) {
        next = rule.overflow;
    }
    adsr.EnvLevel = next;
    if (adsr.Phase == kDecay && next < static_cast<std::uint32_t>(adsr.SustainLevel)) adsr.Phase = kSustain;
}

void Sweep::clock() {
    if (!(Control & 0x8000)) {
        Current = static_cast<std::uint16_t>((Control & 0x7FFF) << 1);
        return;
    }
    const bool exp = Control & 0x4000, dec = Control & 0x2000, inv = Control & 0x1000;
    const std::uint32_t rate = Control & 0x7F;
    const bool invertedStep = (dec != inv) || (dec && exp);
    const std::uint16_t levelMask = (inv && !(dec && exp)) ? 0xFFFF : 0;
    const std::uint16_t testMask = inv ? 0xFFFF : 0;
    const RateStep rs =
        rateStep(rate, exp, dec, invertedStep, static_cast<std::int16_t>(Current ^ levelMask), 0x7F);
    if (dec && !(inv && exp)) {
        const bool signBit = Current & 0x8000;
        if (signBit == !inv || Current == 0) {
            Current = 0;
            return;
        }
    }
    Divider += rs.period;
    if (!(Divider & 0x8000)) return;
    Divider = 0;
    if (dec || static_cast<std::uint16_t>(Current ^ testMask) != 0x7FFF) {
        const std::uint16_t prev = Current;
        Current = static_cast<std::uint16_t>(Current + static_cast<std::uint32_t>(rs.step));
        if (!dec && ((Current ^ prev) & 0x8000) && ((Current ^ testMask) & 0x8000))
            Current = static_cast<std::uint16_t>(0x7FFF ^ testMask);
    }
}

void deriveAdsr(Voice& voice) {
    const std::uint32_t c = voice.ADSRControl;
    Adsr& a = voice.ADSR;
    a.AttackRate = (c >> 8) & 0x7F;
    a.AttackExp = c & 0x8000;
    a.DecayRate = ((c >> 4) & 0xF) * 4;
    a.SustainLevel = static_cast<std::int32_t>(((c & 0xF) + 1) * 2048);
    a.ReleaseRate = ((c >> 16) & 0x1F) * 4;
    a.ReleaseExp = c & (1u << 21);
    a.SustainRate = (c >> 22) & 0x7F;
    a.SustainDec = c & (1u << 30);
    a.SustainExp = c & (1u << 31);
}

}  // namespace psx::spu
