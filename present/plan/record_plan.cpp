// The record plan's builders: the preamble they share, the walk over a record's entries, the
// backdrop capture and the per-build log line.

#include "present/plan/record_plan.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <variant>

#include "support/log.hpp"

namespace psx::present {

void PlanOp::setF32(int word, float value) { words[word] = std::bit_cast<std::uint32_t>(value); }
float PlanOp::f32(int word) const { return std::bit_cast<float>(words[word]); }

// std::make_unique cannot reach the private constructor, hence the explicit new.
std::unique_ptr<RecordPlan> RecordPlan::create() { return std::unique_ptr<RecordPlan>(new RecordPlan()); }

// Clears the previous build's results while the vectors keep their capacity. It also empties the
// pools, snapshot and depth classes, so a builder must set its own after this call. The sections
// are held as a span and must outlive the build.
void RecordPlan::preamble(std::int32_t scale, std::span<const RecordSection> sections) {
    // Clamped to at least 1 because addCopy divides by the scale.
    scale_ = currentScale_ = std::max(1, scale);
    cropPass_ = false;
    layer_ = 0;
    readBack_ = ReadBackRequest{};
    newSnapshot_ = BackdropSnapshot{};
    readBackSampling_ = BackdropSampling{};
    ops_.clear();
    for (auto& quads : quads_) quads.clear();
    batches_.clear();
    batchStart_ = {};
    lines_ = 0;
    depthGroups_ = 0;
    groupKeys_.clear();
    sections_ = sections;
    anyCrop_ = std::ranges::any_of(sections, [](const RecordSection& s) { return s.isCrop(); });
    selectTarget(0);
    clutPool_ = {};
    uploadPool_ = {};
    snapshot_ = BackdropSnapshot{};
    captureAllowed_ = false;
    depthClasses_.reset();
    entryIndex_ = 0;
}

// Translates the entries strictly in record order, since later ones may read or cover what earlier
// ones drew. The returned reference is this plan itself, so the next build overwrites it.
const RecordPlan& RecordPlan::buildRecord(const FrameRecord& record, std::int32_t scale,
                                          std::span<const RecordSection> sections, const BackdropSnapshot& snapshot,
                                          bool captureAllowed,
                                          std::optional<std::span<const DepthClass>> depthClasses) {
    preamble(scale, sections);
    // The pools are spans, not copies: the data behind them must stay alive for as long as the
    // plan is used.
    clutPool_ = record.clutPool;
    uploadPool_ = record.uploadPool;
    snapshot_ = snapshot;
    captureAllowed_ = captureAllowed;
    depthClasses_ = depthClasses;
    for (const RecordEntry& entry : record.entries) {
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                // The final branch takes whatever type is left, so a new kind of entry needs its
                // own branch ahead of it.
                if constexpr (std::is_same_v<T, RecordPrimitive>)
                    addPrimitive(value);
                else if constexpr (std::is_same_v<T, RecordFill>)
                    addFill(value);
                else if constexpr (std::is_same_v<T, RecordCopy>)
                    addCopy(value);
                else if constexpr (std::is_same_v<T, RecordUpload>)
                    addUpload(value);
                else
                    captureBackdrop(value);
            },
            entry.value);
        // Advances for entries that emit nothing too, so it stays equal to the position in
        // record.entries.
        ++entryIndex_;
    }
    closeBatch();
    // A capture made in this record replaces the snapshot handed in; without one, snapshot_ is
    // passed on as it stands.
    snapshotOut_ = newSnapshot_.valid ? newSnapshot_ : snapshot_;
    logBuild(record.sequence);
    return *this;
}

// Reuses addUpload with the caller's VRAM as the pool. The full size makes addUpload pick the
// scene layer of crop sections.
const RecordPlan& RecordPlan::buildVramSeed(std::span<const std::uint16_t> vram, std::int32_t scale,
                                            std::span<const RecordSection> sections) {
    preamble(scale, sections);
    uploadPool_ = vram;
    addUpload(RecordUpload{.x = 0, .y = 0, .width = kVramBoundX, .height = kVramBoundY});
    closeBatch();
    snapshotOut_ = BackdropSnapshot{};
    logBuild(0);
    return *this;
}

