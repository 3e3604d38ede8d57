/*
 * Moves pixels between GP0 words and the 1024 by 512 video memory, and copies or fills rectangles
 * inside it. The begin functions store a rectangle and cursor in GpuState and set InCmd; the word
 * functions then handle two pixels a call and set InCmd to kPhaseNone after the last. Copies and
 * fills finish within one call and charge DrawTimeAvail. Uploads and copies respect the mask
 * settings, while a fill overwrites whatever is there.
 */
#include "gpu/vram_transfer.hpp"

#include <algorithm>

#include "gpu/renderer_type.hpp"

namespace psx::gpu {

namespace {

std::uint16_t& vramAt(GpuState& s, std::uint32_t x, std::uint32_t y) {
    // Cursors run on unwrapped so that their end tests stay simple; wrapping happens here. A
    // rectangle at x 1020, 8 wide, touches columns 1020 to 1023, then 0 to 3.
    return s.GPURAM[y & 0x1FF][x & 0x3FF];
}

// The rectangle of a transfer set-up; a width of 0 means 1024.
void setTransferRectangle(GpuState& s, const std::uint32_t* words, std::uint32_t height) {
    s.FBRW_X = words[1] & 0x3FF;
    s.FBRW_Y = (words[1] >> 16) & 0x3FF;
    const std::uint32_t w = words[2] & 0x3FF;
    s.FBRW_W = w == 0 ? 1024 : w;
    s.FBRW_H = height;
    s.FBRW_CurX = s.FBRW_X;
    s.FBRW_CurY = s.FBRW_Y;
}

// Moves the upload cursor one pixel on; false once the last pixel has been written.
bool advanceUploadCursor(GpuState& s) {
    if (++s.FBRW_CurX != s.FBRW_X + s.FBRW_W) return true;
    s.FBRW_CurX = s.FBRW_X;
    return ++s.FBRW_CurY != s.FBRW_Y + s.FBRW_H;
}

// Moves the read-back cursor one pixel on, ending the read-back after the last pixel; the
// cursor then stays just right of the rectangle on its last row.
void advanceReadBackCursor(GpuState& s) {
    if (++s.FBRW_CurX != s.FBRW_X + s.FBRW_W) return;
    if (s.FBRW_CurY + 1 == s.FBRW_Y + s.FBRW_H) {
        s.InCmd = kPhaseNone;
        return;
    }
    ++s.FBRW_CurY;
    s.FBRW_CurX = s.FBRW_X;
}

void uploadPixel(GpuState& s, std::uint16_t pixel) {
    std::uint16_t& target = vramAt(s, s.FBRW_CurX, s.FBRW_CurY);
    // A protected pixel keeps its value, but the caller still advances the cursor, so later pixels
    // stay in place.
    if ((target & s.MaskEvalAND) == 0) target = static_cast<std::uint16_t>(pixel | s.MaskSetOR);
}

std::uint16_t fillColour(std::uint32_t colour) {
    // Keeps the top five bits of each component and drops the opcode byte: 0xFF8040 becomes
    // 0x7E08.
    const std::uint32_t r = (colour >> 3) & 0x1F, g = (colour >> 11) & 0x1F, b = (colour >> 19) & 0x1F;
    return static_cast<std::uint16_t>(r | g << 5 | b << 10);
}

bool interlaceSkipsRow(const GpuState& s, std::uint32_t row) {
    if ((s.DisplayMode & 0x24) != 0x24 || s.dfe != 0) return false;
    // True when the row's parity equals that of the field plus the display start; with both 0,
    // even rows are skipped.
    return ((row ^ (s.field_ram_readout + s.DisplayFB_YStart)) & 1) == 0;
}

}  // namespace

void beginUpload(GpuState& s, const std::uint32_t* words) {
    const std::uint32_t h = (words[2] >> 16) & 0x1FF;
    setTransferRectangle(s, words, h == 0 ? 512 : h);
    invalidateTextureCache(s);
    s.InCmd = kPhaseUpload;
}

void uploadWord(GpuState& s, std::uint32_t word) {
    uploadPixel(s, static_cast<std::uint16_t>(word));
    if (!advanceUploadCursor(s)) {
        s.InCmd = kPhaseNone;  // the word's second pixel lies past the rectangle
        return;
    }
    uploadPixel(s, static_cast<std::uint16_t>(word >> 16));
    if (!advanceUploadCursor(s)) s.InCmd = kPhaseNone;
}

void beginReadBack(GpuState& s, const std::uint32_t* words) {
    std::uint32_t h = (words[2] >> 16) & 0x3FF;
    // 512 itself stays a full-height read, while 513 wraps to 1.
    if (h > 512) h &= 0x1FF;
    setTransferRectangle(s, words, h);
    invalidateTextureCache(s);
    // Unlike an upload, a height of 0 starts no transfer instead of meaning 512.
    if (h != 0) s.InCmd = kPhaseReadBack;
}

std::uint32_t readBackWord(GpuState& s) {
    const std::uint32_t low = vramAt(s, s.FBRW_CurX, s.FBRW_CurY);
    advanceReadBackCursor(s);
    // After an odd last pixel this reads the column just right of the rectangle, and the phase
    // test below keeps the cursor from moving again.
    const std::uint32_t high = vramAt(s, s.FBRW_CurX, s.FBRW_CurY);
    if (s.InCmd == kPhaseReadBack) advanceReadBackCursor(s);
    const std::uint32_t word = low | high << 16;
    s.DataReadBufferEx = word;
    return word;
}

void copyVram(GpuState& s, const std::uint32_t* words) {
    invalidateTextureCache(s);
    const std::uint32_t sx = words[1] & 0x3FF, sy = (words[1] >> 16) & 0x1FF;
    const std::uint32_t dx = words[2] & 0x3FF, dy = (words[2] >> 16) & 0x1FF;
    const std::uint32_t rawW = words[3] & 0x3FF, rawH = (words[3] >> 16) & 0x1FF;
    const std::uint32_t w = rawW == 0 ? 1024 : rawW, h = rawH == 0 ? 512 : rawH;
    // Charged before the renderer test, so timing does not depend on drawing.
    s.DrawTimeAvail -= static_cast<std::int32_t>(w * h * 2);
    if (!softwareRendererActive()) return;

    // A chunk is read whole before it is written; later chunks and rows see earlier writes.
    constexpr std::uint32_t kChunk = 128;
    std::uint16_t chunk[kChunk];
    for (std::uint32_t i = 0; i < h; ++i) {
        const std::uint16_t* source = s.GPURAM[(sy + i) & 0x1FF];
        std::uint16_t* target = s.GPURAM[(dy + i) & 0x1FF];
        for (std::uint32_t offset = 0; offset < w; offset += kChunk) {
            const std::uint32_t n = std::min(w - offset, kChunk);
            // Chunk size shows when areas overlap: copying one column right with the mask off,
            // column 129 receives what column 127 held, because the first chunk has already
            // overwritten column 128.
            for (std::uint32_t j = 0; j < n; ++j) chunk[j] = source[(sx + offset + j) & 0x3FF];
            for (std::uint32_t j = 0; j < n; ++j) {
                std::uint16_t& pixel = target[(dx + offset + j) & 0x3FF];
                if ((pixel & s.MaskEvalAND) == 0) pixel = static_cast<std::uint16_t>(chunk[j] | s.MaskSetOR);
            }
        }
    }
}

void fillRect(GpuState& s, const std::uint32_t* words) {
    s.DrawTimeAvail -= 46;
    const std::uint32_t x0 = words[1] & 0x3F0;
    // Rounds up to whole blocks: 1 gives 16, 1023 gives 1024, and 0 stays 0.
    const std::uint32_t width = ((words[2] & 0x3FF) + 15) & ~15u;
    const std::uint32_t rows = (words[2] >> 16) & 0x1FF;
    const std::uint16_t y = static_cast<std::uint16_t>(words[1] >> 16);
    const std::uint16_t colour = fillColour(words[0]);
    // x0 and width are multiples of 16, so the part up to the right edge is whole blocks.
    const std::uint32_t beforeEdge = std::min(width, 1024 - x0);
    for (std::uint32_t i = 0; i < rows; ++i) {
        const std::uint32_t row = static_cast<std::uint16_t>(y + i) & 0x1FF;
        if (interlaceSkipsRow(s, row)) continue;
        s.DrawTimeAvail -= static_cast<std::int32_t>((width >> 3) + 9);
        std::uint16_t* line = s.GPURAM[row];
        std::fill_n(line + x0, beforeEdge, colour);
        // The part past the right edge continues at column 0 of the same row: x0 1008 with width
        // 32 fills 1008 to 1023, then 0 to 15.
        std::fill_n(line, width - beforeEdge, colour);
    }
}

}  // namespace psx::gpu
