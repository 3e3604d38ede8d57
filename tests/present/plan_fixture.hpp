/*
 * Supplies the inputs and readers that plan tests share. The small builders fill just the fields a
 * test cares about and leave the rest at their defaults; recordOf then gathers their results into
 * a FrameRecord in argument order. Planner builds that record, keeps the plan alive and logs the
 * writes, which writesOf filters, while quadsOf and quadsIn read quads from the plan itself.
 * Drawing areas here include their last pixel, whereas a VramRect ends one past it.
 */
#pragma once
// Records for the record plan's tests: entries built from a few numbers, a draw state covering
// the whole VRAM, and a plan that is built and read back in one call.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "present/plan/record_plan.hpp"

namespace plan_test {

using namespace psx::present;

inline DrawState wholeVram() {
    DrawState state;
    // These are the last column and row, not the size, because the area's far corner is inclusive.
    state.areaX0 = 0, state.areaY0 = 0, state.areaX1 = 1023, state.areaY1 = 511;
    return state;
}

struct Point {
    std::int32_t x = 0, y = 0;
    std::uint8_t u = 0, v = 0;
};

// Vertices keep the order of the list, three points for a triangle and four for a quad, and the
// list must fit p.vertices.
inline RecordPrimitive polygon(std::initializer_list<Point> points, DrawState state = wholeVram()) {
    RecordPrimitive p;
    p.shape = kShapePolygon;
    p.drawState = state;
    for (const Point& point : points) {
        RecordVertex& v = p.vertices[p.vertexCount++];
        v.x = point.x, v.y = point.y, v.u = point.u, v.v = point.v;
        // Every vertex has the same colour, so it does not vary across the shape, and the three
        // channels differ, so a swapped channel would change the value.
        v.r = 0x80, v.g = 0x40, v.b = 0x20;
    }
    return p;
}

// Works on its own copy, so the caller's primitive stays untextured. The page position is not set
// here; a test that needs another page sets it in drawState.
inline RecordPrimitive textured(RecordPrimitive p) {
    p.textured = true;
    p.drawState.texDepth = 2;
    return p;
}

// Just the top-left corner is a vertex; the extent goes in width and height. Both are unsigned, so
// a negative argument would turn into a huge size.
inline RecordPrimitive rectangle(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                                 DrawState state = wholeVram()) {
    RecordPrimitive p;
    p.shape = kShapeRectangle;
    p.vertexCount = 1;
    p.vertices[0].x = x, p.vertices[0].y = y;
    p.width = w, p.height = h;
    p.drawState = state;
    return p;
}

// Takes positions alone from the points; their u and v are ignored.
inline RecordPrimitive line(Point a, Point b, DrawState state = wholeVram()) {
    RecordPrimitive p;
    p.shape = kShapeLine;
    p.vertexCount = 2;
    p.vertices[0].x = a.x, p.vertices[0].y = a.y;
    p.vertices[1].x = b.x, p.vertices[1].y = b.y;
    p.drawState = state;
    return p;
}

// The default colour is full blue in the 15-bit format, 31 << 10, so it differs from cleared VRAM.
inline RecordFill fill(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint16_t colour = 0x7C00) {
    return RecordFill{.x = x, .y = y, .width = w, .height = h, .color = colour};
}

inline RecordCopy copy(std::int32_t sx, std::int32_t sy, std::int32_t dx, std::int32_t dy, std::int32_t w,
                       std::int32_t h) {
    RecordCopy c;
    c.srcX = sx, c.srcY = sy, c.dstX = dx, c.dstY = dy, c.width = w, c.height = h;
    return c;
}

inline RecordUpload upload(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    return RecordUpload{.x = x, .y = y, .width = w, .height = h};
}

template <class... Entries>
FrameRecord recordOf(const Entries&... entries) {
    // The fold over the comma runs left to right, so the first argument becomes entry 0. Entries
    // of different kinds can be mixed, and no arguments give a record without entries.
    FrameRecord record;
    record.sequence = 7;
    (record.entries.push_back(RecordEntry{entries}), ...);
    return record;
}

// A plan that lives across the builds of one test, as the renderer's does.
struct Planner {
    std::unique_ptr<RecordPlan> plan = RecordPlan::create();
    std::vector<PlanWrite> writes;

