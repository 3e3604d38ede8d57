/*
 * Decodes the SPU's register window for the record at spu_cur. A write updates the live state the
 * mixer and the reverb work from and, below 0x200, also a raw copy in Regs; a read takes live
 * state where the console changes it by itself and the raw copy for the rest. Reads are not free
 * of effects: the data port moves the transfer address on and tests it against the interrupt
 * address.
 */
#include <cstdio>
#include <cstdlib>

#include "devices/spu/spu.hpp"
#include "devices/spu/hooks.hpp"

namespace psx::spu {

namespace {

// Key and mode masks: voices 0..15 in the low register, 16..23 in the low byte of the high one.
void writeVoiceMask(std::uint32_t& mask, bool high, std::uint16_t value) {
    if (high) {
        mask = (mask & 0xFFFF) | (static_cast<std::uint32_t>(value & 0xFF) << 16);
    } else {
        mask = (mask & 0xFFFF0000u) | value;
    }
}

void writeHalf(std::uint32_t& word, bool high, std::uint16_t value) {
    word = high ? (word & 0xFFFF) | (static_cast<std::uint32_t>(value) << 16) : (word & 0xFFFF0000u) | value;
}

// The caller passes addresses below 0x180 alone, which keeps the voice index under 24.
void writeVoiceRegister(Spu& spu, std::uint32_t address, std::uint16_t value) {
    Voice& v = spu.Voices[address >> 4];
    switch (address & 0xF) {
    case 0x0: v.Sweep[0].Control = value; break;
    case 0x2: v.Sweep[1].Control = value; break;
    case 0x4: v.Pitch = value; break;
    // Address registers count in units of four halfwords, sound RAM in halfwords: 0x200 becomes
    // 0x800, just past the capture buffers.
    case 0x6: v.StartAddr = static_cast<std::uint32_t>(value) << 2; break;
    case 0x8:
    case 0xA:
        writeHalf(v.ADSRControl, address & 2, value);
        // The envelope's derived settings depend on both halves, so either write works them out
        // again.
        deriveAdsr(v);
        break;
    case 0xC: v.ADSR.EnvLevel = value; break;
    case 0xE:
        v.LoopAddr = static_cast<std::uint32_t>(value) << 2;
        // Stays set until a key-on or a sample spent in the play delay clears it.
        v.IgnoreSampLA = true;
        break;
    default: break;
    }
}

void traceCdVolume(std::uint16_t value) {
    if (std::getenv("TANDREL_CDVOL_DBG")) std::fprintf(stderr, "[cdvol] L=%d\n", static_cast<std::int16_t>(value));
}

void writeGlobalRegister(Spu& spu, std::uint32_t reg, std::uint16_t value) {
    // Paired registers sit two bytes apart: 0x18 gives the low half or left side, 0x1A the high
    // half or right.
    const bool high = reg & 2;
    const auto signedValue = static_cast<std::int32_t>(static_cast<std::int16_t>(value));
    switch (reg) {
    case 0x00:
    case 0x02: spu.GlobalSweep[high].Control = value; break;
    case 0x04:
    case 0x06: spu.ReverbVol[high] = signedValue; break;
    case 0x08:
    case 0x0A: writeVoiceMask(spu.VoiceOn, high, value); break;
    case 0x0C:
    case 0x0E: writeVoiceMask(spu.VoiceOff, high, value); break;
    case 0x10:
    case 0x12: writeVoiceMask(spu.FM_Mode, high, value); break;
    case 0x14:
    case 0x16: writeVoiceMask(spu.Noise_Mode, high, value); break;
    case 0x18:
    case 0x1A: writeVoiceMask(spu.Reverb_Mode, high, value); break;
    case 0x1C:
    case 0x1E: writeHalf(spu.BlockEnd, high, value); break;
    case 0x22:
        spu.ReverbWA = static_cast<std::uint32_t>(value) << 2;
        // The cursor restarts with the work area: one left below the new start would make
        // reverbWriteFloor return 0 while reverb writes are on, and cut mixing to single samples.
        spu.ReverbCur = spu.ReverbWA;
        break;
    case 0x24:
        spu.IRQAddr = static_cast<std::uint32_t>(value) << 2;
        // The transfer address may already stand on the new interrupt address, so it is tested now
        // and not at the next transfer.
        checkIrqAddress(spu.RWAddr);
        break;
    case 0x26:
        spu.RWAddr = static_cast<std::uint32_t>(value) << 2;
        checkIrqAddress(spu.RWAddr);
        break;
    case 0x28:
        // Both the address used and the one moved on to are tested; the mask wraps the last
        // halfword to 0.
        checkIrqAddress(spu.RWAddr);
        spu.SPURAM[spu.RWAddr] = value;
        spu.RWAddr = (spu.RWAddr + 1) & kRamMask;
        checkIrqAddress(spu.RWAddr);
        break;
    case 0x2A:
        spu.SPUControl = value;
        // Clearing the enable bit is also how a pending interrupt is acknowledged.
        if (!(value & kCtrlIrqEnable)) {
            spu.IRQAsserted = false;
            setIrqLevel(0);
        }
        checkIrqAddress(spu.RWAddr);
        break;
    case 0x30:
        spu.CDVol[0] = signedValue;
        traceCdVolume(value);
        break;
    case 0x32: spu.CDVol[1] = signedValue; break;
    case 0x34:
    case 0x36: spu.ExternVol[high] = signedValue; break;
    case 0x38:
    case 0x3A: spu.GlobalSweep[high].Current = value; break;
    default: break;
    }
}

std::uint16_t readGlobalRegister(Spu& spu, std::uint32_t address) {
    switch (address & 0x7F) {
    case 0x1C: return static_cast<std::uint16_t>(spu.BlockEnd);
    case 0x1E: return static_cast<std::uint16_t>(spu.BlockEnd >> 16);
    case 0x28: {
        checkIrqAddress(spu.RWAddr);
        const std::uint16_t value = spu.SPURAM[spu.RWAddr];
        spu.RWAddr = (spu.RWAddr + 1) & kRamMask;
        checkIrqAddress(spu.RWAddr);
        return value;
    }
    case 0x2A: return spu.SPUControl;
    case 0x38: return spu.GlobalSweep[0].Current;
    case 0x3A: return spu.GlobalSweep[1].Current;
    case 0x3C: return 0;
    // Address 0x1C0 gives entry 0xE0, the first the reverb reads. Key and mode masks come back as
    // written, with the bits above voice 23 that the live masks drop.
    default: return spu.Regs[(address & 0x1FE) >> 1];
    }
}

}  // namespace

void writeRegister(std::uint32_t address, std::uint16_t value) {
    Spu& spu = *spu_cur;
    address &= 0x3FF;
    // A transfer address restored from elsewhere may be out of range; keep every access inside.
    spu.RWAddr &= kRamMask;
    if (address >= 0x280) return;
    if (address >= 0x260) {
        spu.AuxRegs[(address & 0x1F) >> 1] = value;
    } else if (address >= 0x200) {
        // Current volumes take four bytes a voice: 0x206 is voice 1, right. They are not copied to
        // Regs.
        spu.Voices[(address - 0x200) >> 2].Sweep[(address >> 1) & 1].Current = value;
    } else {
        if (address < 0x180) {
            writeVoiceRegister(spu, address, value);
        } else {
            writeGlobalRegister(spu, address & 0x7F, value);
        }
        // The reverb registers from 0x1C0 up have no case of their own, so this copy is their only
        // store.
        spu.Regs[address >> 1] = value;
    }
}

std::uint16_t readRegister(std::uint32_t address) {
    Spu& spu = *spu_cur;
    address &= 0x3FF;
    spu.RWAddr &= kRamMask;
    if (address >= 0x280) return 0xFFFF;
    if (address >= 0x260) return spu.AuxRegs[(address & 0x1F) >> 1];
    if (address >= 0x200) return spu.Voices[(address - 0x200) >> 2].Sweep[(address >> 1) & 1].Current;
    if (address < 0x180) {
        const Voice& v = spu.Voices[address >> 4];
        switch (address & 0xF) {
        // The envelope moves this level and the mixer runs on it, so the raw copy would be stale.
        case 0xC: return v.ADSR.EnvLevel;
        case 0xE: return static_cast<std::uint16_t>(v.LoopAddr >> 2);
        default: return spu.Regs[address >> 1];
        }
    }
    return readGlobalRegister(spu, address);
}

}  // namespace psx::spu
