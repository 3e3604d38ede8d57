#pragma once
// What a GPU device reports of the GPU record after each access, for the frame record's tap.

#include <algorithm>
#include <cstdint>
#include <span>

#include "gpu/gpu_state.hpp"

namespace psx::gpu {

// The draw state as the frame record keeps it, field for field.
struct DeviceDrawState {
    std::int32_t areaX0 = 0, areaY0 = 0, areaX1 = 0, areaY1 = 0;  // inclusive
    std::int32_t offsetX = 0, offsetY = 0;
    std::int32_t pageX = 0, pageY = 0;
    std::int32_t texDepth = 0;  // TexMode, 3 served as 2
    std::int32_t blend = 0;
    std::uint32_t windowMaskX = 0, windowMaskY = 0, windowOffsetX = 0, windowOffsetY = 0;
    bool maskSet = false, maskCheck = false;
    // -1 unless 480-line interlace skips lines (drawing to the displayed field off); else the
    // parity of the skipped lines.
    std::int32_t skipField = -1;

    bool operator==(const DeviceDrawState&) const = default;
};

// Values of transferPhase.
inline constexpr std::uint8_t kSnapshotIdle = 0;
inline constexpr std::uint8_t kSnapshotPolyline = 1;
inline constexpr std::uint8_t kSnapshotQuadHalf = 2;
inline constexpr std::uint8_t kSnapshotUpload = 3;
inline constexpr std::uint8_t kSnapshotReadBack = 4;

struct DeviceSnapshot {
    std::uint8_t transferPhase = kSnapshotIdle;
    std::int32_t fifoWords = 0;
    std::int32_t commandsRun = 0;  // during the access
    bool wordDropped = false;      // during the access
    DeviceDrawState drawState;
    std::uint8_t texDisable = 0, texDisableAllowChange = 0;
    std::uint8_t flipX = 0, flipY = 0;
    std::uint8_t dfe = 0;
    std::int32_t shownField = -1;  // -1, or the shown field's parity in 480-line interlace
    std::uint32_t clutTag = kInvalidTag;
    std::span<const std::uint16_t> clutCache;  // 256 entries
    std::span<const std::uint16_t> vram;       // 0x80000 halfwords, row-major
};

// The record's counters as they stood before an access.
struct AccessCounters {
    std::uint32_t droppedWords = 0;
    std::uint32_t commandsRun = 0;
};

inline AccessCounters noteCounters(const GpuState& s) { return {s.DroppedWords, s.CommandsRun}; }

// -1 unless 480-line interlace is on; else the parity of the field being shown.
inline std::int32_t shownFieldOf(const GpuState& s) {
    if ((s.DisplayMode & 0x24) != 0x24) return -1;
    return static_cast<std::int32_t>((s.field_ram_readout + s.DisplayFB_YStart) & 1);
}

inline std::uint8_t snapshotPhase(std::uint8_t inCmd) {
    switch (inCmd) {
        case kPhasePolyline: return kSnapshotPolyline;
        case kPhaseQuadHalf: return kSnapshotQuadHalf;
        case kPhaseUpload: return kSnapshotUpload;
        case kPhaseReadBack: return kSnapshotReadBack;
        default: return kSnapshotIdle;
    }
}

// Inline, as the device takes them after every command.
inline DeviceDrawState drawStateOf(const GpuState& s) {
    DeviceDrawState d;
    d.areaX0 = s.ClipX0;
    d.areaY0 = s.ClipY0;
    d.areaX1 = s.ClipX1;
    d.areaY1 = s.ClipY1;
    d.offsetX = s.OffsX;
    d.offsetY = s.OffsY;
    d.pageX = static_cast<std::int32_t>(s.TexPageX);
    d.pageY = static_cast<std::int32_t>(s.TexPageY);
    d.texDepth = static_cast<std::int32_t>(std::min<std::uint32_t>(s.TexMode, 2));
    d.blend = static_cast<std::int32_t>(s.abr);
    d.windowMaskX = s.tww;
    d.windowMaskY = s.twh;
    d.windowOffsetX = s.twx;
    d.windowOffsetY = s.twy;
    d.maskSet = s.MaskSetOR != 0;
    d.maskCheck = s.MaskEvalAND != 0;
    d.skipField = s.dfe != 0 ? -1 : shownFieldOf(s);
    return d;
}
DeviceSnapshot snapshotOf(const GpuState& s, AccessCounters before);

// The two halves of a snapshot taken into one kept from an earlier access. What a GP0 word
// changes without running a command: the transfer phase (a poly-line's terminator and an
// upload's last word end theirs), the FIFO and the counters. Inline: it runs after every word.
inline void takeAccessFields(const GpuState& s, AccessCounters before, DeviceSnapshot& snap) {
    snap.transferPhase = snapshotPhase(s.InCmd);
    snap.fifoWords = static_cast<std::int32_t>(s.BlitterFIFO.in_count);
    snap.commandsRun = static_cast<std::int32_t>(s.CommandsRun - before.commandsRun);
    snap.wordDropped = s.DroppedWords != before.droppedWords;
}
// The rest, which only commands, GP1 words, timing, loads and another device's turn change: the
// draw state, the flags, the shown field, the CLUT cache's tag and the views.
inline void takeStateFields(const GpuState& s, DeviceSnapshot& snap) {
    snap.drawState = drawStateOf(s);
    snap.texDisable = s.TexDisable;
    snap.texDisableAllowChange = s.TexDisableAllowChange;
    snap.flipX = (s.SpriteFlip >> 12) & 1;
    snap.flipY = (s.SpriteFlip >> 13) & 1;
    snap.dfe = s.dfe;
    snap.shownField = shownFieldOf(s);
    snap.clutTag = s.ClutCacheTag;
    snap.clutCache = s.ClutCache;
    snap.vram = {&s.GPURAM[0][0], kVramPixels};
}

}  // namespace psx::gpu
