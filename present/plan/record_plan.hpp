#pragma once
// The per-picture translation of a frame record into what the record renderer draws at an
// integer internal scale: ops (one per draw operation), quads per target (screen rectangles
// naming an op), batches (runs of quads none of which reads what an earlier one of the run
// wrote), depth groups, and at most one read-back request for a backdrop capture. The plan keeps
// its memory from build to build; a build allocates nothing once its sequences are warm.
//
// Targets: index 0 is the main scaled VRAM; index i + 1 is the extra target of section i.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "present/plan/plan_coverage.hpp"
#include "present/plan/plan_formats.hpp"
#include "present/plan/plan_geometry.hpp"
#include "present/plan/record_section.hpp"
#include "present/record/frame_record.hpp"
#include "present/record/vram_mask.hpp"

namespace psx::present {

class RecordPlan {
public:
    static std::unique_ptr<RecordPlan> create();

    const RecordPlan& buildRecord(const FrameRecord& record, std::int32_t scale,
                                  std::span<const RecordSection> sections, const BackdropSnapshot& snapshot,
                                  bool captureAllowed, std::optional<std::span<const DepthClass>> depthClasses);
    // Starts a target from the emulated GPU's VRAM: one upload of all 1024 x 512 pixels.
    const RecordPlan& buildVramSeed(std::span<const std::uint16_t> vram, std::int32_t scale,
                                    std::span<const RecordSection> sections);
    // Fills each crop section's target from the main target.
    const RecordPlan& buildSectionFill(std::int32_t scale, std::span<const RecordSection> sections);

    std::span<const PlanOp> ops() const { return ops_; }
    std::span<const PlanQuad> quads(std::size_t target) const { return quads_[target]; }
    std::span<const PlanBatch> batches() const { return batches_; }
    std::span<const std::uint16_t> clutPool() const { return clutPool_; }
    std::span<const std::uint16_t> uploadPool() const { return uploadPool_; }
    const ReadBackRequest& readBack() const { return readBack_; }
    const BackdropSnapshot& snapshotOut() const { return snapshotOut_; }
    std::uint32_t depthGroups() const { return depthGroups_; }
    std::uint32_t lines() const { return lines_; }
    std::int32_t scale() const { return scale_; }

    // While a log is set, every write rectangle of every stored op is appended to it.
    void setWriteLog(std::vector<PlanWrite>* log) { writeLog_ = log; }

private:
    RecordPlan() = default;

    struct TargetRect {
        std::uint32_t target = 0;
        VramRect rect;
    };
    struct PendingQuad {
        std::uint32_t target = 0;
        PlanQuad quad;
    };
    struct ClipArea {
        std::uint32_t target = 0;
        std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // inclusive
    };
    struct ClipAreas {
        std::array<ClipArea, kPlanTargets> areas{};
        int count = 0;
        const ClipArea* begin() const { return areas.data(); }
        const ClipArea* end() const { return areas.data() + count; }
    };
    // What a primitive that samples the backdrop snapshot reads it with.
    struct BackdropSampling {
        std::int32_t offsetX = 0, offsetY = 0;
        std::int32_t capX0 = 0, capY0 = 0, capX1 = 0, capY1 = 0;
        std::uint32_t params = 0;
        bool active = false;
    };
    struct TexelRange {
        std::int32_t lo = 256, hi = -1;
        void include(std::int32_t value) {
            lo = value < lo ? value : lo;
            hi = value > hi ? value : hi;
        }
        void whole() { lo = 0, hi = 255; }
    };
    struct ScaledVertex {
        std::int32_t x = 0, y = 0;
    };

    // Build frame (record_plan.cpp).
    void preamble(std::int32_t scale, std::span<const RecordSection> sections);
    void logBuild(std::uint64_t sequence) const;
    void captureBackdrop(const RecordBackdrop& backdrop);

