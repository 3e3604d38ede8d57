// How a recorded primitive becomes ops and quads: its passes and clip areas, the packed draw
// state, rectangles, line pixels, the widening of flat rectangles into widescreen margins, the
// texture rectangles it reads and whether it samples the backdrop snapshot.

#include <algorithm>
#include <cstdlib>

#include "gpu/raster/triangle_fixed_point.hpp"
#include "present/plan/plan_arithmetic.hpp"
#include "present/plan/record_plan.hpp"

namespace psx::present {

namespace {

using namespace plan_math;

// Keeps the low 11 bits and copies bit 10 into the bits above: 1023 stays 1023, 1024 becomes -1024
// and 2047 becomes -1. The left shift is done unsigned, so bits pushed out at the top are simply
// lost.
std::int32_t signExtend11(std::int32_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << 21) >> 21;
}

// Red goes in the low byte, then green, then blue, so (255, 128, 0) packs to 0x0080FF. Nothing is
// masked: a component outside 0 to 255 would spill into its neighbours.
std::uint32_t packedColour(std::int32_t r, std::int32_t g, std::int32_t b) {
    return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16;
}

// The shift of a texture page's x base for a texture depth (4-bit pages hold four texels per
// halfword).
int texelShift(std::int32_t texDepth) { return 2 - std::clamp(texDepth, 0, 2); }

// Blending and the mask check both depend on the pixel already in the target. emitOp uses this
// answer to test the op's own destination against what the open batch has written.
bool readsDestination(const RecordPrimitive& p) { return p.semiTransparent || p.drawState.maskCheck; }

}  // namespace

// Draws the primitive up to three times, each as its own op: into the crop sections, into the main
// target with the other sections, and as widening strips. cropPass_, layer_ and currentScale_
// steer the shared drawing code and are put back after the crop pass, so the later passes run at
// scale_ on layer 0.
void RecordPlan::addPrimitive(const RecordPrimitive& primitive) {
    if (anyCrop_) {
        cropPass_ = true;
        layer_ = primitive.uiLayer ? 1 : 0;
        // The scale comes from the crop section nearest the end of the list. The result is
        // dereferenced without a test, so anyCrop_ may be true only while sections_ holds a crop
        // section.
        const auto last = std::ranges::find_if(sections_.rbegin(), sections_.rend(),
                                               [](const RecordSection& s) { return s.isCrop(); });
        currentScale_ = layer_ == 0 ? last->sceneScale : last->uiScale;
        drawShape(primitive);
        cropPass_ = false;
        layer_ = 0;
        currentScale_ = scale_;
    }
    // Set after the crop pass, so crop ops read their texture in the ordinary way. It has to stay
    // set through widenRectangle, because packDrawState and the strips read it, and is cleared at
    // the end so that it can't leak into the next op.
    readBackSampling_ = samplesBackdrop(primitive);
    drawShape(primitive);
    widenRectangle(primitive);
    readBackSampling_ = BackdropSampling{};
}

// Each shape queues quads and writes for all its clip areas and then emits one op for them. An
// unknown shape queues nothing and emits nothing.
void RecordPlan::drawShape(const RecordPrimitive& primitive) {
    switch (primitive.shape) {
        case kShapePolygon:
            addPolygon(primitive);
            break;
        case kShapeLine:
            addLine(primitive);
            break;
        case kShapeRectangle:
            addRectangle(primitive);
            break;
        default:
            break;
    }
}

