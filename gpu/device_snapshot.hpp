#pragma once
// What a GPU device reports of the GPU record after each access, for the frame record's tap.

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

AccessCounters noteCounters(const GpuState& s);
DeviceDrawState drawStateOf(const GpuState& s);
DeviceSnapshot snapshotOf(const GpuState& s, AccessCounters before);

}  // namespace psx::gpu
