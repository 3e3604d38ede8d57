#pragma once
// The software GPU's whole state. The process has exactly one record; the GPU device whose
// turn it is (gpu_device.hpp) parks the previous owner's contents as a byte stream and
// restores its own, so the record always holds the state of the machine that is running.
// Field names follow the saved-state keys, which is why they do not follow the usual style.

#include <cstdint>

namespace psx::gpu {

inline constexpr int kVramWidth = 1024;
inline constexpr int kVramHeight = 512;
inline constexpr std::uint32_t kVramPixels = kVramWidth * kVramHeight;  // 0x80000 halfwords

inline constexpr std::uint32_t kInvalidTag = 0xFFFFFFFF;

// The offsets that dithering adds to an 8-bit channel before it is cut to 5 bits, per
// [row & 3][column & 3]; DitherTable holds their results, drawers of whole pixel blocks add them
// themselves.
inline constexpr int kDitherMatrix[4][4] = {
    {-4, 0, -3, 1},
    {2, -2, 3, -1},
    {-3, 1, -4, 0},
    {3, -1, 2, -2},
};

inline constexpr int kFifoDepth = 32;

// Values of InCmd, the transfer phase.
inline constexpr std::uint8_t kPhaseNone = 0;
inline constexpr std::uint8_t kPhasePolyline = 1;   // a polyline continues
inline constexpr std::uint8_t kPhaseQuadHalf = 2;   // the second half of a quad follows
inline constexpr std::uint8_t kPhaseUpload = 4;     // CPU-to-VRAM data
inline constexpr std::uint8_t kPhaseReadBack = 8;   // VRAM-to-CPU read-back

// One end point of a line segment, drawing offset included.
struct LinePoint {
    std::int32_t x = 0, y = 0;
    std::uint8_t r = 0, g = 0, b = 0;
};

// A vertex carried from a quad's first half to its second; the precise values belong to the
// polygon commands and are only saved and restored here.
struct QuadVertex {
    std::int32_t x = 0, y = 0;
    std::int32_t u = 0, v = 0;
    std::int32_t r = 0, g = 0, b = 0;
    float precise[3] = {0, 0, 0};
};

struct CommandFifo {
    std::uint32_t data[kFifoDepth] = {};
    std::uint32_t read_pos = 0;   // the head word
    std::uint32_t write_pos = 0;
    std::uint32_t in_count = 0;
};

struct TexCacheEntry {
    std::uint16_t data[4] = {};
    std::uint32_t tag = kInvalidTag;
};

struct GpuState {
    // VRAM: 512 rows of 1024 pixels, pixel (x, y) at GPURAM[y][x], index (y << 10) | x.
    // Red bits 0-4, green 5-9, blue 10-14, mask bit 15. Owned by GPU_Init / freeVram.
    std::uint16_t (*GPURAM)[kVramWidth] = nullptr;

    std::uint32_t DMAControl = 0;
    std::int32_t ClipX0 = 0, ClipY0 = 0, ClipX1 = 0, ClipY1 = 0;  // inclusive corners
    std::int32_t OffsX = 0, OffsY = 0;                            // signed 11-bit
    std::uint8_t dtd = 0;  // dithering on
    std::uint8_t dfe = 0;  // drawing into the displayed field allowed
    std::uint32_t MaskSetOR = 0;    // 0 or 0x8000
    std::uint32_t MaskEvalAND = 0;  // 0 or 0x8000
    std::uint8_t TexDisable = 0;
    std::uint8_t TexDisableAllowChange = 0;
    std::uint8_t tww = 0, twh = 0, twx = 0, twy = 0;  // texture window, 5 bits each
    std::uint32_t TexPageX = 0;    // (page & 15) * 64
    std::uint32_t TexPageY = 0;    // 0 or 256
    std::uint32_t SpriteFlip = 0;  // 0x1000 flips x, 0x2000 flips y
    std::uint32_t abr = 0;         // semi-transparency mode 0-3
    std::uint32_t TexMode = 0;     // 0 4-bit, 1 8-bit, 2 15-bit, 3 served as 15-bit

    CommandFifo BlitterFIFO;

    std::uint32_t DataReadBuffer = 0;    // GPUREAD when no read-back runs
    std::uint32_t DataReadBufferEx = 0;  // last streamed word or GP1 0x10 result
    std::uint8_t IRQPending = 0;
    std::uint8_t InCmd = kPhaseNone;
    std::uint8_t InCmd_CC = 0;  // opcode that InCmd 1 or 2 continues

