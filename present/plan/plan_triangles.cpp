// Polygons: each triangle's set-up at the internal scale, its part quads narrowed to its edges,
// the native spans it writes, its colour and texture gradients, the texels it reads and the
// depth record of a depth-tested triangle.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "present/plan/plan_arithmetic.hpp"
#include "present/plan/record_plan.hpp"

namespace psx::present {

namespace {

using namespace plan_math;

// Change per scaled column and per scaled row. Both stay 0 for attributes the primitive doesn't
// have.
struct Gradient {
    std::int32_t dx = 0, dy = 0;
};

// The steps of an attribute plane over the sorted vertices, 8.24 with the low 12 bits clear.
Gradient gradientOf(const TriangleSetup& setup, std::int32_t SetupVertex::*q) {
    const SetupVertex &v0 = setup.vertices[0], &v1 = setup.vertices[1], &v2 = setup.vertices[2];
    const std::int64_t q0 = v0.*q, q1 = v1.*q, q2 = v2.*q;
    // Cross products of the edges, with 64-bit operands so the products don't overflow. Divided by
    // det they give the slope, so setup must be valid here; addTriangle checks that first.
    const std::int64_t gx = (std::int64_t{v2.y} - v1.y) * (q1 - q0) - (std::int64_t{v1.y} - v0.y) * (q2 - q1);
    const std::int64_t gy = (q2 - q1) * (std::int64_t{v1.x} - v0.x) - (q1 - q0) * (std::int64_t{v2.x} - v1.x);
    // Dividing between the two factors of 4096 is what leaves the low 12 bits clear: a slope of
    // one third gives 4096 / 3 = 1365, and 1365 * 4096 = 5591040.
    return Gradient{static_cast<std::int32_t>(gx * 4096 / setup.det * 4096),
                    static_cast<std::int32_t>(gy * 4096 / setup.det * 4096)};
}

// Moves the value from the core vertex back to position (0, 0). With value 50, dx = 2 and the core
// at (10, 0) the base is 30. The sums wrap modulo 2^32, and adding the steps up again undoes the
// wrap exactly.
std::uint32_t planeBase(std::uint32_t value, const SetupVertex& core, const Gradient& g) {
    return value - (static_cast<std::uint32_t>(core.x) * static_cast<std::uint32_t>(g.dx) +
                    static_cast<std::uint32_t>(core.y) * static_cast<std::uint32_t>(g.dy));
}

// The limits are in native pixels, so pass native vertices: scaled ones would be refused too
// early.
bool edgeTooLong(const std::array<SetupVertex, 3>& t) {
    for (int i = 0; i < 3; ++i) {
        const SetupVertex &p = t[i], &q = t[(i + 1) % 3];
        if (std::abs(p.x - q.x) > kVramBoundX - 1 || std::abs(p.y - q.y) > kVramBoundY - 1) return true;
    }
    return false;
}

}  // namespace

// Four vertices make two triangles, 0-1-2 and 1-2-3, each with its own op; fewer than three make
// none. bias lives outside the loop, so correctTexture meets the second triangle with the flags
// left by the first.
void RecordPlan::addPolygon(const RecordPrimitive& p) {
    const int triangles = p.vertexCount >= 4 ? 2 : p.vertexCount == 3 ? 1 : 0;
    TextureBias bias;
    for (int part = 0; part < triangles; ++part) {
        std::array<SetupVertex, 3> scaled, native;
        for (int i = 0; i < 3; ++i) {
            const RecordVertex& v = p.vertices[part + i];
            const ScaledVertex position = scaledVertex(v);
            native[i] = SetupVertex{v.x, v.y, v.u, v.v, v.r, v.g, v.b};
            scaled[i] = native[i];
            scaled[i].x = position.x;
            scaled[i].y = position.y;
        }
        // May rewrite texture v values, and does so in the scaled copy, from which the gradients
        // are taken. The native copy serves for edges and rows alone.
        if (p.textured) correctTexture(scaled, currentScale_, bias);
        addTriangle(scaled, native, p, part, bias);
    }
}

// Works with two set-ups: the scaled one decides what is drawn, the native one decides which
// pixels count as written for later primitives. Quads and rows are queued for each clip area, then
// a single op with both parts is emitted.
void RecordPlan::addTriangle(const std::array<SetupVertex, 3>& scaled, const std::array<SetupVertex, 3>& native,
                             const RecordPrimitive& p, int part, TextureBias bias) {
    const std::int32_t s = currentScale_;
    const TriangleSetup setup = setupTriangle(scaled[0], scaled[1], scaled[2], s);
    if (!setup.valid || edgeTooLong(native)) return;
    const TriangleSetup nativeSetup = s == 1 ? setup : setupTriangle(native[0], native[1], native[2], 1);

    const Gradient none;
    const Gradient r = p.gouraud ? gradientOf(setup, &SetupVertex::r) : none;
    const Gradient g = p.gouraud ? gradientOf(setup, &SetupVertex::g) : none;
    const Gradient b = p.gouraud ? gradientOf(setup, &SetupVertex::b) : none;
    const Gradient u = p.textured ? gradientOf(setup, &SetupVertex::u) : none;
    const Gradient v = p.textured ? gradientOf(setup, &SetupVertex::v) : none;
    const SetupVertex& core = setup.vertices[setup.coreVertex];
    const auto colourBase = [&](std::int32_t value, const Gradient& gradient) {
        // 0x800000 is half a colour level, so the value starts in the middle of its level.
        return planeBase(static_cast<std::uint32_t>(value) << 24 | 0x800000, core, gradient);
    };
    const auto textureBase = [&](std::int32_t value, const Gradient& gradient, bool biased) {
        // The start inside the texel shrinks with the scale: half a texel at scale 1, an eighth at
        // scale 4. A biased axis gets a further 1 - 1/s, at scale 4 three quarters, which makes
        // seven eighths and still stays within the texel.
        std::uint32_t start = (static_cast<std::uint32_t>(value) << 24) + (static_cast<std::uint32_t>(2048 / s) << 12);
        if (biased && s > 1) start += 0x1000000 - (static_cast<std::uint32_t>(4096 / s) << 12);
        return planeBase(start, core, gradient);
    };

    for (const ClipArea& area : clipAreas(p.drawState)) {
        selectTarget(area.target);
        const bool wide = isWideTarget(area.target);
        for (int k = 0; k < 2; ++k) {
            const TrianglePartSetup& scaledPart = setup.parts[k];
            // The part's rows are half-open and the area's last row is inclusive, so the area's
            // end is (y1 + 1) scaled.
            const std::int32_t top = std::max(s * area.y0, scaledPart.firstRow);
            const std::int32_t bottom = std::min(s * (area.y1 + 1), scaledPart.endRow);
            bool quadAdded = false;
            VramRect quad;
            if (top < bottom) {
                quad = narrowToPart(scaledPart, VramRect{s * area.x0, top, s * (area.x1 + 1), bottom}, wide);
                if (quad.x0 < quad.x1) {
                    // The detail says which of the op's two sets of edge words the quad belongs
                    // to.
                    addPendingQuad(quad, static_cast<std::uint32_t>(k));
                    quadAdded = true;
                }
            }
            if (!nativeSetup.valid) {
                // Degenerate at native resolution: drawn, but no later primitive waits for it.
                if (quadAdded) {
                    // This list feeds the depth groups, the snapshot test and the log, but not
                    // written_, which is why later reads don't cause a new batch.
                    pendingDisplayWrites_.push_back(TargetRect{target_, toTargetUnits(nativeOf(quad, s))});
                }
                continue;
            }
            const TrianglePartSetup& nativePart = nativeSetup.parts[k];
            const std::int32_t firstRow = std::max(area.y0, nativePart.firstRow);
            const std::int32_t endRow = std::min(area.y1 + 1, nativePart.endRow);
            if (firstRow >= endRow) continue;
            // addPartRows fills pendingWrites_ directly and bypasses addWrite, so the flag has to
            // be set here. Otherwise a triangle with native rows but no quad would be dropped by
            // emitOp.
            pending_ = true;
            addPartRows(nativePart, firstRow, endRow, area.x0, area.x1 + 1, wide);
        }
    }
    selectTarget(0);

    PlanOp op = packDrawState(p, kOpTriangle);
    const std::array<std::uint32_t, 5> bases{colourBase(core.r, r), colourBase(core.g, g), colourBase(core.b, b),
                                             textureBase(core.u, u, bias.u), textureBase(core.v, v, bias.v)};
    const std::array<Gradient, 5> gradients{r, g, b, u, v};
    // With the backdrop sampled, the u and v words carry the read-back offsets and params instead.
    const int attributes = readBackSampling_.active ? 3 : 5;
    for (int i = 0; i < attributes; ++i) {
        op.words[kOpWordBases + i] = bases[i];
        op.setI32(kOpWordStepsX + i, gradients[i].dx);
        op.setI32(kOpWordStepsY + i, gradients[i].dy);
    }
    for (int k = 0; k < 2; ++k) {
        const TrianglePartSetup& part = setup.parts[k];
        const int w = kOpWordParts + k * kOpWordsPerPart;
        // One word for the row origin, then four 64-bit values of two words each, thus words 0 to
        // 8 of the part.
        op.setI32(w, part.yOrigin);
        op.setI64(w + 1, part.leftStart);
        op.setI64(w + 3, part.rightStart);
        op.setI64(w + 5, part.leftStep);
        op.setI64(w + 7, part.rightStep);
    }
    // Runs before emitOp because it may add depth flags to op, and emitOp reads them to choose the
    // depth group.
    const std::optional<PlanOp> depth = depthRecord(p, part, op);

    if (p.textured && !readBackSampling_.active) {
        // The texels the plane reaches at the vertices, widened by one step each way.
        const auto rangeOf = [&](const Gradient& gradient, std::uint32_t base) {
            std::int64_t lo = INT64_MAX, hi = INT64_MIN;
            for (const SetupVertex& vertex : setup.vertices) {
                // Done in 64 bits without wrapping, so that lo and hi keep their true distance
                // from each other.
                const std::int64_t value =
                    std::int64_t{gradient.dx} * vertex.x + std::int64_t{gradient.dy} * vertex.y + base;
                lo = std::min(lo, value);
                hi = std::max(hi, value);
            }
            // A pixel centre may lie up to a step outside the vertices' values, so both ends are
            // moved out by one step in x and one in y.
            const std::int64_t reach = std::llabs(gradient.dx) + std::llabs(gradient.dy);
            lo -= reach + 1;
            hi += reach + 1;
            TexelRange range;
            // Bits 24 to 31 hold the texel and the bits above count full laps of 256. If both ends
            // are in the same lap, 10 to 20 stays 10 to 20; if the range runs from 250 to 260 it
            // crosses a lap, and all texels are taken.
            if ((lo >> 32) != (hi >> 32)) {
                range.whole();
            } else {
                range.include(static_cast<std::int32_t>((lo >> 24) & 255));
                range.include(static_cast<std::int32_t>((hi >> 24) & 255));
            }
            return range;
        };
        addTextureReads(p.drawState, rangeOf(u, bases[3]), rangeOf(v, bases[4]));
    }
    emitOp(op, p.semiTransparent || p.drawState.maskCheck, depth ? &*depth : nullptr);
}

void RecordPlan::addPartRows(const TrianglePartSetup& part, std::int32_t firstRow, std::int32_t endRow,
                             std::int32_t x0, std::int32_t x1, bool wide) {
    // The rows are written in place, at most one per row: no capacity check per row, and the
    // target's units are worked out once where they are a plain offset.
    const std::size_t start = pendingWrites_.size();
    // Reserves one entry per row. The pointer below is taken after this, as resizing may move the
    // storage, and nothing may add to pendingWrites_ during the walk.
    pendingWrites_.resize(start + static_cast<std::size_t>(endRow - firstRow));
    TargetRect* out = pendingWrites_.data() + start;
    const std::uint32_t target = target_;
    const auto walk = [&](auto units) {
        forEachPartRow(part, firstRow, endRow, x0, x1, wide, [&](std::int32_t, const VramRect& span) {
            // Rows without pixels leave no entry, so out can lag behind the row count; the resize
            // at the end cuts off the unused entries.
            if (!span.empty()) *out++ = TargetRect{target, units(span)};
        });
    };
    // Mode 2 has another scale than the tracked units and needs the full conversion. In the other
    // modes a shift by the origin is enough.
    if (coordinateMode_ == 2) {
        walk([&](const VramRect& n) { return toSceneLayerUnits(n); });
    } else {
        walk([dx = originX_, dy = originY_](const VramRect& n) {
            return VramRect{n.x0 - dx, n.y0 - dy, n.x1 - dx, n.y1 - dy};
        });
    }
    pendingWrites_.resize(static_cast<std::size_t>(out - pendingWrites_.data()));
}

// Gives the depth plane of one triangle and marks op as depth-tested. Opaque polygons whose
// writerPc matches a class qualify, except on the second crop layer. The flags are added after all
// tests have passed, so a refused triangle leaves op unchanged.
std::optional<PlanOp> RecordPlan::depthRecord(const RecordPrimitive& p, int part, PlanOp& op) {
    if (!depthClasses_ || (cropPass_ && layer_ == 1) || p.shape != kShapePolygon || p.semiTransparent ||
        p.writerPc == 0)
        return std::nullopt;
    const auto found = std::ranges::find_if(*depthClasses_, [&](const DepthClass& c) { return c.key == p.writerPc; });
    if (found == depthClasses_->end()) return std::nullopt;
    const std::uint32_t count = std::min<std::uint32_t>(p.vertexCount, 4);
    const std::uint32_t groupKey = p.vertices[0].extra[1];
    // Looks at all vertices of the polygon, not just this triangle's, so both halves of a
    // four-vertex shape get the same answer.
    for (std::uint32_t i = 0; i < count; ++i) {
        const RecordVertex& vertex = p.vertices[i];
        // Written as a negated comparison so that a NaN depth is refused along with zero and
        // negative ones; the division below relies on it.
        if (!(vertex.depth > 0)) return std::nullopt;
        // In the grouped mode the vertices must share one key, and a key of 0 means none.
        if (found->mode == kDepthModeGrouped && (groupKey == 0 || vertex.extra[1] != groupKey)) return std::nullopt;
    }
    op.words[0] |= found->mode == kDepthModeFront     ? kOpDepthTested | kOpDepthMode1
                   : found->mode == kDepthModeGrouped ? kOpDepthTested | kOpDepthMode2
                                                      : kOpDepthTested;

    std::array<double, 3> x{}, y{}, inverse{};
    float offset = 0;
    for (int i = 0; i < 3; ++i) {
        const RecordVertex& vertex = p.vertices[part + i];
        x[i] = vertex.x + static_cast<double>(vertex.subX);
        y[i] = vertex.y + static_cast<double>(vertex.subY);
        // The reciprocal of depth changes linearly across the screen under perspective, so a plane
        // with two slopes describes it fully.
        inverse[i] = 1.0 / static_cast<double>(vertex.depth);
        // Takes the largest of the three offsets, stored as float bits. It starts at 0, so
        // negative offsets have no effect.
        offset = std::max(offset, std::bit_cast<float>(vertex.extra[0]));
    }
    const double h = inverse[0];
    const double d = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    double gx = 0, gy = 0;
    // d is twice the signed area. For a triangle with almost none the slopes stay 0 and the depth
    // is that of its first vertex, instead of a division by nearly zero.
    if (std::abs(d) > 1e-9) {
        const double c1 = inverse[1] - h, c2 = inverse[2] - h;
        // For (0, 0), (10, 0), (0, 10) with reciprocals 0.1, 0.2, 0.1, d is 100, gx = 10 * 0.1 /
        // 100 = 0.01 and gy = 0; ten columns on, the value is 0.2 again.
        gx = ((y[2] - y[0]) * c1 - (y[1] - y[0]) * c2) / d;
        gy = ((x[1] - x[0]) * c2 - (x[2] - x[0]) * c1) / d;
    }
    PlanOp depth;
    depth.words[0] = kOpDepth;
    // The plane is stored as its value at the triangle's first vertex, the two slopes and that
    // vertex's native position, so it doesn't depend on the drawing scale.
    depth.setF32(1, static_cast<float>(h));
    depth.setF32(2, static_cast<float>(gx));
    depth.setF32(3, static_cast<float>(gy));
    depth.setF32(4, static_cast<float>(x[0]));
    depth.setF32(5, static_cast<float>(y[0]));
    depth.setF32(6, found->bias + offset);
    depth.words[7] = found->mode == kDepthModeGrouped ? groupId(groupKey) : 0;
    return depth;
}

}  // namespace psx::present