// Lists the targets to draw into, each with the part of the drawing area that falls in it. Bounds
// are inclusive native coordinates, so callers add 1 to the far edge before scaling. The crop pass
// gets crop sections alone; the normal pass gets the main target first and then the sections that
// aren't crops.
RecordPlan::ClipAreas RecordPlan::clipAreas(const DrawState& state) const {
    ClipAreas out;
    const std::int32_t areaY1 = std::min(state.areaY1, kVramBoundY - 1);
    // Since bounds are inclusive, x0 == x1 is still one column wide and is kept. Target 0 is the
    // main one, which is why section i becomes target i + 1.
    const auto keep = [&](std::size_t section, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
        if (x0 <= x1 && y0 <= y1)
            out.areas[out.count++] = ClipArea{static_cast<std::uint32_t>(section + 1), x0, y0, x1, y1};
    };
    if (cropPass_) {
        for (std::size_t i = 0; i < sections_.size(); ++i) {
            const RecordSection& section = sections_[i];
            if (!section.isCrop()) continue;
            const VramRect& r = layer_ == 0 ? section.rect : section.uiRect;
            // Section rectangles are half-open and the drawing area is inclusive, hence the -1 on
            // the far edges. A section of columns 0 to 320 met with an area of 10 to 400 gives 10
            // to 319.
            keep(i, std::max(r.x0, state.areaX0), std::max(r.y0, state.areaY0), std::min(r.x1 - 1, state.areaX1),
                 std::min(r.y1 - 1, areaY1));
        }
        return out;
    }
    // The main area goes in without the emptiness test that keep makes. An inverted drawing area
    // can therefore reach the callers, whose own range checks drop it.
    out.areas[out.count++] = ClipArea{0, state.areaX0, state.areaY0, state.areaX1, areaY1};
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        const RecordSection& section = sections_[i];
        if (section.isCrop()) continue;
        const VramRect& r = section.rect;
        // Only a drawing area that covers the section's full width draws into its margins.
        const bool spans =
            !r.empty() && state.areaX0 == r.x0 && state.areaX1 == r.x1 - 1 && areaY1 >= r.y0 && state.areaY0 < r.y1;
        // A spanning area is pushed out by the drawn insets. With a section of 0 to 320 and insets
        // of 53 on both sides, the columns run from -53 to 372. Otherwise the area is cut to the
        // section and its margins stay untouched.
        const std::int32_t x0 = spans ? r.x0 - section.drawnInsets[0] : std::max(r.x0, state.areaX0);
        const std::int32_t x1 = spans ? r.x1 - 1 + section.drawnInsets[1] : std::min(r.x1 - 1, state.areaX1);
        keep(i, x0, std::max(r.y0, state.areaY0), x1, std::min(r.y1 - 1, areaY1));
    }
    return out;
}

// Builds the words that the shapes have in common; the caller adds its own afterwards. It reads
// cropPass_, currentScale_ and readBackSampling_, so it must run while they still describe the
// pass being drawn.
PlanOp RecordPlan::packDrawState(const RecordPrimitive& p, std::uint32_t kind) const {
    const DrawState& d = p.drawState;
    PlanOp op;
    std::uint32_t w = kind | (p.textured ? kOpTextured : 0) | (p.modulated ? kOpModulated : 0) |
                      (p.gouraud ? kOpGouraud : 0) | (p.semiTransparent ? kOpSemiTransparent : 0) |
                      (d.maskCheck ? kOpMaskCheck : 0) | (d.maskSet ? kOpMaskSet : 0) |
                      static_cast<std::uint32_t>(d.blend & 3) << kOpBlendShift |
                      static_cast<std::uint32_t>(d.texDepth & 3) << kOpTexDepthShift | (p.flipX ? kOpFlipX : 0) |
                      (p.flipY ? kOpFlipY : 0);
    // A skipField of 0 skips even rows, a positive one skips odd rows and a negative one skips
    // none, matching the row test in addLine. The crop pass leaves the flags out and so draws both
    // fields.
    if (!cropPass_) w |= d.skipField == 0 ? kOpSkipLines : d.skipField > 0 ? kOpSkipLines | kOpSkipOddLines : 0;
    if (p.outlineFont && currentScale_ > 1)
        w |= kOpOutlineGlyph | static_cast<std::uint32_t>(*p.outlineFont & 3) << kOpOutlineFontShift;
    op.words[0] = w;
    const RecordVertex& v0 = p.vertices[0];
    op.words[kOpWordColour] = packedColour(v0.r, v0.g, v0.b);
    // The window fields count in units of eight texels. The mask word clears the masked bits of a
    // coordinate and the base word puts the offset's bits there: mask 3 with offset 1 clears bits
    // 3 and 4, then adds 8.
    op.words[kOpWordWindowMaskX] = ~(d.windowMaskX * 8);
    // The page's x base is added in texels, not halfwords: a pageX of 64 at texDepth 0 is shifted
    // by 2 and gives 256.
    op.words[kOpWordWindowBaseX] =
        (d.windowMaskX & d.windowOffsetX) * 8 + (static_cast<std::uint32_t>(d.pageX) << texelShift(d.texDepth));
    op.words[kOpWordWindowMaskY] = ~(d.windowMaskY * 8);
    op.words[kOpWordWindowBaseY] = (d.windowMaskY & d.windowOffsetY) * 8 + static_cast<std::uint32_t>(d.pageY);
    // A negative index means there is no table to name, and the word is then 0.
    op.words[kOpWordClut] = p.clutIndex < 0 ? 0 : static_cast<std::uint32_t>(p.clutIndex);
    // Subtracting the cap origin makes a native position plus this word count from the edge of the
    // captured area. samplesBackdrop has already checked that the primitive itself starts at or
    // after that edge.
    if (readBackSampling_.active) {
        op.words[0] |= kOpBackdropTexels;
        op.setI32(kOpWordReadBackX, readBackSampling_.offsetX - readBackSampling_.capX0);
        op.setI32(kOpWordReadBackY, readBackSampling_.offsetY - readBackSampling_.capY0);
        op.words[kOpWordBackdropParams] = readBackSampling_.params;
    }
    return op;
}

