#include "gpu/device_snapshot.hpp"

#include <algorithm>

namespace psx::gpu {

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

void takeStateFields(const GpuState& s, DeviceSnapshot& snap) {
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

DeviceSnapshot snapshotOf(const GpuState& s, AccessCounters before) {
    DeviceSnapshot snap;
    takeStateFields(s, snap);
    takeAccessFields(s, before, snap);
    return snap;
}

}  // namespace psx::gpu
