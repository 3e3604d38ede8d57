#pragma once
// How wide the presented picture becomes and what the presenter, the in-between frames and the
// title natives ask about it: the widened display and projection, the insets on each side, and
// the crop window that keeps the title's 2D interface at 4:3. Computed once per picture.

#include <array>
#include <cstdint>
#include <span>

#include "titles/runtime/widescreen_latch.hpp"

namespace psx {
class Core;
}

namespace psx::gpu {
struct RecordEntry;
}

namespace psx::host {
struct WindowSize;
}

namespace psx::game {

class CropUiLayers;

inline constexpr std::int32_t kWidescreenWidthCap = 1024;

struct ProjectionInputs {
    bool devicePath = false;    // the "device" render path never widens
    std::uint8_t selector = 0;  // 0 native, 1 by 4/3, 2 by 7/4, 3 to the sink's proportions
    std::int32_t width = 0, height = 0;
    std::int32_t sinkWidth = 0, sinkHeight = 0;
    bool crop = false;  // the widescreen setting is 1 and the title has crop UI layers
};

struct SmallFraction {
    std::int32_t numerator = 0, denominator = 0;
};

// The first n/d (d 2..8, 1 <= n < d) nearest to x, a later one only when nearer by more than
// 1e-12; 0/0 when x is not strictly between 0 and 1.
SmallFraction nearestSmallFraction(double x);

ProjectionLatch computeProjection(const ProjectionInputs& inputs);

// A setting outside 0..3 is a broken invariant and aborts.
std::uint8_t checkedAspectSelector(std::int32_t setting);

// Left, right, left drawable and right drawable insets within the title's limits (in that order).
std::array<std::int32_t, 4> widescreenInsets(const ProjectionLatch& latch, std::array<std::int32_t, 4> limits);

// Whether the packet is drawn inside the crop window: never for address 0, without layers or
// without a valid crop window.
bool isCroppedUiPacket(const ProjectionLatch& latch, const CropUiLayers* layers, std::uint32_t packetAddress);

// The UI mark of every primitive of a recorded frame, when the crop window is valid; other entries
// keep theirs.
void markUiPackets(const ProjectionLatch& latch, const CropUiLayers* layers, std::span<gpu::RecordEntry> entries);

// The same questions of a machine: its Game's latch, its title's projection and crop UI layers.
// A Core without a Game answers as a narrow picture and keeps no latch.

// The latch of the machine's last presented picture.
const ProjectionLatch& projectionOf(Core& core);
// The displayed size (width in the low, height in the high 32 bits) of a recorded picture about
// to be presented in a sink of that size: the latch it gets, kept by the Game.
ProjectionLatch updateProjection(Core& core, std::uint64_t displayedSize, const host::WindowSize& sink);
// The GPU's displayed width (320 when not positive) low and height (240 when not positive) high.
std::uint64_t guestDisplaySize(Core& core);
// Never in the "device" render path.
bool widescreenActive(Core& core);
std::int32_t widescreenWidth(Core& core);
// Within the title projection's limits, or 0x100000 each for a title without one.
std::array<std::int32_t, 4> widescreenInsets(Core& core);
bool isCroppedUiPacket(Core& core, std::uint32_t packetAddress);
void markUiPackets(Core& core, std::span<gpu::RecordEntry> entries);

}  // namespace psx::game