// The whole part is multiplied exactly and only the sub-pixel part goes through scaledFraction.
// The result depends on currentScale_, so a crop pass has to set that first.
RecordPlan::ScaledVertex RecordPlan::scaledVertex(const RecordVertex& v) const {
    const std::int32_t s = currentScale_;
    return ScaledVertex{s * v.x + scaledFraction(s, v.subX), s * v.y + scaledFraction(s, v.subY)};
}

// Clips the rectangle against each area, queues a quad for what is left and gathers the texels
// those pieces use. One op, emitted after the loop, serves the quads of all targets.
void RecordPlan::addRectangle(const RecordPrimitive& p) {
    const std::int32_t s = currentScale_;
    const RecordVertex& v0 = p.vertices[0];
    // A flipped rectangle starts on an odd u and steps down: a u of 16 begins at 17, then 16, then
    // 15.
    const std::int32_t ustart = p.textured ? (p.flipX ? v0.u | 1 : v0.u) : 0;
    const std::int32_t vstart = p.textured ? v0.v : 0;
    const std::int32_t du = p.textured && p.flipX ? -1 : 1, dv = p.textured && p.flipY ? -1 : 1;
    const std::int32_t shiftX = scaledFraction(s, v0.subX), shiftY = scaledFraction(s, v0.subY);
    const auto width = static_cast<std::int32_t>(p.width), height = static_cast<std::int32_t>(p.height);
    TexelRange u, v;
    bool covered = false;
    // Adds the texels of columns or rows first to last to the range. Coordinates wrap at 256, so a
    // run that leaves 0 to 255 takes the whole range: start 250 with ten texels gives 250 and 259,
    // which is too far. With a step of -1, start 17 and four texels give 17 and 14.
    const auto grow = [](TexelRange& range, std::int32_t first, std::int32_t last, std::int32_t origin,
                         std::int32_t step, std::int32_t start) {
        const std::int32_t lo = ((first - origin) * step + start) & 255;
        const std::int32_t hi = (last - first) * step + lo;
        if (hi < 0 || hi > 255) return range.whole();
        range.include(lo);
        range.include(hi);
    };
    for (const ClipArea& a : clipAreas(p.drawState)) {
        // Horizontal positions repeat every 2048 columns. Where a wide target reaches the repeat,
        // the rectangle is drawn there instead: x = -1000 in an area that ends at 1100 is drawn
        // from 1048.
        const std::int32_t f = isWideTarget(a.target) && a.x1 >= v0.x + 2048 ? v0.x + 2048 : v0.x;
        // The area is scaled as a whole, while the rectangle is also moved by its sub-pixel shift.
        // At scale 2, with area 0 to 319, x = 300, width 40 and shift 1, the result is 601 to 640.
        const std::int32_t x0 = std::max(s * a.x0, s * f + shiftX),
                           x1 = std::min(s * (a.x1 + 1), s * (f + width) + shiftX);
        const std::int32_t y0 = std::max(s * a.y0, s * v0.y + shiftY),
                           y1 = std::min(s * (a.y1 + 1), s * (v0.y + height) + shiftY);
        if (x0 >= x1 || y0 >= y1) continue;
        selectTarget(a.target);
        addQuad(nativeOf(VramRect{x0, y0, x1, y1}, s), VramRect{x0, y0, x1, y1});
        covered = true;
        if (p.textured) {
            // Takes the shift off again to find the native column under the first and last scaled
            // pixel. In the example above, 601 goes back to 300 and 640 to 319. floorDiv keeps
            // this right for negative columns, where plain division would round towards zero.
            grow(u, floorDiv(x0 - shiftX, s), floorDiv(x1 - shiftX - 1, s), f, du, ustart);
            grow(v, floorDiv(y0 - shiftY, s), floorDiv(y1 - shiftY - 1, s), v0.y, dv, vstart);
        }
    }
    // Queued quads already carry their target and origin, so going back to target 0 here doesn't
    // move them.
    selectTarget(0);
    PlanOp op = packDrawState(p, kOpRectangle);
    op.setI32(kOpWordShiftX, shiftX);
    op.setI32(kOpWordShiftY, shiftY);
    op.setI32(kOpWordPosition, v0.x);
    op.setI32(kOpWordPosition + 1, v0.y);
    op.setI32(kOpWordTexStart, ustart);
    op.setI32(kOpWordTexStart + 1, vstart);
    // With the backdrop active the texels come from the snapshot, so no VRAM read is noted and
    // none can force a new batch. Without a covered area the ranges were never filled.
    if (p.textured && covered && !readBackSampling_.active) addTextureReads(p.drawState, u, v);
    emitOp(op, readsDestination(p));
}