    std::uint32_t InQuad_clut = 0;
    std::uint8_t InQuad_invalidW = 0;
    std::uint32_t killQuadPart = 0;
    QuadVertex InQuad_F3Vertices[3];
    LinePoint InPLine_PrevPoint;

    // Rectangle and cursor of the running VRAM transfer.
    std::uint32_t FBRW_X = 0, FBRW_Y = 0, FBRW_W = 0, FBRW_H = 0;
    std::uint32_t FBRW_CurX = 0, FBRW_CurY = 0;

    std::uint32_t DisplayMode = 0;
    std::uint8_t DisplayOff = 1;
    std::uint32_t DisplayFB_XStart = 0, DisplayFB_YStart = 0;
    std::uint32_t HorizStart = 0x200, HorizEnd = 0xC00;
    std::uint32_t VertStart = 0x10, VertEnd = 0x100;
    std::uint32_t DisplayFB_CurYOffset = 0;
    std::uint32_t DisplayFB_CurLineYReadout = 0;

    std::uint8_t InVBlank = 1;
    std::uint32_t LinesPerField = 263;
    std::uint32_t scanline = 0;
    std::uint8_t field = 0;
    std::uint8_t field_ram_readout = 0;
    std::uint8_t PhaseChange = 0;
    std::uint32_t DotClockCounter = 0;
    std::uint64_t GPUClockCounter = 0;  // fraction of a GPU clock, 1/65536
    std::uint32_t LineClockCounter = 3212;
    std::uint32_t LinePhase = 0;        // 0 visible part, 1 horizontal blank
    std::int32_t DrawTimeAvail = 0;     // draw-time budget, signed

    // Caches and derived terms: not in the stream.
    std::uint16_t ClutCache[256] = {};
    std::uint32_t ClutCacheTag = kInvalidTag;
    // Texel column = (u & TexWindowAndX) + TexWindowOrX in the page depth's texel units;
    // texel row = (v & TexWindowAndY) + TexWindowOrY.
    std::int32_t TexWindowAndX = -1, TexWindowOrX = 0;
    std::int32_t TexWindowAndY = -1, TexWindowOrY = 0;
    TexCacheEntry TexCache[256];

    // Timing constants and references: not in the stream.
    std::int32_t GPUClockRatio = 103896;  // GPU clocks per guest cycle, 16.16
    std::int32_t LastTimestamp = 0;
    std::uint8_t DitherTable[4][4][512] = {};
    // Video standard and line range given to GPU_Init.
    bool pal = false;
    std::int32_t firstLine = 0, lastLine = 239;

    // Process-wide counters: not in the stream; they only grow.
    std::uint32_t DroppedWords = 0;  // GP0 words refused because the FIFO was full
    std::uint32_t CommandsRun = 0;
};

namespace detail {
// Constant-initialised, so that reaching it costs no guard on the paths that run per GP0 word.
extern constinit GpuState processRecord;
}  // namespace detail

// The process's one record.
inline GpuState& processState() { return detail::processRecord; }

// One-time set-up: allocates zeroed VRAM, builds the dither table, picks the clock ratio.
// False (and nothing else changed) when VRAM cannot be allocated.
bool GPU_Init(bool pal, int firstLine, int lastLine);
void freeVram();
std::uint16_t* vramPointer();

// The power-on state; VRAM's allocation, the dither table and the clock ratio stay.
void powerReset();
// Repairs a record after a state load: every field brought into the range its commands give,
// texture-window terms recomputed, cache tags invalidated.
void afterStateLoad(GpuState& s);

// Shared by the draw-state commands, the resets and state load.
void updateTextureWindowTerms(GpuState& s);
void invalidateTextureCache(GpuState& s);  // every TexCache tag invalid
void invalidateClutCache(GpuState& s);     // ClutCacheTag invalid

// Sign-extends the low 11 bits.
constexpr std::int32_t signExtend11(std::uint32_t v) {
    return static_cast<std::int32_t>(v << 21) >> 21;
}
// Sign-extends the low 12 bits: the range of an 11-bit position plus the drawing offset.
constexpr std::int32_t signExtend12(std::uint32_t v) {
    return static_cast<std::int32_t>(v << 20) >> 20;
}

}  // namespace psx::gpu