    // Targets and batches (plan_targets.cpp).
    const RecordSection& sectionOf(std::uint32_t target) const { return sections_[target - 1]; }
    bool isWideTarget(std::uint32_t target) const { return target > 0 && !sectionOf(target).isCrop(); }
    std::int32_t baseScale(std::uint32_t target) const;
    void selectTarget(std::uint32_t target);
    // A native rectangle in the current target's units: from its native origin, or in a crop
    // section's UI layer, in its scene layer's pixels.
    VramRect toTargetUnits(const VramRect& n) const {
        if (coordinateMode_ == 2) return toSceneLayerUnits(n);
        return VramRect{n.x0 - originX_, n.y0 - originY_, n.x1 - originX_, n.y1 - originY_};
    }
    VramRect toSceneLayerUnits(const VramRect& native) const;
    void addPendingQuad(const VramRect& scaled, std::uint32_t detail);
    void addQuad(const VramRect& native, const VramRect& scaled, std::uint32_t detail = 0);
    void addWrite(const VramRect& native);
    void addRectQuads(const WrappedRects& rects);
    void addCropQuads(const WrappedRects& rects, int cropLayer);
    void addScaledQuads(const VramRect& native, const VramRect& atScale);
    void emitOp(const PlanOp& op, bool readsDestination, const PlanOp* second = nullptr);
    void discardPending();
    void closeBatch();
    void closeDepthGroup();
    std::uint32_t enterDepthGroup();
    std::uint32_t groupId(std::uint32_t key);

    // Primitives (plan_primitives.cpp, plan_triangles.cpp).
    void addPrimitive(const RecordPrimitive& primitive);
    void drawShape(const RecordPrimitive& primitive);
    ClipAreas clipAreas(const DrawState& state) const;
    PlanOp packDrawState(const RecordPrimitive& primitive, std::uint32_t kind) const;
    ScaledVertex scaledVertex(const RecordVertex& vertex) const;
    void addPolygon(const RecordPrimitive& primitive);
    void addTriangle(const std::array<SetupVertex, 3>& scaled, const std::array<SetupVertex, 3>& native,
                     const RecordPrimitive& primitive, int part, TextureBias bias);
    void addPartRows(const TrianglePartSetup& part, std::int32_t firstRow, std::int32_t endRow, std::int32_t x0,
                     std::int32_t x1, bool wide);
    std::optional<PlanOp> depthRecord(const RecordPrimitive& primitive, int part, PlanOp& op);
    void addRectangle(const RecordPrimitive& primitive);
    void addLine(const RecordPrimitive& primitive);
    void widenRectangle(const RecordPrimitive& primitive);
    void addTextureReads(const DrawState& state, TexelRange u, TexelRange v);
    BackdropSampling samplesBackdrop(const RecordPrimitive& primitive) const;

    // VRAM operations (plan_vram_ops.cpp).
    void addFill(const RecordFill& fill);
    void addCopy(const RecordCopy& copy);
    void copyExact(const PlanOp& op, std::int32_t srcX, std::int32_t srcY, std::int32_t dstX, std::int32_t dstY,
                   std::int32_t width, std::int32_t height);
    void addUpload(const RecordUpload& upload);

    std::int32_t scale_ = 1;
    std::int32_t currentScale_ = 1;
    std::vector<PlanOp> ops_;
    std::array<std::vector<PlanQuad>, kPlanTargets> quads_;
    std::vector<PlanBatch> batches_;
    std::span<const std::uint16_t> clutPool_, uploadPool_;
    std::span<const RecordSection> sections_;
    bool anyCrop_ = false;
    bool cropPass_ = false;
    int layer_ = 0;

    // The current target.
    std::uint32_t target_ = 0;
    std::int32_t originX_ = 0, originY_ = 0;              // native
    std::int32_t scaledOriginX_ = 0, scaledOriginY_ = 0;  // target pixels
    std::uint32_t coordinateMode_ = 0;

    std::array<VramMask, kPlanTargets> written_;
    std::array<VramMask, kPlanTargets> depthMaps_;
    // The dirty box of the open batch per target; it also counts quads beyond the maps' range.
    std::array<VramRect, kPlanTargets> dirty_{};
    std::array<bool, kPlanTargets> dirtyEmpty_{true, true, true};
    std::array<std::uint32_t, kPlanTargets> batchStart_{};
    std::uint32_t depthWord_ = 0;
    bool depthGroupOpen_ = false;
    std::uint32_t depthGroups_ = 0;
    std::uint32_t lines_ = 0;
    std::vector<std::uint32_t> groupKeys_;
    std::optional<std::span<const DepthClass>> depthClasses_;

    std::vector<PendingQuad> pendingQuads_;
    std::vector<TargetRect> pendingWrites_;
    std::vector<TargetRect> pendingDisplayWrites_;
    std::vector<VramRect> textureReads_;
    bool pending_ = false;

    BackdropSnapshot snapshot_;
    BackdropSnapshot newSnapshot_;
    ReadBackRequest readBack_;
    bool captureAllowed_ = false;
    BackdropSampling readBackSampling_;
    BackdropSnapshot snapshotOut_;

    std::vector<PlanWrite>* writeLog_ = nullptr;
    std::uint32_t entryIndex_ = 0;
};

}  // namespace psx::present