// Walks the line in 32.32 fixed point, one pixel for each step along its longer axis, and queues a
// small quad per pixel and area. The whole line becomes a single op, with the colour of each pixel
// in the quad's detail.
void RecordPlan::addLine(const RecordPrimitive& p) {
    const RecordVertex* a = &p.vertices[0];
    const RecordVertex* b = &p.vertices[1];
    // Lines that span too many columns or rows are dropped whole, before they are counted and
    // before anything is queued.
    if (std::abs(b->x - a->x) >= kVramBoundX || std::abs(b->y - a->y) >= kVramBoundY) return;
    ++lines_;
    // There are steps + 1 pixels, since both ends are drawn. When the ends coincide, steps is 0
    // and one pixel is drawn; the divisions below are guarded for that case.
    const std::int32_t steps = std::max(std::abs(b->x - a->x), std::abs(b->y - a->y));
    // The walk goes from left to right. Swapping the pointers, not just the positions, keeps
    // colours and sub-pixel fractions with their own ends.
    if (steps > 0 && a->x > b->x) std::swap(a, b);
    const auto step = [&](std::int32_t delta) { return steps == 0 ? std::int64_t{0} : gpu::edgeStep(delta, steps); };
    const std::int64_t stepX = step(b->x - a->x), stepY = step(b->y - a->y);
    // Both coordinates start near the middle of the pixel. x begins 1024 units of 2^-32 below one
    // half, and y does so only when it moves upwards; this settles which pixel an exact tie falls
    // on.
    std::int64_t x = (static_cast<std::int64_t>(a->x) << 32) + 0x7FFFFC00;
    std::int64_t y = (static_cast<std::int64_t>(a->y) << 32) + 0x80000000 - (stepY < 0 ? 1024 : 0);
    const std::array<std::int32_t, 3> from{a->r, a->g, a->b}, to{b->r, b->g, b->b};
    std::array<std::int32_t, 3> colour{}, colourStep{};
    for (int c = 0; c < 3; ++c) {
        // Colours have 12 fraction bits and start at one half. From 0 to 255 over 10 steps the
        // step is 104448, and the last pixel has 1046528 >> 12 = 255.
        colour[c] = from[c] * 4096 + 2048;
        colourStep[c] = p.gouraud && steps > 0 ? (to[c] - from[c]) * 4096 / steps : 0;
    }
    const std::int32_t s = currentScale_;
    const ClipAreas areas = clipAreas(p.drawState);
    const std::int32_t skipField = p.drawState.skipField;
    for (std::int32_t n = 0; n <= steps; ++n) {
        const auto column = static_cast<std::int32_t>(x >> 32), row = static_cast<std::int32_t>(y >> 32);
        // The skip concerns the drawing alone: position and colour still advance at the end of the
        // loop, so later pixels don't shift.
        if (cropPass_ || skipField < 0 || (row & 1) != skipField) {
            const std::uint32_t pixel = p.gouraud ? packedColour(colour[0] >> 12, colour[1] >> 12, colour[2] >> 12)
                                                  : packedColour(a->r, a->g, a->b);
            // The two ends may have different sub-pixel fractions, so each pixel gets a blend of
            // them by its place along the line.
            const float t = steps == 0 ? 0.0f : static_cast<float>(n) / static_cast<float>(steps);
            const std::int32_t offX = scaledFraction(s, a->subX + t * (b->subX - a->subX));
            const std::int32_t offY = scaledFraction(s, a->subY + t * (b->subY - a->subY));
            for (const ClipArea& area : areas) {
                const bool wide = isWideTarget(area.target);
                // Wide targets take signed positions, so that pixels left of column 0 can land in
                // a margin. The others take them modulo 2048: column -5 stays -5 in a wide target
                // and is 2043 elsewhere.
                const std::int32_t px = wide ? column : column & 0x7FF;
                const std::int32_t py = wide ? signExtend11(row) : row & 0x7FF;
                if (px < area.x0 || px > area.x1 || py < area.y0 || py > area.y1) continue;
                selectTarget(area.target);
                const VramRect quad{std::max(s * area.x0, s * px + offX), std::max(s * area.y0, s * py + offY),
                                    std::min(s * (area.x1 + 1), s * (px + 1) + offX),
                                    std::min(s * (area.y1 + 1), s * (py + 1) + offY)};
                // Clipping the shifted pixel may leave nothing to draw, yet its native pixel is
                // still noted as written, so the tracking doesn't depend on the sub-pixel shift.
                if (!quad.empty()) addPendingQuad(quad, pixel);
                addWrite(VramRect{px, py, px + 1, py + 1});
            }
        }
        x += stepX;
        y += stepY;
        for (int c = 0; c < 3; ++c) colour[c] += colourStep[c];
    }
    selectTarget(0);
    emitOp(packDrawState(p, kOpLinePixel), readsDestination(p));
}

