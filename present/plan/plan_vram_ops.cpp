// Fills, VRAM copies and uploads: rectangles that address the VRAM directly, so they wrap at its
// right and bottom edges and are drawn into every target that shows them.

#include <algorithm>

#include "present/plan/plan_arithmetic.hpp"
#include "present/plan/record_plan.hpp"

namespace psx::present {

namespace {

// Widest run of columns that one op of an overlapping copy moves: a 300-pixel row goes out as 128,
// 128 and 44.
constexpr std::int32_t kCopyChunk = 128;

using namespace plan_math;

// The far edges are exclusive, so a rectangle ending exactly at the bound is still inside.
bool leavesVram(const VramRect& r) { return r.x0 < 0 || r.y0 < 0 || r.x1 > kVramBoundX || r.y1 > kVramBoundY; }

std::uint32_t maskBits(bool maskCheck, bool maskSet) {
    return (maskCheck ? kOpMaskCheck : 0) | (maskSet ? kOpMaskSet : 0);
}

}  // namespace

// Queues the quads for every target first and emits a single op for all of them at the end. Wide
// sections also get the fill in their side margins, which have no VRAM address of their own.
void RecordPlan::addFill(const RecordFill& fill) {
    const WrappedRects rects = splitWrapped(fill.x, fill.y, fill.width, fill.height);
    addRectQuads(rects);
    addCropQuads(rects, 0);
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        const RecordSection& section = sections_[i];
        if (section.isCrop()) continue;
        selectTarget(static_cast<std::uint32_t>(i + 1));
        const VramRect& area = section.rect;
        for (const VramRect& r : rects) {
            // Only a piece spanning the section's full width runs on into the margins. With a
            // section at x 0 to 320 and insets of 16, a fill of 0 to 320 adds strips -16 to 0 and
            // 320 to 336, while one of 0 to 200 adds none.
            if (r.x0 > area.x0 || r.x1 < area.x1) continue;
            const std::int32_t top = std::max(area.y0, r.y0), bottom = std::min(area.y1, r.y1);
            if (top >= bottom) continue;
            const VramRect left{area.x0 - section.drawnInsets[0], top, area.x0, bottom};
            const VramRect right{area.x1, top, area.x1 + section.drawnInsets[1], bottom};
            for (const VramRect& strip : {left, right}) addQuad(strip, scaled(strip, scale_));
        }
    }
    // The loop leaves the last wide section's target selected, so return to the main VRAM before
    // emitting.
    selectTarget(0);
    PlanOp op;
    // Zero sets the skip flag alone, a positive value adds the odd-lines flag, and a negative one
    // sets neither, so every line is filled.
    op.words[0] = kOpFill | (fill.skipField == 0  ? kOpSkipLines
                             : fill.skipField > 0 ? kOpSkipLines | kOpSkipOddLines
                                                  : 0);
    op.words[kOpWordColour] = fill.color;
    emitOp(op, false);
}

