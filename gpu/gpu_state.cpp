#include "gpu/gpu_state.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>

namespace psx::gpu {

namespace {

constexpr std::int32_t kNtscClockRatio = 103896;
constexpr std::int32_t kPalClockRatio = 102948;

void buildDitherTable(GpuState& s) {
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int v = 0; v < 512; ++v)
                s.DitherTable[y][x][v] =
                    static_cast<std::uint8_t>(std::clamp((v + kDitherMatrix[y][x]) >> 3, 0, 31));
}

void resetTextureWindowTerms(GpuState& s) {
    s.TexWindowAndX = -1;
    s.TexWindowAndY = -1;
    s.TexWindowOrX = 0;
    s.TexWindowOrY = 0;
}

// Keeps a loaded transfer inside the shapes its set-up commands produce, so a damaged stream
// cannot leave a transfer whose cursor never meets its end. Only a running transfer is
// touched: the rectangle of a finished one is saved as it was left.
void boundTransfer(GpuState& s) {
    if (s.InCmd != kPhaseUpload && s.InCmd != kPhaseReadBack) return;
    s.FBRW_X &= 0x3FF;
    s.FBRW_Y &= 0x3FF;
    if (s.FBRW_W == 0 || s.FBRW_W > 1024) s.FBRW_W = 1024;
    s.FBRW_H = std::min<std::uint32_t>(s.FBRW_H, 512);
    if (s.FBRW_H == 0) {
        s.InCmd = kPhaseNone;
        return;
    }
    s.FBRW_CurX = std::clamp(s.FBRW_CurX, s.FBRW_X, s.FBRW_X + s.FBRW_W - 1);
    s.FBRW_CurY = std::clamp(s.FBRW_CurY, s.FBRW_Y, s.FBRW_Y + s.FBRW_H - 1);
}

bool isPolylineOpcode(std::uint8_t op) { return (op & 0xE8) == 0x48; }
bool isQuadOpcode(std::uint8_t op) { return (op & 0xE8) == 0x28; }

// A loaded transfer phase is kept only when it is one the runner and its handlers can continue.
void boundTransferPhase(GpuState& s) {
    const bool known = s.InCmd == kPhaseNone || s.InCmd == kPhaseUpload ||
                       s.InCmd == kPhaseReadBack ||
                       (s.InCmd == kPhasePolyline && isPolylineOpcode(s.InCmd_CC)) ||
                       (s.InCmd == kPhaseQuadHalf && isQuadOpcode(s.InCmd_CC));
    if (!known) s.InCmd = kPhaseNone;
}

}  // namespace

constinit GpuState detail::processRecord{};

bool GPU_Init(bool pal, int firstLine, int lastLine) {
    GpuState& s = processState();
    if (s.GPURAM == nullptr) {
        s.GPURAM = new (std::nothrow) std::uint16_t[kVramHeight][kVramWidth]();
        if (s.GPURAM == nullptr) return false;
    } else {
        std::memset(s.GPURAM, 0, kVramPixels * sizeof(std::uint16_t));
    }
    buildDitherTable(s);
    s.GPUClockRatio = pal ? kPalClockRatio : kNtscClockRatio;
    s.pal = pal;
    s.firstLine = firstLine;
    s.lastLine = lastLine;
    s.killQuadPart = 0;
    return true;
}

void freeVram() {
    GpuState& s = processState();
    delete[] s.GPURAM;
    s.GPURAM = nullptr;
}

std::uint16_t* vramPointer() { return &processState().GPURAM[0][0]; }

void invalidateTextureCache(GpuState& s) {
    for (TexCacheEntry& entry : s.TexCache) entry.tag = kInvalidTag;
}

void invalidateClutCache(GpuState& s) { s.ClutCacheTag = kInvalidTag; }

void updateTextureWindowTerms(GpuState& s) {
    const std::uint32_t pageShift = s.TexMode == 3 ? 0 : 2 - s.TexMode;
    s.TexWindowAndX = static_cast<std::int32_t>(~(std::uint32_t{s.tww} << 3));
    s.TexWindowOrX = static_cast<std::int32_t>((s.TexPageX << pageShift) + (s.tww & s.twx) * 8u);
    s.TexWindowAndY = static_cast<std::int32_t>(~(std::uint32_t{s.twh} << 3));
    s.TexWindowOrY = static_cast<std::int32_t>((s.twh & s.twy) * 8u + s.TexPageY);
}