// Continues a flat rectangle into the margins of wide targets, as an extra op after the normal
// one. It applies to axis-aligned shapes whose left and right edges have no sub-pixel part, and to
// textured ones only when they sample the backdrop. It runs after the crop pass, hence scale_.
void RecordPlan::widenRectangle(const RecordPrimitive& p) {
    const AxisRect r = axisRectOf(p);
    if (!r.valid || p.gouraud || (p.textured && !readBackSampling_.active) || r.fx0 != 0 || r.fx1 != 0) return;
    const std::int32_t s = scale_;
    for (const ClipArea& a : clipAreas(p.drawState)) {
        if (!isWideTarget(a.target)) continue;
        const RecordSection& section = sectionOf(a.target);
        const std::int32_t sx0 = section.rect.x0, sx1 = section.rect.x1;
        const std::int32_t y0 = std::max(s * a.y0, s * r.y0 + scaledFraction(s, r.fy0));
        const std::int32_t y1 = std::min(s * (a.y1 + 1), s * r.y1 + scaledFraction(s, r.fy1));
        if (y0 >= y1) continue;
        // Reaching an edge exactly counts: a rectangle from 0 to 320 touches both sides of a
        // section from 0 to 320.
        bool left = r.x0 <= sx0, right = r.x1 >= sx1;
        // A flat rectangle widens only when it spans the section's full width; one that samples
        // the backdrop continues it on each side it reaches.
        if (!readBackSampling_.active && !(left && right)) left = right = false;
        if (!left && !right) continue;
        selectTarget(a.target);
        // k and m are the outer native columns, m exclusive. If the drawing area did not span the
        // section, clipAreas gave it no margin, so k isn't left of the section and no strip
        // results.
        std::int32_t k = std::max(a.x0, sx0 - section.drawnInsets[0]);
        std::int32_t m = std::min(a.x1 + 1, sx1 + section.drawnInsets[1]);
        // Subtracting the offset turns the captured columns back into the primitive's own, so that
        // a strip never samples outside the capture.
        if (readBackSampling_.active) {
            k = std::max(k, readBackSampling_.capX0 - readBackSampling_.offsetX);
            m = std::min(m, readBackSampling_.capX1 - readBackSampling_.offsetX);
        }
        // Columns are native and scale exactly. Rows may start or end inside a native row, so the
        // noted area is rounded outwards to cover each row touched.
        const auto strip = [&](std::int32_t from, std::int32_t to) {
            addQuad(VramRect{from, floorDiv(y0, s), to, ceilDiv(y1, s)}, VramRect{s * from, y0, s * to, y1});
        };
        // Strips begin where the rectangle or the section ends, whichever is further out, so that
        // a blended rectangle isn't drawn twice on the same pixels. For 0 to 320 with insets of 53
        // they are -53 to 0 and 320 to 373.
        if (left && k < std::min(r.x0, sx0)) strip(k, std::min(r.x0, sx0));
        if (right && std::max(r.x1, sx1) < m) strip(std::max(r.x1, sx1), m);
    }
    selectTarget(0);
    emitOp(packDrawState(p, kOpRectangle), readsDestination(p));
}

