/*
 * Cuts a rectangle down to the drawing area and holds the table through which textured drawers are
 * installed and looked up.
 */
#include "gpu/rectangle_drawer.hpp"

namespace psx::gpu {

ClippedRect clipToDrawingArea(const GpuState& state, std::int32_t x, std::int32_t y, std::int32_t w,
                              std::int32_t h) {
    const DrawingArea area = drawingArea(state);
    // 64-bit ends: the sum of a coordinate and a size never overflows, whoever calls.
    const auto end = [](std::int32_t start, std::int32_t size, int last) {
        return static_cast<int>(std::min<std::int64_t>(std::int64_t{start} + size, last + 1));
    };
    // Sizes become exclusive ends: x -5, w 10 in columns 0 to 319 gives 0 to 5. A rectangle wholly
    // outside comes back with crossed ends, so test empty() first.
    return ClippedRect{std::max(x, area.x0), std::max(y, area.y0), end(x, w, area.x1), end(y, h, area.y1)};
}

TexturedSpriteDrawer& texturedSpriteDrawer(Blend blend, bool maskTest, TextureDepth depth, int flip,
                                           TexelColour texel) {
    // Static storage starts out null, which is how rectangleCommand recognises a slot without a
    // drawer.
    static TexturedSpriteDrawer slots[kBlendKinds][2][kTextureDepths][kFlipVariants][2] = {};
    return slots[static_cast<int>(blend)][maskTest ? 1 : 0][static_cast<int>(depth)][flip & 3]
                [static_cast<int>(texel)];
}

}  // namespace psx::gpu