void powerReset() {
    GpuState& s = processState();
    std::memset(s.GPURAM, 0, kVramPixels * sizeof(std::uint16_t));
    std::fill(std::begin(s.ClutCache), std::end(s.ClutCache), 0);
    s.ClutCacheTag = kInvalidTag;
    std::memset(s.TexCache, 0xFF, sizeof(s.TexCache));

    s.DMAControl = 0;
    s.ClipX0 = s.ClipY0 = s.ClipX1 = s.ClipY1 = 0;
    s.OffsX = s.OffsY = 0;
    s.dtd = s.dfe = 0;
    s.MaskSetOR = s.MaskEvalAND = 0;
    s.TexDisable = s.TexDisableAllowChange = 0;
    s.tww = s.twh = s.twx = s.twy = 0;
    s.TexPageX = s.TexPageY = s.SpriteFlip = s.abr = s.TexMode = 0;

    s.BlitterFIFO = CommandFifo{};
    s.DataReadBuffer = s.DataReadBufferEx = 0;
    s.IRQPending = 0;
    s.InCmd = kPhaseNone;
    s.InCmd_CC = 0;
    s.killQuadPart = 0;
    s.InQuad_clut = 0;
    s.InQuad_invalidW = 0;
    for (QuadVertex& v : s.InQuad_F3Vertices) v = QuadVertex{};
    s.InPLine_PrevPoint = LinePoint{};
    s.FBRW_X = s.FBRW_Y = s.FBRW_W = s.FBRW_H = s.FBRW_CurX = s.FBRW_CurY = 0;

    s.DisplayMode = 0;
    s.DisplayOff = 1;
    s.DisplayFB_XStart = s.DisplayFB_YStart = 0;
    s.HorizStart = 0x200;
    s.HorizEnd = 0xC00;
    s.VertStart = 0x10;
    s.VertEnd = 0x100;
    s.DisplayFB_CurYOffset = s.DisplayFB_CurLineYReadout = 0;

    s.InVBlank = 1;
    s.LinesPerField = 263;
    s.scanline = 0;
    s.field = s.field_ram_readout = s.PhaseChange = 0;
    s.DotClockCounter = 0;
    s.GPUClockCounter = 0;
    s.LineClockCounter = 3212;
    s.LinePhase = 0;
    s.DrawTimeAvail = 0;
    s.LastTimestamp = 0;

    resetTextureWindowTerms(s);
}

void afterStateLoad(GpuState& s) {
    // A stream may be damaged or foreign: every field is brought to what the GP0 and GP1
    // commands can leave in it, so nothing downstream meets a value it was not built for.
    for (std::uint8_t* flag : {&s.dtd, &s.dfe, &s.TexDisable, &s.TexDisableAllowChange, &s.IRQPending,
                               &s.InQuad_invalidW, &s.DisplayOff, &s.InVBlank, &s.field, &s.field_ram_readout,
                               &s.PhaseChange})
        *flag = *flag != 0 ? 1 : 0;
    s.DMAControl &= 3;
    s.MaskSetOR &= 0x8000;
    s.MaskEvalAND &= 0x8000;
    for (std::uint8_t* window : {&s.tww, &s.twh, &s.twx, &s.twy}) *window &= 0x1F;
    s.TexPageX &= 0x3C0;
    s.TexPageY &= 0x100;
    s.SpriteFlip &= 0x3000;
    s.abr &= 3;
    s.TexMode &= 3;
    s.ClipX0 &= 0x3FF;
    s.ClipY0 &= 0x3FF;
    s.ClipX1 &= 0x3FF;
    s.ClipY1 &= 0x3FF;
    s.OffsX = signExtend11(static_cast<std::uint32_t>(s.OffsX));
    s.OffsY = signExtend11(static_cast<std::uint32_t>(s.OffsY));

    // The write index always lies the count past the read index.
    CommandFifo& fifo = s.BlitterFIFO;
    fifo.read_pos &= 0x1F;
    fifo.in_count %= 33;
    fifo.write_pos = (fifo.read_pos + fifo.in_count) & 0x1F;

    // A point of the polyline is an 11-bit position plus the 11-bit drawing offset.
    s.InPLine_PrevPoint.x = signExtend12(static_cast<std::uint32_t>(s.InPLine_PrevPoint.x));
    s.InPLine_PrevPoint.y = signExtend12(static_cast<std::uint32_t>(s.InPLine_PrevPoint.y));
    s.InQuad_clut &= 0xFFFF0;  // a CLUT halfword shifted left by 4
    s.killQuadPart &= 3;

    s.DisplayMode &= 0xFF;
    s.DisplayFB_XStart &= 0x3FE;
    s.DisplayFB_YStart &= 0x1FF;
    s.HorizStart &= 0xFFF;
    s.HorizEnd &= 0xFFF;
    s.VertStart &= 0x3FF;
    s.VertEnd &= 0x3FF;
    s.DisplayFB_CurYOffset &= 0x1FF;
    s.DisplayFB_CurLineYReadout &= 0x1FF;
    // The timing step divides by the line count, knows two line phases, and carries less than
    // one GPU clock and at most one line phase between steps.
    s.LinesPerField = std::clamp<std::uint32_t>(s.LinesPerField, 262, 314);
    s.scanline %= s.LinesPerField;
    s.LinePhase &= 1;
    s.GPUClockCounter &= 0xFFFF;
    s.LineClockCounter = std::min<std::uint32_t>(s.LineClockCounter, 3213);
    boundTransferPhase(s);
    boundTransfer(s);
    // After the page and depth are in range, so the terms never reach outside a page.
    updateTextureWindowTerms(s);

    // The caches are not in the stream: what they hold came from some other VRAM.
    invalidateClutCache(s);
    invalidateTextureCache(s);
}

}  // namespace psx::gpu