// Emits one copy per crop section and skips the others, so without crop sections the plan has no
// ops. Only crop quads are queued, so the main target is read and not redrawn.
const RecordPlan& RecordPlan::buildSectionFill(std::int32_t scale, std::span<const RecordSection> sections) {
    preamble(scale, sections);
    for (const RecordSection& section : sections) {
        if (!section.isCrop()) continue;
        WrappedRects rects;
        rects.add(section.rect);
        addCropQuads(rects, 0);
        PlanOp op;
        op.words[0] = kOpCopy;
        // Destination and source are the same native position, as only the target differs.
        op.setI32(kOpWordPosition, section.rect.x0);
        op.setI32(kOpWordPosition + 1, section.rect.y0);
        op.setI32(kOpWordPosition + 2, section.rect.x0);
        op.setI32(kOpWordPosition + 3, section.rect.y0);
        emitOp(op, false);
    }
    closeBatch();
    snapshotOut_ = BackdropSnapshot{};
    logBuild(0);
    return *this;
}

void RecordPlan::logBuild(std::uint64_t sequence) const {
    static vantor::log::Channel channel{"record_plan"};
    if (!channel.enabled()) return;
    // Adds up the targets by index, so this sum has to follow any change to kPlanTargets.
    const std::size_t quads = quads_[0].size() + quads_[1].size() + quads_[2].size();
    vantor::log::logf(vantor::log::kDebug, "record_plan",
                      "record {} scale {}: {} ops, {} quads, {} batches, {} depth groups, {} lines", sequence, scale_,
                      ops_.size(), quads, batches_.size(), depthGroups_, lines_);
}

// Plans a read-back of the area from the first wide section that wholly contains it, and describes
// the result in newSnapshot_. A second capture in the same record replaces both.
void RecordPlan::captureBackdrop(const RecordBackdrop& b) {
    if (!captureAllowed_ || b.texDepth > 2 || b.width <= 0 || b.height <= 0) return;
    const auto contains = [&](const RecordSection& s) {
        return !s.isCrop() && b.x >= s.rect.x0 && b.x + b.width <= s.rect.x1 && b.y >= s.rect.y0 &&
               b.y + b.height <= s.rect.y1;
    };
    const auto found = std::ranges::find_if(sections_, contains);
    if (found == sections_.end()) return;
    const RecordSection& section = *found;
    // Ends the open batch so that batches_.size() separates the draws before the capture from
    // those after it: with three batches closed, the request carries 3.
    closeBatch();
    snapshot_.valid = false;

    VramRect capture{b.x, b.y, b.x + b.width, b.y + b.height};
    // An edge lying on the section's edge is moved out over the margin. In a section of 0 to 320
    // with insets of 16, an area of 0 to 320 is captured as -16 to 336, and one of 0 to 200 as -16
    // to 200.
    if (b.x == section.rect.x0) capture.x0 -= section.drawnInsets[0];
    if (b.x + b.width == section.rect.x1) capture.x1 += section.drawnInsets[1];
    readBack_ = ReadBackRequest{.batch = static_cast<std::uint32_t>(batches_.size()),
                                .target = static_cast<std::uint32_t>(found - sections_.begin() + 1),
                                .x0 = capture.x0,
                                .y0 = capture.y0,
                                .x1 = capture.x1,
                                .y1 = capture.y1,
                                .present = true};

    // Turns VRAM columns into texel columns: depths 0, 1 and 2 hold 4, 2 and 1 texels per 16-bit
    // pixel. A source at x 320, 64 wide, spans texels 1280 to 1536 at depth 0. Rows need no shift,
    // and the check above keeps the shift from going negative.
    const int shift = 2 - static_cast<int>(b.texDepth);
    newSnapshot_ = BackdropSnapshot{.texX0 = b.srcX << shift,
                                    .texY0 = b.srcY,
                                    .texX1 = (b.srcX + b.srcWidth) << shift,
                                    .texY1 = b.srcY + b.srcHeight,
                                    .vramX0 = b.srcX,
                                    .vramY0 = b.srcY,
                                    .vramX1 = b.srcX + b.srcWidth,
                                    .vramY1 = b.srcY + b.srcHeight,
                                    .texDepth = static_cast<std::int32_t>(b.texDepth),
                                    .areaX0 = b.x,
                                    .areaY0 = b.y,
                                    .areaX1 = b.x + b.width,
                                    .areaY1 = b.y + b.height,
                                    .capX0 = capture.x0,
                                    .capY0 = capture.y0,
                                    .capX1 = capture.x1,
                                    .capY1 = capture.y1,
                                    .params = b.params,
                                    .valid = true};
}

}  // namespace psx::present