    // The plan is given the address of this object's writes, so a Planner has to stay where it was
    // constructed; after a move the plan would still log to the old vector.
    Planner() { plan->setWriteLog(&writes); }

    // Returns a reference to the plan owned here, which the next build changes, so read it first
    // or copy what is needed. An absent depth is distinct from an empty list of depth classes.
    const RecordPlan& build(const FrameRecord& record, std::int32_t scale = 1,
                            std::span<const RecordSection> sections = {}, const BackdropSnapshot& snapshot = {},
                            bool captureAllowed = false,
                            std::optional<std::span<const DepthClass>> depth = std::nullopt) {
        // Emptied first, so that afterwards the log describes this build alone.
        writes.clear();
        return plan->buildRecord(record, scale, sections, snapshot, captureAllowed, depth);
    }
    // The write rectangles of one op in one target.
    std::vector<VramRect> writesOf(std::uint32_t op, std::uint32_t target = 0) const {
        // Rectangles keep the order in which they were logged; an op without writes in the target
        // gives an empty vector.
        std::vector<VramRect> out;
        for (const PlanWrite& w : writes)
            if (w.op == op && w.target == target) out.push_back(w.rect);
        return out;
    }
    std::vector<PlanQuad> quadsOf(std::uint32_t op, std::uint32_t target = 0) const {
        std::vector<PlanQuad> out;
        for (const PlanQuad& q : plan->quads(target))
            if (q.op == op) out.push_back(q);
        return out;
    }
};

// Copies the quads, so the result of one build can be compared with that of a later one on the
// same plan.
inline std::vector<PlanQuad> quadsIn(const RecordPlan& plan, std::uint32_t target) {
    return {plan.quads(target).begin(), plan.quads(target).end()};
}

// x1 and y1 lie one past the last pixel, so the width is x1 - x0.
inline VramRect rect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    return VramRect{x0, y0, x1, y1};
}

// A wide section showing display columns [x0, x1) with margins of `margin` columns.
inline RecordSection wideSection(VramRect display, std::int32_t margin, std::int32_t left, std::int32_t right) {
    // Fields not set here keep the defaults of RecordSection.
    RecordSection section;
    section.rect = display;
    section.margin = margin;
    section.drawnInsets = {left, right};
    return section;
}

inline constexpr std::int32_t kScales[] = {1, 2, 4, 8};

// Backdrops captured from the 320 x 240 picture at the origin, read as 15-bit texels.
// The texture page at the origin, captured without margins:
inline BackdropSnapshot pageZeroBackdrop(std::uint32_t params = 0) {
    // The page and the picture overlap only in part: page rows 240 to 255 lie below the captured
    // area, and picture columns 256 to 319 lie to the right of the page.
    return BackdropSnapshot{.texX0 = 0,
                            .texY0 = 0,
                            .texX1 = 256,
                            .texY1 = 256,
                            .vramX0 = 0,
                            .vramY0 = 0,
                            .vramX1 = 256,
                            .vramY1 = 256,
                            .texDepth = 2,
                            .areaX0 = 0,
                            .areaY0 = 0,
                            .areaX1 = 320,
                            .areaY1 = 240,
                            .capX0 = 0,
                            .capY0 = 0,
                            .capX1 = 320,
                            .capY1 = 240,
                            .params = params,
                            .valid = true};
}
// Held at column 512, captured with 16 columns of margin on each side:
inline BackdropSnapshot capturedBackdrop(std::uint32_t params = 9) {
    // The texture is as wide as the picture, 832 - 512 = 320 columns, while the capture is 352
    // wide: it runs from 0 - 16 to 320 + 16.
    return BackdropSnapshot{.texX0 = 512,
                            .texY0 = 0,
                            .texX1 = 832,
                            .texY1 = 240,
                            .vramX0 = 512,
                            .vramY0 = 0,
                            .vramX1 = 832,
                            .vramY1 = 240,
                            .texDepth = 2,
                            .areaX0 = 0,
                            .areaY0 = 0,
                            .areaX1 = 320,
                            .areaY1 = 240,
                            .capX0 = -16,
                            .capY0 = 0,
                            .capX1 = 336,
                            .capY1 = 240,
                            .params = params,
                            .valid = true};
}

}  // namespace plan_test
