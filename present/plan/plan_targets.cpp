// The record plan's targets, pending quads and write rectangles, batches and depth groups.

#include <algorithm>

#include "present/plan/plan_arithmetic.hpp"
#include "present/plan/record_plan.hpp"

namespace psx::present {

namespace {

using namespace plan_math;

// The flag is needed because a fresh box is all zeros: joined with 100 to 200 it would stretch
// from 0 to 200. The first rectangle therefore replaces the box.
void grow(VramRect& box, bool& empty, const VramRect& r) {
    if (empty) {
        box = r;
        empty = false;
        return;
    }
    box = VramRect{std::min(box.x0, r.x0), std::min(box.y0, r.y0), std::max(box.x1, r.x1), std::max(box.y1, r.y1)};
}

}  // namespace

// The scale of the units in which a target's quads are turned back to native ones. Crop sections
// use their scene scale on either layer. Target 0 has no section and must not reach sectionOf.
std::int32_t RecordPlan::baseScale(std::uint32_t target) const {
    if (target > 0 && sectionOf(target).isCrop()) return sectionOf(target).sceneScale;
    return scale_;
}

// Sets the origin that later quads and writes are measured from. It reads currentScale_ and
// layer_, so these have to be changed before the call, not after it.
void RecordPlan::selectTarget(std::uint32_t target) {
    target_ = target;
    if (target == 0) {
        originX_ = originY_ = scaledOriginX_ = scaledOriginY_ = 0;
        coordinateMode_ = 0;
        return;
    }
    const RecordSection& section = sectionOf(target);
    // The margin lies left of the section's first column: with x0 = 0 and a margin of 53 the
    // origin is -53, so column 0 sits at 53, or at 212 at scale 4.
    originX_ = section.rect.x0 - section.margin;
    originY_ = section.rect.y0;
    scaledOriginX_ = originX_ * currentScale_;
    scaledOriginY_ = originY_ * currentScale_;
    coordinateMode_ = 0;
    // Mode 1 is the first layer of a crop section and mode 2 the second. The second layer has its
    // own scaled origin, which replaces the one worked out from the section.
    if (section.isCrop()) {
        coordinateMode_ = static_cast<std::uint32_t>(layer_ + 1);
        if (layer_ == 1) scaledOriginX_ = section.uiX, scaledOriginY_ = section.uiY;
    }
}

// Places a rectangle of the second layer in the units the first one is tracked in, rounding
// outwards so that the tracked area covers it. With scale 2, origin 10 and scene scale 4, columns
// 8 to 16 become 6 / 4 and 22 / 4, thus 1 to 6.
VramRect RecordPlan::toSceneLayerUnits(const VramRect& n) const {
    const std::int64_t s = currentScale_, scene = sectionOf(target_).sceneScale;
    return VramRect{floorDiv(s * n.x0 - scaledOriginX_, scene), floorDiv(s * n.y0 - scaledOriginY_, scene),
                    ceilDiv(s * n.x1 - scaledOriginX_, scene), ceilDiv(s * n.y1 - scaledOriginY_, scene)};
}

// Takes scaled coordinates and stores them relative to the selected target. The quad's op index
// isn't known yet; emitOp fills it in when the op gets its place in ops_.
void RecordPlan::addPendingQuad(const VramRect& q, std::uint32_t detail) {
    pendingQuads_.push_back(PendingQuad{target_, PlanQuad{.x0 = q.x0 - scaledOriginX_,
                                                          .y0 = q.y0 - scaledOriginY_,
                                                          .x1 = q.x1 - scaledOriginX_,
                                                          .y1 = q.y1 - scaledOriginY_,
                                                          .op = 0,
                                                          .detail = detail,
                                                          .mode = coordinateMode_}});
    pending_ = true;
}

// Also sets pending_, so an op whose quads were all clipped away is still emitted if it has native
// writes.
void RecordPlan::addWrite(const VramRect& native) {
    pendingWrites_.push_back(TargetRect{target_, toTargetUnits(native)});
    pending_ = true;
}

// The two rectangles describe the same area: the scaled one is drawn, the native one is tracked
// for hazards.
void RecordPlan::addQuad(const VramRect& native, const VramRect& scaled, std::uint32_t detail) {
    addPendingQuad(scaled, detail);
    addWrite(native);
}

// Draws the rectangles into the main target and repeats them in each section that isn't a crop,
// cut to the section's rectangle, so margins stay as they are. The quads wait for the caller's
// emitOp.
void RecordPlan::addRectQuads(const WrappedRects& rects) {
    selectTarget(0);
    for (const VramRect& r : rects) addQuad(r, scaled(r, scale_));
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        if (sections_[i].isCrop()) continue;
        selectTarget(static_cast<std::uint32_t>(i + 1));
        for (const VramRect& r : rects) {
            const VramRect c = intersect(r, sections_[i].rect);
            if (!c.empty()) addQuad(c, scaled(c, scale_));
        }
    }
    selectTarget(0);
}

