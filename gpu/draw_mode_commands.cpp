/*
 * Decodes draw-state words into the fields that the dispatcher and the drawing handlers work from.
 * The page and window commands both finish with updateTextureWindowTerms, so the derived terms
 * follow either change; the remaining commands only store fields.
 */
#include "gpu/draw_mode_commands.hpp"

namespace psx::gpu {

void setTexturePage(GpuState& s, std::uint32_t t) {
    s.abr = (t >> 5) & 3;
    const std::uint32_t depth = (t >> 7) & 3;
    // Pages step 64 halfwords across and 256 lines down: t = 0x1F gives x = 960, y = 256.
    const std::uint32_t pageX = (t & 15) << 6;
    const std::uint32_t pageY = (t & 0x10) << 4;

    // 8-bit and 15-bit texels share a cache layout; 4-bit texels do not.
    const bool depthClassChanged = (depth == 0) != (s.TexMode == 0);
    // Compares with the old page and depth, so the new ones may be stored only after this. A
    // change from 8-bit to 15-bit on the same page keeps the cache.
    bool invalidate = depthClassChanged || pageX != s.TexPageX || pageY != s.TexPageY;
    if (s.TexDisableAllowChange == 1) {
        const std::uint8_t disable = (t >> 11) & 1;
        invalidate = invalidate || disable != s.TexDisable;
        s.TexDisable = disable;
    }
    if (invalidate) invalidateTextureCache(s);

    s.TexPageX = pageX;
    s.TexPageY = pageY;
    s.TexMode = depth;
    updateTextureWindowTerms(s);
}

void setDrawMode(GpuState& s, const std::uint32_t* words) {
    const std::uint32_t w = words[0];
    setTexturePage(s, w);
    s.SpriteFlip = w & 0x3000;
    s.dtd = (w >> 9) & 1;
    s.dfe = (w >> 10) & 1;
}

void setTextureWindow(GpuState& s, const std::uint32_t* words) {
    const std::uint32_t w = words[0];
    s.tww = w & 0x1F;
    s.twh = (w >> 5) & 0x1F;
    s.twx = (w >> 10) & 0x1F;
    s.twy = (w >> 15) & 0x1F;
    updateTextureWindowTerms(s);
}

void setDrawAreaTopLeft(GpuState& s, const std::uint32_t* words) {
    s.ClipX0 = static_cast<std::int32_t>(words[0] & 0x3FF);
    s.ClipY0 = static_cast<std::int32_t>((words[0] >> 10) & 0x3FF);
}

void setDrawAreaBottomRight(GpuState& s, const std::uint32_t* words) {
    s.ClipX1 = static_cast<std::int32_t>(words[0] & 0x3FF);
    s.ClipY1 = static_cast<std::int32_t>((words[0] >> 10) & 0x3FF);
}

void setDrawOffset(GpuState& s, const std::uint32_t* words) {
    // X lies in bits 0-10 and Y in bits 11-21.
    s.OffsX = signExtend11(words[0]);
    s.OffsY = signExtend11(words[0] >> 11);
}

void setMaskBits(GpuState& s, const std::uint32_t* words) {
    // Both flags are kept at bit 15 of a halfword: a word ending in 3 stores 0x8000 in each.
    s.MaskSetOR = (words[0] & 1) << 15;
    s.MaskEvalAND = ((words[0] >> 1) & 1) << 15;
}

}  // namespace psx::gpu
