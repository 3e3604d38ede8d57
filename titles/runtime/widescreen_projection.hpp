#pragma once
// How wide the presented picture becomes and what the presenter, the in-between frames and the
// title natives ask about it: the widened display and projection, the insets on each side, and
// the crop window that keeps the title's 2D interface at 4:3. Computed once per picture.

#include <array>
#include <cstdint>
#include <span>

namespace psx::gpu {
struct RecordEntry;
}

namespace psx::game {

class CropUiLayers;

inline constexpr std::int32_t kWidescreenWidthCap = 1024;

// A picture's widescreen state, replaced whole by each update; zero: no widening, no crop window.
struct ProjectionLatch {
    std::uint8_t selector = 0;
    std::int32_t displayWidth = 0, displayHeight = 0;
    std::int32_t widenedDisplayWidth = 0, widenedDisplayHeight = 0;
    std::int32_t projectionWidth = 0, projectionHeight = 0;
    std::int32_t widenedProjectionWidth = 0, widenedProjectionHeight = 0;
    std::int32_t drawWidth = 0, drawWidthCopy = 0;
    std::int32_t displayInset = 0;
    std::int32_t projectionInset = 0;
    std::int32_t projectionCentre = 0;
    std::int32_t lastProjectionColumn = 0;
    std::int32_t displayExtra = 0;
    std::int32_t lastDrawColumn = 0;
    std::int32_t cropNumerator = 0, cropDenominator = 0;

    bool cropWindowValid() const { return cropNumerator > 0 && cropNumerator < cropDenominator; }
    bool widened() const { return widenedDisplayWidth > displayWidth; }
};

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

}  // namespace psx::game