void RecordPlan::addCropQuads(const WrappedRects& rects, int cropLayer) {
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        const RecordSection& section = sections_[i];
        if (!section.isCrop()) continue;
        // Scale and layer go first because selectTarget derives the origin from both. Each section
        // may have its own scale, so this is repeated for each of them.
        currentScale_ = cropLayer == 0 ? section.sceneScale : section.uiScale;
        layer_ = cropLayer;
        selectTarget(static_cast<std::uint32_t>(i + 1));
        for (const VramRect& r : rects) {
            const VramRect c = intersect(r, cropLayer == 0 ? section.rect : section.uiRect);
            if (!c.empty()) addQuad(c, scaled(c, currentScale_));
        }
    }
    // Puts the normal state back before selecting target 0, as the code that follows expects
    // scale_ and layer 0.
    layer_ = 0;
    currentScale_ = scale_;
    selectTarget(0);
}

// For areas whose scaled edges aren't whole native pixels. Both forms are cut to the section
// separately, so the fine edges survive where the section doesn't cut them.
void RecordPlan::addScaledQuads(const VramRect& native, const VramRect& atScale) {
    selectTarget(0);
    addQuad(native, atScale);
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        if (sections_[i].isCrop()) continue;
        selectTarget(static_cast<std::uint32_t>(i + 1));
        const VramRect c = intersect(native, sections_[i].rect);
        if (!c.empty()) addQuad(c, intersect(atScale, scaled(sections_[i].rect, scale_)));
    }
    selectTarget(0);
}

void RecordPlan::discardPending() {
    pendingQuads_.clear();
    pendingWrites_.clear();
    pendingDisplayWrites_.clear();
    textureReads_.clear();
    pending_ = false;
}

// Turns the queued quads and writes into an op of the open batch, or of a new one if the op
// depends on pixels the open batch has written. second is stored right after the op, at its index
// plus one.
void RecordPlan::emitOp(const PlanOp& op, bool readsDestination, const PlanOp* second) {
    // With nothing queued the op is dropped. The texture reads must go too, or they would count
    // against the next op.
    if (!pending_) {
        discardPending();
        return;
    }
    pending_ = false;
    // Textures are read from target 0, so its mask alone is tested here. The op's own writes
    // aren't marked yet and can't make it conflict with itself.
    bool hazard = std::ranges::any_of(textureReads_, [&](const VramRect& r) { return written_[0].test(r); });
    if (!hazard && readsDestination)
        hazard =
            std::ranges::any_of(pendingWrites_, [&](const TargetRect& w) { return written_[w.target].test(w.rect); });
    // Has to come before the op's quads are stored, since closeBatch takes everything in quads_ as
    // part of the old batch.
    if (hazard) closeBatch();

    const auto opIndex = static_cast<std::uint32_t>(ops_.size());
    ops_.push_back(op);
    // Ops with a plain depth test, neither of the two modes, join a depth group. This comes after
    // closeBatch, which ends the open group and changes the parity.
    if ((op.words[0] & (kOpDepthTested | kOpDepthMode1 | kOpDepthMode2)) == kOpDepthTested)
        ops_.back().words[0] |= enterDepthGroup();
    if (second != nullptr) ops_.push_back(*second);

    for (PendingQuad& pending : pendingQuads_) {
        pending.quad.op = opIndex;
        quads_[pending.target].push_back(pending.quad);
        // Quads are relative to their target, so dividing by its base scale gives the box in the
        // same units as the written rectangles.
        const std::int32_t b = baseScale(pending.target);
        const PlanQuad& q = pending.quad;
        const VramRect box = nativeOf(VramRect{q.x0, q.y0, q.x1, q.y1}, b);
        if (!box.empty()) grow(dirty_[pending.target], dirtyEmpty_[pending.target], box);
    }
    for (const TargetRect& w : pendingWrites_) written_[w.target].mark(w.rect);
    // A write of the main target over a snapshot's texels ends it: the one in force, and the one
    // captured earlier in this build for the next.
    for (BackdropSnapshot* snapshot : {&snapshot_, &newSnapshot_}) {
        if (!snapshot->valid) continue;
        const VramRect vram{snapshot->vramX0, snapshot->vramY0, snapshot->vramX1, snapshot->vramY1};
        const auto hits = [&](const TargetRect& w) { return w.target == 0 && w.rect.overlaps(vram); };
        // Display writes count here as well: they change the texels even though no later op waits
        // for them.
        if (std::ranges::any_of(pendingWrites_, hits) || std::ranges::any_of(pendingDisplayWrites_, hits))
            snapshot->valid = false;
    }
    if (writeLog_ != nullptr) {
        for (const TargetRect& w : pendingWrites_)
            writeLog_->push_back(PlanWrite{entryIndex_, opIndex, w.target, w.rect, false});
        for (const TargetRect& w : pendingDisplayWrites_)
            writeLog_->push_back(PlanWrite{entryIndex_, opIndex, w.target, w.rect, true});
    }
    discardPending();
}

