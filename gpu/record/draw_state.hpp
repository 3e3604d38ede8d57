#pragma once
// The emulated GPU's draw state as frame records carry it. The GPU device builds the same record
// (field for field) after every access, so the tap's shadow and the device compare directly.

#include <cstdint>

#include "gpu/device_snapshot.hpp"

namespace psx::gpu {

struct RecordVertex;
struct RecordPrimitive;

// The part of the GPU state the tap shadows beside the draw state.
struct DrawFlags {
    bool texDisable = false;
    bool texDisableAllowChange = false;
    bool flipX = false;
    bool flipY = false;
    bool drawToDisplay = false;
    std::int32_t shownField = -1;  // -1, or the parity of the interlaced field being shown

    bool operator==(const DrawFlags&) const = default;
};

// A value-initialised DrawState is the default shadow: every field 0, skipField -1.
struct DrawState : DeviceDrawState {
    bool operator==(const DrawState&) const = default;

    // The device's draw state, field for field.
    void copyFrom(const DeviceDrawState& device) { static_cast<DeviceDrawState&>(*this) = device; }
    // pageX, pageY, blend and texDepth from a texpage halfword; texDepth is not clamped.
    void setTexpage(std::uint16_t texpage);
    // The drawing offset added to the vertex's x and y.
    void offsetVertex(RecordVertex& vertex) const;
    // Stamps the primitive: its draw state, the offset on its vertices (a rectangle's wrapped
    // back to 11-bit signed values) and a textured rectangle's flips.
    void applyTo(const DrawFlags& flags, RecordPrimitive& primitive) const;
};

// The flags of a device snapshot as the tap shadows them; inline, as the tap's step check
// compares them after every command.
inline DrawFlags drawFlagsOf(const DeviceSnapshot& snapshot) {
    return DrawFlags{.texDisable = snapshot.texDisable != 0,
                     .texDisableAllowChange = snapshot.texDisableAllowChange != 0,
                     .flipX = snapshot.flipX != 0,
                     .flipY = snapshot.flipY != 0,
                     .drawToDisplay = snapshot.dfe != 0,
                     .shownField = snapshot.shownField};
}

}  // namespace psx::gpu