// Turns ranges of texels into the VRAM rectangles that hold them, for the hazard test in emitOp.
// Too large a rectangle costs at most an extra batch; one too small would let the op sample texels
// before they are written.
void RecordPlan::addTextureReads(const DrawState& d, TexelRange u, TexelRange v) {
    if (u.lo > u.hi || v.lo > v.hi) return;
    const int k = texelShift(d.texDepth);
    // A window folds coordinates, so the range is replaced by everything the mask can let through:
    // a mask of 31 leaves 0 to 7, a mask of 1 leaves 0 to 247.
    if (d.windowMaskX != 0) u = TexelRange{0, static_cast<std::int32_t>(~(d.windowMaskX * 8) & 255)};
    const std::int32_t base = static_cast<std::int32_t>((d.windowMaskX & d.windowOffsetX) * 8) + (d.pageX << k);
    // Texels become halfwords here. At texDepth 0 with pageX 64 the base is 256, so u from 5 to 10
    // covers columns 261 >> 2 = 65 to 266 >> 2 = 66, two in all. The count is taken before
    // wrapping, as the wrapped last column may be smaller than the first.
    const std::int32_t firstColumn = ((u.lo + base) >> k) & (kVramBoundX - 1);
    const std::int32_t columns = std::min(((u.hi + base) >> k) - ((u.lo + base) >> k) + 1, kVramBoundX);
    if (columns < 1) return;
    if (d.windowMaskY != 0) v = TexelRange{0, static_cast<std::int32_t>(~(d.windowMaskY * 8) & 255)};
    const std::int32_t firstRow =
        (v.lo + d.pageY + static_cast<std::int32_t>((d.windowMaskY & d.windowOffsetY) * 8)) & (kVramBoundY - 1);
    const std::int32_t rows = std::min(v.hi - v.lo + 1, kVramBoundY);
    for (const VramRect& r : splitWrapped(firstColumn, firstRow, columns, rows)) textureReads_.push_back(r);
}