// Clears the areas of the group and flips the parity, so ops of neighbouring groups carry
// different values.
void RecordPlan::closeDepthGroup() {
    for (VramMask& map : depthMaps_)
        if (!map.isEmpty()) map.clear();
    depthWord_ ^= kOpDepthParity;
}

// Ends the batch by recording which quads each target gained and which area they touch, then
// resets the tracking. If a target held 10 quads before and 14 now, its range is 10 to 14, end
// exclusive.
void RecordPlan::closeBatch() {
    if (depthGroupOpen_) {
        closeDepthGroup();
        depthGroupOpen_ = false;
    }
    PlanBatch batch;
    bool any = false;
    for (std::size_t t = 0; t < kPlanTargets; ++t) {
        PlanBatchRange& range = batch.targets[t];
        range.first = batchStart_[t];
        range.end = static_cast<std::uint32_t>(quads_[t].size());
        // Written areas are joined in because a native write can lie outside the quads' boxes, for
        // instance where a shifted pixel was clipped away.
        if (!written_[t].isEmpty()) grow(dirty_[t], dirtyEmpty_[t], written_[t].box());
        if (!dirtyEmpty_[t]) {
            range.x0 = dirty_[t].x0, range.y0 = dirty_[t].y0, range.x1 = dirty_[t].x1, range.y1 = dirty_[t].y1;
        }
        batchStart_[t] = range.end;
        if (!written_[t].isEmpty()) written_[t].clear();
        dirty_[t] = VramRect{};
        dirtyEmpty_[t] = true;
        any = any || range.first < range.end;
    }
    // A batch without quads in any target isn't stored, though masks and boxes have been reset all
    // the same.
    if (any) batches_.push_back(batch);
}

// Ops whose areas don't meet share a group. An op that overlaps the group starts a new one, with
// the other parity. The overlap is tested before the op's own areas are marked.
std::uint32_t RecordPlan::enterDepthGroup() {
    const auto overlaps = [&](const TargetRect& w) { return depthMaps_[w.target].test(w.rect); };
    const bool overlap =
        std::ranges::any_of(pendingWrites_, overlaps) || std::ranges::any_of(pendingDisplayWrites_, overlaps);
    if (overlap || !depthGroupOpen_) {
        // When no group is open there is nothing to flip: closeBatch already changed the parity
        // when it ended the last one.
        if (depthGroupOpen_) closeDepthGroup();
        depthGroupOpen_ = true;
        ++depthGroups_;
    }
    for (const TargetRect& w : pendingWrites_) depthMaps_[w.target].mark(w.rect);
    for (const TargetRect& w : pendingDisplayWrites_) depthMaps_[w.target].mark(w.rect);
    return depthWord_;
}

std::uint32_t RecordPlan::groupId(std::uint32_t key) {
    auto found = std::ranges::find(groupKeys_, key);
    // The position is taken before push_back, which may move the storage and make the iterator
    // invalid.
    const auto position = static_cast<std::uint32_t>(found - groupKeys_.begin());
    if (found == groupKeys_.end()) groupKeys_.push_back(key);
    // Ids run from 1 to 127, and 0 stays free for triangles without a group. The first key gets 1,
    // the 127th gets 127 and the 128th gets 1 again.
    return position % 127 + 1;
}

}  // namespace psx::present
