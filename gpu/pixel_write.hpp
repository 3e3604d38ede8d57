#pragma once
// The rules by which every drawer puts a pixel into VRAM: drawing-area clip, interlace line
// skip, address, mask test, reduction to 15-bit colour, semi-transparency and mask set.
// Drawers are template instances per blend and mask test, so the rules below are templates
// too: a per-pixel loop never branches on a mode. The semi-transparency forms work on the
// packed 15-bit word, three channels at once, and on 128-bit lane vectors alike.

#include <cstdint>

#include "gpu/gpu_state.hpp"

namespace psx::gpu {

// Opaque, or the semi-transparency mode that `abr` 0-3 selects.
enum class Blend : std::uint8_t { Opaque, Average, Add, Subtract, AddQuarter };
inline constexpr int kBlendKinds = 5;

constexpr Blend blendOfAbr(std::uint32_t abr) { return static_cast<Blend>((abr & 3) + 1); }

// A drawer reads the destination before writing it when it blends or tests the mask.
constexpr bool readsDestination(Blend blend, bool maskTest) {
    return blend != Blend::Opaque || maskTest;
}

inline constexpr std::uint32_t kMaskBit = 0x8000;

// The drawing area, inclusive on all sides, bounded to 0..1023 so that no state value can
// address outside VRAM: after the clip a column is at most 1023 and a row, wrapped at 512,
// a valid VRAM row.
struct DrawingArea {
    int x0, y0, x1, y1;
    bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};
// Inline: a triangle asks for it on every row. The corners carry 10 bits; bounding them here
// keeps any value the record could hold from addressing outside VRAM.
inline DrawingArea drawingArea(const GpuState& state) {
    const auto bounded = [](std::int32_t value) { return value < 0 ? 0 : value > 1023 ? 1023 : value; };
    return DrawingArea{bounded(state.ClipX0), bounded(state.ClipY0), bounded(state.ClipX1), bounded(state.ClipY1)};
}

// 480-line interlace with drawing to the displayed field off leaves out every line whose
// y + display start + read-out field is even.
struct InterlaceSkip {
    bool active;
    std::uint32_t phase;
    bool skips(int y) const { return active && ((static_cast<std::uint32_t>(y) + phase) & 1) == 0; }
};
// DisplayMode bits 2 (vertical interlace) and 5 (480 lines).
inline InterlaceSkip interlaceSkip(const GpuState& state) {
    constexpr std::uint32_t kInterlaced480 = 0x24;
    const bool active = (state.DisplayMode & kInterlaced480) == kInterlaced480 && state.dfe == 0;
    return InterlaceSkip{active, state.DisplayFB_YStart + state.field_ram_readout};
}

// Row y of the drawing coordinates in VRAM: rows from 512 upward wrap.
inline std::uint16_t* vramRow(GpuState& state, int y) { return state.GPURAM[y & (kVramHeight - 1)]; }

// The undithered 15-bit form of a GP0 colour word (red bits 0-7, green 8-15, blue 16-23).
constexpr std::uint32_t rgb15(std::uint32_t colour) {
    return ((colour >> 3) & 31) | (((colour >> 11) & 31) << 5) | (((colour >> 19) & 31) << 10);
}

// The dither-table row of a pixel; with dithering off the neutral row, which is v >> 3.
inline const std::uint8_t* ditherRow(const GpuState& state, bool dither, int x, int y) {
    return dither ? state.DitherTable[y & 3][x & 3] : state.DitherTable[2][3];
}
inline std::uint32_t ditheredRgb15(const std::uint8_t* row, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return row[r] | (std::uint32_t{row[g]} << 5) | (std::uint32_t{row[b]} << 10);
}

// The source as the blend takes it: the quarter-add mode adds a quarter of F, which can be
// taken once for a constant colour.
template <Blend B>
constexpr std::uint32_t prepareSource(std::uint32_t f) {
    if constexpr (B == Blend::AddQuarter) return (f >> 2) & 0x1CE7;
    return f;
}

// Whole-word semi-transparency on 15-bit B and prepared F, T a 32-bit scalar or a vector of
// 16- or 32-bit lanes (the carry masks keep every intermediate within 16 bits modulo 2^16).
template <Blend B, typename T>
constexpr T blendWords(T b, T f) {
    if constexpr (B == Blend::Opaque) {
        return f;
    } else if constexpr (B == Blend::Average) {
        return (b + f - ((b ^ f) & 0x0421)) >> 1;
    } else if constexpr (B == Blend::Subtract) {
        const T d = b - f + 0x8420;
        const T c = (d - ((b ^ f) & 0x8420)) & 0x8420;
        return (d - c) & (c - (c >> 5)) & 0x7FFF;
    } else {  // Add, and AddQuarter on its prepared source
        const T s = b + f;
        const T c = (s - ((b ^ f) & 0x0421)) & 0x8420;
        return ((s - c) | (c - (c >> 5))) & 0x7FFF;
    }
}

// The value a pixel ends up with: the destination itself when the mask test protects it, else
// the blend (which never sees the destination's bit 15) ORed with the mask set. Branch-free so
// that vectors of lanes take it unchanged.
template <Blend B, bool MaskTest, typename T>
constexpr T writtenValue(T destination, T source, T maskSetOr) {
    const T result = blendWords<B>(destination & 0x7FFF, source) | maskSetOr;
    if constexpr (MaskTest) {
        const T keep = T{} - (destination >> 15);
        return (destination & keep) | (result & ~keep);
    } else {
        return result;
    }
}

// One pixel through the mask test, blend and mask set; source already prepared.
template <Blend B, bool MaskTest>
inline void writePixel(std::uint16_t& destination, std::uint32_t source, std::uint32_t maskSetOr) {
    destination = static_cast<std::uint16_t>(writtenValue<B, MaskTest>(std::uint32_t{destination}, source, maskSetOr));
}

}  // namespace psx::gpu
