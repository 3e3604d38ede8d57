#include "gpu/record/draw_state.hpp"

#include <algorithm>

#include "gpu/gpu_state.hpp"
#include "gpu/record/frame_record.hpp"

namespace psx::gpu {

void DrawState::setTexpage(std::uint16_t texpage) {
    pageX = (texpage & 15) * 64;
    pageY = ((texpage >> 4) & 1) * 256;
    blend = (texpage >> 5) & 3;
    texDepth = (texpage >> 7) & 3;
}

void DrawState::offsetVertex(RecordVertex& vertex) const {
    vertex.x += offsetX;
    vertex.y += offsetY;
}

void DrawState::applyTo(const DrawFlags& flags, RecordPrimitive& primitive) const {
    primitive.drawState = *this;
    if (primitive.shape == kShapeRectangle) {
        // The device adds the offset to the raw 11-bit field, so a sprite's position wraps
        // within -1024..1023 where polygon and line vertices do not.
        RecordVertex& vertex = primitive.vertices[0];
        offsetVertex(vertex);
        vertex.x = signExtend11(static_cast<std::uint32_t>(vertex.x));
        vertex.y = signExtend11(static_cast<std::uint32_t>(vertex.y));
        if (primitive.textured) {
            primitive.flipX = flags.flipX;
            primitive.flipY = flags.flipY;
        }
        return;
    }
    const std::uint32_t count = std::min<std::uint32_t>(primitive.vertexCount, primitive.vertices.size());
    for (std::uint32_t i = 0; i < count; ++i) offsetVertex(primitive.vertices[i]);
}

}  // namespace psx::gpu
