/*
 * Turns elapsed guest cycles into drawing time and GPU clocks, and steps the video position by
 * those clocks. advance first credits drawing time and runs waiting commands, then hands whole
 * clocks to runGpuClocks, which calls endLine after each line's visible and blank phases. All
 * state lives in the GPU record, so a slice may stop in the middle of a line.
 */
#include "gpu/gpu_timing.hpp"

#include <algorithm>

#include "gpu/command_runner.hpp"
#include "gpu/gpu_state.hpp"

namespace psx::gpu {

namespace {

constexpr std::uint32_t kNtscVisibleClocks = 3212;  // 3213 every other line
constexpr std::uint32_t kPalVisibleClocks = 3205;
constexpr std::uint32_t kHorizontalBlankClocks = 200;
constexpr std::uint32_t kDotClockDividers[4] = {10, 8, 5, 4};

bool palTiming(const GpuState& s) { return (s.DisplayMode & 0x08) != 0; }
bool interlaced(const GpuState& s) { return (s.DisplayMode & 0x20) != 0; }
bool interlaced480(const GpuState& s) { return (s.DisplayMode & 0x24) == 0x24; }

// [PAL][row]: row 0 progressive, 1 interlaced field false, 2 interlaced field true.
constexpr std::uint32_t kLinesPerField[2][3] = {{263, 263, 262}, {314, 313, 312}};

std::uint32_t linesPerField(const GpuState& s) {
    const int row = !interlaced(s) ? 0 : (s.field != 0 ? 2 : 1);
    return kLinesPerField[palTiming(s) ? 1 : 0][row];
}

void endLine(GpuState& s) {
    s.LinePhase = 0;
    // PhaseChange lengthens NTSC lines only, giving 3212 and 3213 clocks in turn.
    s.LineClockCounter = palTiming(s) ? kPalVisibleClocks : kNtscVisibleClocks + s.PhaseChange;
    s.scanline = (s.scanline + 1) % s.LinesPerField;
    s.PhaseChange ^= 1;

    if (s.scanline == s.LinesPerField - 1) s.field = interlaced(s) ? s.field ^ 1 : 0;
    if (s.scanline == 0) {
        if (!interlaced(s)) s.field = 0;
        s.LinesPerField = linesPerField(s);
    }
    if (s.scanline == s.VertEnd && s.InVBlank == 0) {
        s.InVBlank = 1;
        s.DisplayFB_CurYOffset = 0;
        s.field_ram_readout = interlaced480(s) ? s.field ^ 1 : 0;
    }
    if (s.scanline == s.VertStart && s.InVBlank != 0) s.InVBlank = 0;

    std::uint32_t y = s.DisplayFB_CurYOffset;
    // In 480-line interlace each field shows every other row: offset 5 with field_ram_readout 1
    // reads row 11 past DisplayFB_YStart, wrapped at 512.
    if (interlaced480(s)) y = y * 2 + (s.InVBlank != 0 ? 0 : s.field_ram_readout);
    s.DisplayFB_CurLineYReadout = (y + s.DisplayFB_YStart) & 0x1FF;
    if (s.InVBlank == 0) s.DisplayFB_CurYOffset = (s.DisplayFB_CurYOffset + 1) & 0x1FF;
}

void runGpuClocks(GpuState& s, std::uint64_t clocks) {
    while (clocks > 0) {
        // Stopping at the phase end keeps one long slice from skipping a phase change.
        const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(clocks, s.LineClockCounter));
        clocks -= n;
        s.LineClockCounter -= n;
        s.DotClockCounter = (s.DotClockCounter + n) % kDotClockDividers[s.DisplayMode & 3];
        if (s.LineClockCounter != 0) continue;
        if (s.LinePhase == 0) {
            s.LinePhase = 1;
            s.LineClockCounter = kHorizontalBlankClocks;
        } else {
            endLine(s);
        }
    }
}

}  // namespace

void advance(std::int32_t timestamp) {
    GpuState& s = processState();
    const std::int64_t elapsed = std::int64_t{timestamp} - s.LastTimestamp;
    if (elapsed > 0) {
        s.DrawTimeAvail = static_cast<std::int32_t>(
            std::min<std::int64_t>(std::int64_t{s.DrawTimeAvail} + 2 * elapsed, 0x7FFFFFFF));
        if (s.BlitterFIFO.in_count != 0 && s.InCmd != kPhaseReadBack) runCommands(s.BlitterFIFO.in_count);

        const auto ratio = static_cast<std::uint32_t>(s.GPUClockRatio);
        const std::uint64_t total = static_cast<std::uint64_t>(elapsed) * ratio + s.GPUClockCounter;
        // The ratio is 16.16 fixed point and the fraction carries over: 3 cycles at 0x18000 make 4
        // clocks and leave 0x8000.
        const std::uint64_t clocks = total >> 16;
        s.GPUClockCounter = total - (clocks << 16);
        runGpuClocks(s, clocks);
    }
    s.LastTimestamp = timestamp;
}

// Advance to the end of the old slice first, or its remaining cycles are lost; the clock fraction
// survives.
void restartTimingSlice() { processState().LastTimestamp = 0; }

}  // namespace psx::gpu
