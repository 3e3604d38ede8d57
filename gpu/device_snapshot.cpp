#include "gpu/device_snapshot.hpp"

#include <algorithm>


namespace psx::gpu {

namespace {

bool interlaced480(const GpuState& s) { return (s.DisplayMode & 0x24) == 0x24; }

std::int32_t shownFieldOf(const GpuState& s) {
    if (!interlaced480(s)) return -1;
    return static_cast<std::int32_t>((s.field_ram_readout + s.DisplayFB_YStart) & 1);
}

std::uint8_t snapshotPhase(std::uint8_t inCmd) {
    switch (inCmd) {
        case kPhasePolyline: return kSnapshotPolyline;
        case kPhaseQuadHalf: return kSnapshotQuadHalf;
        case kPhaseUpload: return kSnapshotUpload;
        case kPhaseReadBack: return kSnapshotReadBack;
        default: return kSnapshotIdle;
    }
}

}  // namespace

AccessCounters noteCounters(const GpuState& s) { return {s.DroppedWords, s.CommandsRun}; }

DeviceDrawState drawStateOf(const GpuState& s) {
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

DeviceSnapshot snapshotOf(const GpuState& s, AccessCounters before) {
    DeviceSnapshot snap;
    snap.transferPhase = snapshotPhase(s.InCmd);
    snap.fifoWords = static_cast<std::int32_t>(s.BlitterFIFO.in_count);
    snap.commandsRun = static_cast<std::int32_t>(s.CommandsRun - before.commandsRun);
    snap.wordDropped = s.DroppedWords != before.droppedWords;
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
    return snap;
}

}  // namespace psx::gpu