// Finds out whether the primitive copies snapshot texels one to one onto the screen. That needs u
// - x and v - y to be constant, no texture window, and the texels and pixels to lie inside the
// snapshot. Any failure gives an inactive result, and the texture is then read from VRAM.
RecordPlan::BackdropSampling RecordPlan::samplesBackdrop(const RecordPrimitive& p) const {
    const BackdropSnapshot& snap = snapshot_;
    const DrawState& d = p.drawState;
    if (!snap.valid || !p.textured || d.texDepth != snap.texDepth || d.windowMaskX != 0 || d.windowMaskY != 0)
        return {};
    std::int32_t du = 0, dv = 0, minX = 0, minY = 0, maxX = 0, maxY = 0;
    if (p.shape == kShapePolygon) {
        const RecordVertex& v0 = p.vertices[0];
        du = v0.u - v0.x, dv = v0.v - v0.y;
        minX = maxX = v0.x, minY = maxY = v0.y;
        for (std::uint32_t i = 0; i < p.vertexCount && i < p.vertices.size(); ++i) {
            const RecordVertex& v = p.vertices[i];
            // A single vertex with a fraction or another offset means scaling, turning or
            // shearing, which a plain offset can't express.
            if (v.subX != 0 || v.subY != 0 || v.u - v.x != du || v.v - v.y != dv) return {};
            minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
            minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
        }
    } else if (p.shape == kShapeRectangle) {
        // A flip makes u or v fall as the position rises, so no constant offset exists.
        if (p.flipX || p.flipY) return {};
        const RecordVertex& v0 = p.vertices[0];
        du = v0.u - v0.x, dv = v0.v - v0.y;
        minX = v0.x, minY = v0.y;
        maxX = v0.x + static_cast<std::int32_t>(p.width), maxY = v0.y + static_cast<std::int32_t>(p.height);
    } else {
        return {};
    }
    // The far bounds are exclusive, so 256 is allowed: the last texel used is then 255. Ranges
    // that would wrap round the page are refused.
    const std::int32_t u0 = minX + du, u1 = maxX + du, v0 = minY + dv, v1 = maxY + dv;
    if (u0 < 0 || u1 > 256 || v0 < 0 || v1 > 256 || u0 >= u1 || v0 >= v1) return {};
    const std::int32_t pageU = d.pageX << texelShift(d.texDepth);
    if (u0 + pageU < snap.texX0 || u1 + pageU > snap.texX1 || v0 + d.pageY < snap.texY0 || v1 + d.pageY > snap.texY1)
        return {};
    // The offset leads from a native position to its place in the snapshot. With pageU and texX0
    // both 256, du = -32 and areaX0 = 8 it is -24: the pixel at x = 40 has u = 8 and lands at 16,
    // eight columns into the area.
    BackdropSampling sampling{.offsetX = pageU + du - snap.texX0 + snap.areaX0,
                              .offsetY = d.pageY + dv - snap.texY0 + snap.areaY0,
                              .capX0 = snap.capX0,
                              .capY0 = snap.capY0,
                              .capX1 = snap.capX1,
                              .capY1 = snap.capY1,
                              .params = snap.params,
                              .active = true};
    // The drawn bounds, moved by the offset, must also lie within the captured area; otherwise
    // some pixels would have nothing captured to read.
    if (snap.capX0 > minX + sampling.offsetX || maxX + sampling.offsetX > snap.capX1 ||
        snap.capY0 > minY + sampling.offsetY || maxY + sampling.offsetY > snap.capY1)
        return {};
    return sampling;
}

}  // namespace psx::present