// Takes one of three paths: chunked when source and destination overlap, one whole-pixel op when
// there are no fractions, otherwise a single op placed in scaled pixels.
void RecordPlan::addCopy(const RecordCopy& c) {
    PlanOp op;
    op.words[0] = kOpCopy | maskBits(c.maskCheck, c.maskSet);
    if (spansOverlap(c.srcX, c.dstX, c.width, kVramBoundX) && spansOverlap(c.srcY, c.dstY, c.height, kVramBoundY)) {
        // In the emulated GPU's order: rows, then chunks of columns, each its own op so that a
        // chunk reading what an earlier one wrote starts a new batch.
        for (std::int32_t i = 0; i < c.height; ++i)
            for (std::int32_t k = 0; k < c.width; k += kCopyChunk)
                copyExact(op, c.srcX + k, c.srcY + i, c.dstX + k, c.dstY + i, std::min(c.width - k, kCopyChunk), 1);
        return;
    }
    const SubPixel none;
    if (c.srcSub == none && c.dstSub == none && c.sizeSub == none) {
        copyExact(op, c.srcX, c.srcY, c.dstX, c.dstY, c.width, c.height);
        return;
    }
    const std::int32_t s = scale_;
    const std::int32_t x0 = s * c.dstX + scaledFraction(s, c.dstSub.x);
    const std::int32_t y0 = s * c.dstY + scaledFraction(s, c.dstSub.y);
    // The far edge converts the sum of position and size fractions in one go, not each separately.
    const std::int32_t x1 = s * (c.dstX + c.width) + scaledFraction(s, c.dstSub.x + c.sizeSub.x);
    const std::int32_t y1 = s * (c.dstY + c.height) + scaledFraction(s, c.dstSub.y + c.sizeSub.y);
    // The fractions can shrink the copy to nothing at this scale. No quad or read is queued yet,
    // so returning leaves nothing pending.
    if (x0 >= x1 || y0 >= y1) return;
    const VramRect destination = nativeOf(VramRect{x0, y0, x1, y1}, s);
    const std::int32_t sourceX = s * c.srcX + scaledFraction(s, c.srcSub.x);
    const std::int32_t sourceY = s * c.srcY + scaledFraction(s, c.srcSub.y);
    // Rounds outwards to cover each native pixel touched: at scale 4, scaled columns 41 to 49 give
    // native 10 to 13.
    const VramRect source{floorDiv(sourceX, s), floorDiv(sourceY, s), ceilDiv(sourceX + x1 - x0, s),
                          ceilDiv(sourceY + y1 - y0, s)};
    // This path does not split at the VRAM edges, so a copy crossing one drops its fractions and
    // goes through copyExact, which wraps.
    if (leavesVram(destination) || leavesVram(source)) {
        copyExact(op, c.srcX, c.srcY, c.dstX, c.dstY, c.width, c.height);
        return;
    }
    addScaledQuads(destination, VramRect{x0, y0, x1, y1});
    addCropQuads(splitWrapped(c.dstX, c.dstY, c.width, c.height), 0);
    textureReads_.push_back(source);
    // The position words hold whole pixels only; the shift carries the remaining
    // source-minus-destination offset in scaled pixels, so fractions of 3 and 1 give 2.
    op.setI32(kOpWordShiftX, scaledFraction(s, c.srcSub.x) - scaledFraction(s, c.dstSub.x));
    op.setI32(kOpWordShiftY, scaledFraction(s, c.srcSub.y) - scaledFraction(s, c.dstSub.y));
    op.setI32(kOpWordPosition, c.dstX);
    op.setI32(kOpWordPosition + 1, c.dstY);
    op.setI32(kOpWordPosition + 2, c.srcX);
    op.setI32(kOpWordPosition + 3, c.srcY);
    // With the mask check on, the result depends on what the destination already holds.
    emitOp(op, c.maskCheck);
}

// Works on a copy of the template, so addCopy can pass the same one for each chunk. Source and
// destination are split separately, since either may wrap without the other.
void RecordPlan::copyExact(const PlanOp& templateOp, std::int32_t srcX, std::int32_t srcY, std::int32_t dstX,
                           std::int32_t dstY, std::int32_t width, std::int32_t height) {
    const WrappedRects rects = splitWrapped(dstX, dstY, width, height);
    addRectQuads(rects);
    addCropQuads(rects, 0);
    for (const VramRect& r : splitWrapped(srcX, srcY, width, height)) textureReads_.push_back(r);
    PlanOp op = templateOp;
    // Masking wraps the start into the VRAM, which relies on power-of-two bounds: with a width of
    // 1024, x 1030 becomes 6.
    op.setI32(kOpWordPosition, dstX & (kVramBoundX - 1));
    op.setI32(kOpWordPosition + 1, dstY & (kVramBoundY - 1));
    op.setI32(kOpWordPosition + 2, srcX & (kVramBoundX - 1));
    op.setI32(kOpWordPosition + 3, srcY & (kVramBoundY - 1));
    emitOp(op, (templateOp.words[0] & kOpMaskCheck) != 0);
}

void RecordPlan::addUpload(const RecordUpload& upload) {
    const WrappedRects rects = splitWrapped(upload.x, upload.y, upload.width, upload.height);
    addRectQuads(rects);
    // A whole-VRAM upload lands in a crop section's scene layer, any other in its UI layer.
    const bool wholeVram = upload.width >= kVramBoundX && upload.height >= kVramBoundY;
    addCropQuads(rects, wholeVram ? 0 : 1);
    PlanOp op;
    op.words[0] = kOpUpload | maskBits(upload.maskCheck, upload.maskSet);
    // Here the four position words are x, y, width and height, not the destination and source pair
    // of a copy. The start is left unwrapped; only the quads are split.
    op.setI32(kOpWordPosition, upload.x);
    op.setI32(kOpWordPosition + 1, upload.y);
    op.setI32(kOpWordPosition + 2, upload.width);
    op.setI32(kOpWordPosition + 3, upload.height);
    op.words[kOpWordPoolOffset] = upload.poolOffset;
    emitOp(op, upload.maskCheck);
}

}  // namespace psx::present
