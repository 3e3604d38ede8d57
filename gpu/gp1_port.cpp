/*
 * Decodes GP1 control words, which act at once and never enter the FIFO. The top byte picks the
 * command and the low 24 bits are its parameter. The two reset commands also drop queued GP0 words
 * and end the phase InCmd holds, and the information query packs draw-state fields back into the
 * layout of their GP0 words.
 */
#include "gpu/command_fifo.hpp"
#include "gpu/command_runner.hpp"
#include "gpu/gpu_ports.hpp"

namespace psx::gpu {

namespace {

constexpr std::uint32_t kGpuVersion = 2;

void resetGpu(GpuState& s) {
    s.IRQPending = 0;
    invalidateClutCache(s);
    invalidateTextureCache(s);
    s.DMAControl = 0;
    forgiveDrawDebt(s);
    fifoClear(s.BlitterFIFO);
    s.DataReadBufferEx = 0;
    s.InCmd = kPhaseNone;
    s.DisplayOff = 1;
    s.DisplayFB_XStart = s.DisplayFB_YStart = 0;
    s.DisplayMode = 0;
    s.HorizStart = 0x200;
    s.HorizEnd = 0xC00;
    s.VertStart = 0x10;
    s.VertEnd = 0x100;
    s.dtd = s.dfe = 0;
    s.tww = s.twh = s.twx = s.twy = 0;
    s.TexPageX = s.TexPageY = s.SpriteFlip = s.abr = s.TexMode = 0;
    // An AND with all ones and an OR with zero change no bits, which fits the zero window and page
    // set above.
    s.TexWindowAndX = s.TexWindowAndY = -1;
    s.TexWindowOrX = s.TexWindowOrY = 0;
    s.ClipX0 = s.ClipY0 = s.ClipX1 = s.ClipY1 = 0;
    s.OffsX = s.OffsY = 0;
    s.MaskSetOR = s.MaskEvalAND = 0;
    s.TexDisable = s.TexDisableAllowChange = 0;
}

void resetCommandBuffer(GpuState& s) {
    forgiveDrawDebt(s);
    // The queue and the phase must be cleared together. If InCmd stayed set, the next GP0 word
    // would be taken as upload data or as part of a polyline instead of starting a command.
    fifoClear(s.BlitterFIFO);
    s.InCmd = kPhaseNone;
}

// GP1 0x10: the answer goes to both read latches; "kept" bits come from the previous one.
void reportInformation(GpuState& s, std::uint32_t selector) {
    const std::uint32_t previous = s.DataReadBufferEx;
    std::uint32_t result = 0;
    switch (selector & 0xF) {
        case 2:
            // Four 5-bit fields fill bits 0-19; the upper 12 bits are kept.
            result = s.tww | s.twh << 5 | s.twx << 10 | s.twy << 15 | (previous & 0xFFF00000);
            break;
        case 3:
            result = static_cast<std::uint32_t>(s.ClipX0 | s.ClipY0 << 10) | (previous & 0xFFF00000);
            break;
        case 4:
            result = static_cast<std::uint32_t>(s.ClipX1 | s.ClipY1 << 10) | (previous & 0xFFF00000);
            break;
        case 5:
            // The masks cut the sign extension off again: offsets of -1 and -1 give 0x3FFFFF in
            // the low 22 bits.
            result = (static_cast<std::uint32_t>(s.OffsX) & 0x7FF) |
                     ((static_cast<std::uint32_t>(s.OffsY) << 11) & 0x3FF800) | (previous & 0xFFC00000);
            break;
        case 7:
            result = kGpuVersion;
            break;
        case 8:
            result = 0;
            break;
        default:
            // Other selectors leave both latches as they were.
            return;
    }
    s.DataReadBuffer = s.DataReadBufferEx = result;
}

}  // namespace

void writeGp1(GpuState& s, std::uint32_t value) {
    // 0x10FFFFFF is the last word with code 0x10, so codes from 0x11 up are ignored here.
    if (value > 0x10FFFFFF) return;
    const std::uint32_t parameter = value & 0xFFFFFF;
    switch (value >> 24) {
        case 0x00: resetGpu(s); break;
        case 0x01: resetCommandBuffer(s); break;
        case 0x02: s.IRQPending = 0; break;
        case 0x03: s.DisplayOff = parameter & 1; break;
        case 0x04: s.DMAControl = parameter & 3; break;
        case 0x05:
            // The mask drops bit 0, so the start column is even: 0x3FF is stored as 0x3FE.
            s.DisplayFB_XStart = parameter & 0x3FE;
            s.DisplayFB_YStart = (parameter >> 10) & 0x1FF;
            break;
        case 0x06:
            s.HorizStart = parameter & 0xFFF;
            s.HorizEnd = (parameter >> 12) & 0xFFF;
            break;
        case 0x07:
            s.VertStart = parameter & 0x3FF;
            s.VertEnd = (parameter >> 10) & 0x3FF;
            break;
        case 0x08: s.DisplayMode = parameter & 0xFF; break;
        case 0x09: s.TexDisableAllowChange = parameter & 1; break;
        case 0x10: reportInformation(s, parameter); break;
        default: break;  // 0x0A-0x0F change nothing
    }
}

}  // namespace psx::gpu
