/*
 * Keeps a picture on the GPU that follows the recorded frames, and picks the texture and
 * rectangles to present from it. A call either draws an in-between record over a copy of that
 * picture or advances the picture itself, by one increment when sequence numbers follow on and by
 * a fresh seed from VRAM otherwise. Each target has four textures: live is the kept picture,
 * previous the one before the last increment, composed the temporary result, and snapshot a copy
 * that has to match live between draws. Both paths depend on synced_, which tells whether live
 * stands at lastSeq_.
 */
#include "present/render/record_composition.hpp"

#include <algorithm>

#include "gpu/gpu_device.hpp"
#include "host/window/device_renderer.hpp"
#include "machine/core.hpp"
#include "present/plan/record_plan.hpp"
#include "present/render/record_picture.hpp"
#include "present/render/record_renderer.hpp"
#include "present/render/record_report.hpp"
#include "present/sink/image_writer.hpp"
#include "support/log.hpp"

namespace psx::present {

namespace log = vantor::log;

namespace {

bool continues(const FrameRecord& record, std::uint64_t lastSeq) { return record.sequence == lastSeq + 1; }

}  // namespace

RecordComposition::RecordComposition(host::DeviceRenderer& renderer)
    : host_(&renderer) {
    descriptions_.reserve(RecordSections::kMaxSections);
    extras_.reserve(RecordSections::kMaxSections);
}

RecordComposition::~RecordComposition() {
    // The destructor body runs before the members are destroyed, so the sections go while the
    // renderer they are attached to still exists. The host renderer is held by plain pointer and
    // must outlive this object.
    sections_.clear();
    host_->releaseTexture(mergeTexture_);
}

bool RecordComposition::compose(Core& core, const PresentedRecords& records, PresentRequest& request,
                                const CompositionInputs& inputs) {
    auto* device = dynamic_cast<gpu::GpuDevice*>(core.gpu());
    // On this early return the request is unchanged, so the caller can present it some other way.
    // The cast also gives null when the core has no GPU at all.
    if (records.current == nullptr || device == nullptr) return false;
    if (!renderer_) {
        renderer_ = std::make_unique<RecordRenderer>(*host_);
        sections_.attach(*renderer_);
    }

    // Everything one call needs travels in this value: the helpers record into its command buffer
    // and read its request, its scale and its view of VRAM.
    Frame frame;
    frame.scale = std::max(inputs.scale, 1);
    frame.request.rect = clampToVram(request.x, request.y, request.nativeWidth, request.height);
    frame.request.margin = inputs.margin;
    frame.request.cropNum = inputs.cropNum;
    frame.request.cropDen = inputs.cropDen;
    frame.ahead = device->recordHasContent();
    frame.vram = device->vram();
    const bool widened = frame.request.margin > 0;

    core.preciseShadow.setEnabled(frame.scale > 1 || inputs.depth);
    renderer_->setOutlineAtlas(inputs.outlineAtlas, inputs.faceColours);

    frame.commands = host_->acquireCommandBuffer();
    renderer_->setPixelCounting(inputs.performanceReport);
    depthClasses_ = inputs.depth ? std::optional(inputs.depthClasses) : std::nullopt;
    const bool composedOver = drawFrame(frame, records.current, records.inBetween, records.finalInBetween);

    if (inputs.performanceReport) {
        const RecordCounters& c = renderer_->counters();
        log::logf(log::kInfo, "perf",
                  "present gpu: draws={} binds={} passes={} copies={} triangles={} pixels={} copy-pixels={} "
                  "upload-bytes={}",
                  c.draws, c.binds, c.passes, c.copies, c.triangles, c.pixels, c.copyPixels, c.uploadBytes);
    }

    // The request is rewritten from VRAM coordinates to those of the chosen texture. For a section
    // with margin 50, width 320, presented insets 40 and 40 and drawn insets 30 and 20, presented
    // spans columns 10 to 410 and drawn 20 to 390, so columnStart is 10 and columnCount 370.
    request.x = source_.presented.x0;
    request.y = source_.presented.y0;
    request.width = source_.presented.x1 - source_.presented.x0;
    request.height = source_.presented.y1 - source_.presented.y0;
    request.columnStart = source_.drawn.x0 - source_.presented.x0;
    request.columnCount = source_.drawn.x1 - source_.drawn.x0;
    // Native scale is handed on as 0, larger scales as they are.
    request.scale = source_.scale >= 2 ? source_.scale : 0;
    request.cropWidth = 0;
    // A crop section is presented at its own scene scale, and a difference from the frame's scale
    // is what tells it apart here.
    if (frame.request.hasCrop() && source_.scale != frame.scale) {
        // The cropped scene is shown at the display's own 4:3 shape.
        request.aspectWidth = 4 * (frame.request.rect.y1 - frame.request.rect.y0);
        // With 240 display rows, 240 presented rows give 960 to 720, which is 4:3, while 180
        // presented rows give 960 to 540, which is 16:9.
        request.aspectHeight = 3 * request.height;
        request.visibleHeight = 0;
        request.verticalOffset = 0;
    }

    log::logf(log::kDebug, "recordcheck", "composed seq={} over current seq={} final={} drawn={}",
              records.inBetween != nullptr ? records.inBetween->sequence : 0, records.current->sequence,
              records.finalInBetween, composedOver);
    // Submitted before the report, whose download reads textures that these commands fill.
    host_->submit(frame.commands, composedOver ? "record composed" : "record");

    // The comparison covers pictures of the current record and final in-betweens drawn without a
    // margin. Other in-betweens are skipped.
    if (log::channel_enabled("recordcheck") && !(composedOver && (!records.finalInBetween || widened))) {
        const DisplayInfo display = device->displayInfo();
        const VramRect rect = clampToVram(static_cast<std::int32_t>(display.x), static_cast<std::int32_t>(display.y),
                                          static_cast<std::int32_t>(display.width),
                                          static_cast<std::int32_t>(display.height));
        report(frame, composedOver ? *records.inBetween : *records.current, composedOver, device->vram(), rect);
    }
    return true;
}

// Returns true when the in-between was composed and false when the current record itself is shown.
// The false path also serves as the fallback whenever composeOver declines, so a picture is
// selected either way.
bool RecordComposition::drawFrame(const Frame& frame, const FrameRecord* current, const FrameRecord* over,
                                  bool finalInBetween) {
    renderer_->resetCounters();
    if (restorePending_) {
        // The scale is settled first because the restore creates its sections at the renderer's
        // scale.
        ensureScale(frame.scale);
        restoreFromState(frame);
    }
    if (over != nullptr && composeOver(frame, *over)) {
        // The base may move on now: the presented picture is in the composed or the merge texture,
        // and advancing writes to neither.
        if (finalInBetween) advanceBase(frame, *current);
        return true;
    }
    ensureScale(frame.scale);
    // Sections are prepared before the base advances. A new one starts from the main picture as it
    // stands before this record, and the increment or the seed then brings both forward together.
    prepareSections(frame, current->insets);
    advanceBase(frame, *current);
    selectSource(frame, Which::Base, std::nullopt);
    mergeInterlace(frame, *current);
    return false;
}

void RecordComposition::ensureScale(std::int32_t scale) {
    if (!renderer_->ensureScale(scale)) return;
    // New main textures: everything drawn from the old ones goes, and the next picture re-seeds.
    releaseDerived();
    synced_ = false;
}

// The source descriptions are reset along with the textures because they may point into a section
// or at the merge texture. Zeroed merge sizes make the next interlaced picture create its texture
// again, at the new scale.
void RecordComposition::releaseDerived() {
    sections_.clear();
    source_ = {};
    lastSource_ = {};
    host_->releaseTexture(mergeTexture_);
    mergeWidth_ = mergeHeight_ = 0;
}

// Brings live to the given record in one of three ways. With lastSeq_ at 41, record 41 is already
// there and nothing is drawn, a complete record 42 is drawn as an increment, and anything else,
// such as record 43 or an incomplete 42, leads to a seed from VRAM.
void RecordComposition::advanceBase(const Frame& frame, const FrameRecord& record) {
    if (synced_) {
        if (record.sequence == lastSeq_) return;
        if (continues(record, lastSeq_) && record.complete) {
            lastSeq_ = record.sequence;
            ++replayed_;
            // An empty record moves lastSeq_ alone. previous and incrementSeq_ still describe the
            // last record that drew something, so an in-between for that one can still be
            // composed.
            if (!record.entries.empty()) drawIncrement(frame, record);
            return;
        }
    }
    // Crop sections are filled by the seed plan itself, the others by copying from the main target
    // below. The first section decides for the whole list.
    const bool cropFirst = !sections_.empty() && sections_.all().front().description.isCrop();
    reseed(frame, cropFirst);
    const RecordTarget& main = renderer_->mainTarget();
    for (CompositionSection& section : sections_.all()) {
        RecordTarget& target = section.target;
        if (section.description.isCrop()) {
            copyWhole(frame, target, target.live, target.previous);
            continue;
        }
        const VramRect& rect = section.description.rect;
        const std::int32_t margin = section.description.margin;
        // The display lands to the right of the left margin: with margin 50 and width 320 it fills
        // columns 50 to 370. The margin columns are not written here and keep what they held.
        renderer_->copyRegion(frame.commands, main.live, rect.x0, rect.y0, rect.x1, rect.y1, target.live, margin, 0,
                              target.scale);
        renderer_->copyRegion(frame.commands, main.previous, rect.x0, rect.y0, rect.x1, rect.y1, target.previous,
                              margin, 0, target.scale);
        renderer_->copyRegion(frame.commands, target.live, margin, 0, margin + rect.x1 - rect.x0, target.height,
                              target.snapshot, margin, 0, target.scale);
    }
    lastSeq_ = record.sequence;
    // The emulated VRAM is the end of this record only while the tap holds no newer work.
    synced_ = !frame.ahead;
    // If the device already holds newer work, drawing the next record on this seed would apply
    // that work twice. Leaving synced_ false forces another seed instead.
    ++resynced_;
}

void RecordComposition::reseed(const Frame& frame, bool withSections) {
    std::span<const RecordSection> sections;
    if (withSections) sections = describeSections({});
    const RecordPlan& plan = renderer_->plan().buildVramSeed(frame.vram, renderer_->scale(), sections);
    renderer_->drawPlan(frame.commands, plan, false, withSections ? extraTargets() : std::span<RecordTarget* const>{});
    // `previous` no longer holds the picture before the last increment.
    hasIncrement_ = false;
}

// Rebuilds the shared list in the order of sections_.all(), the same order extraTargets uses, so
// that description i and target i belong together. The returned span views descriptions_ and goes
// stale when that list is next rebuilt. Crop sections keep their stored insets, the others take
// the clamped drawn insets of the record at hand.
std::span<const RecordSection> RecordComposition::describeSections(const InsetPairs& insets) {
    descriptions_.clear();
    for (const CompositionSection& section : sections_.all()) {
        RecordSection description = section.description;
        if (!description.isCrop()) description.drawnInsets = clampInsets(insets[2], insets[3], description.margin);
        descriptions_.push_back(description);
    }
    return descriptions_;
}

std::span<RecordTarget* const> RecordComposition::extraTargets() {
    extras_.clear();
    for (CompositionSection& section : sections_.all()) extras_.push_back(&section.target);
    return extras_;
}

// Gives the columns that a copy must cover: the union of what the section already has drawn and
// what the new insets will draw. With margin 50, width 320, old insets 10 and 10 and new insets 30
// and 0, the result is 20 to 380. The new range alone would end at 370 and leave old margin texels
// out of the copy.
std::pair<std::int32_t, std::int32_t> RecordComposition::touchedColumns(const CompositionSection& section,
                                                                        const InsetPairs& insets) {
    const std::int32_t margin = section.description.margin;
    const std::int32_t width = section.description.rect.x1 - section.description.rect.x0;
    const auto drawn = clampInsets(insets[2], insets[3], margin);
    return {std::min(margin - drawn[0], margin - section.drawnInsets[0]),
            std::max(margin + width + drawn[1], margin + width + section.drawnInsets[1])};
}

void RecordComposition::copyWhole(const Frame& frame, const RecordTarget& target, SDL_GPUTexture* from,
                                  SDL_GPUTexture* to) {
    renderer_->copyRegion(frame.commands, from, 0, 0, target.width, target.height, to, 0, 0, target.scale);
}

void RecordComposition::copyColumns(const Frame& frame, const RecordTarget& target,
                                    std::pair<std::int32_t, std::int32_t> columns, SDL_GPUTexture* from,
                                    SDL_GPUTexture* to) {
    renderer_->copyRegion(frame.commands, from, columns.first, 0, columns.second, target.height, to, columns.first, 0,
                          target.scale);
}

// Draws one record into the live textures for good. The copies to previous have to come first,
// since composeOver goes back to them when an in-between belongs before this increment.
void RecordComposition::drawIncrement(const Frame& frame, const FrameRecord& record) {
    const RecordTarget& main = renderer_->mainTarget();
    copyWhole(frame, main, main.live, main.previous);
    for (CompositionSection& section : sections_.all())
        copyColumns(frame, section.target, touchedColumns(section, record.insets), section.target.live,
                    section.target.previous);

    const RecordPlan& plan = renderer_->plan().buildRecord(record, renderer_->scale(), describeSections(record.insets),
                                                planSummary_, true, depthClasses_);
    renderer_->drawPlan(frame.commands, plan, false, extraTargets());

    // Insets are updated after the copies and the draw because touchedColumns still needs the old
    // ones. Quads of section i are at index i + 1, and a section that received none keeps its
    // insets, as its picture has not changed.
    for (std::size_t i = 0; i < sections_.all().size(); ++i) {
        CompositionSection& section = sections_.all()[i];
        if (section.description.isCrop() || plan.quads(i + 1).empty()) continue;
        section.presentedInsets = {record.insets[0], record.insets[1]};
        section.drawnInsets = clampInsets(record.insets[2], record.insets[3], section.description.margin);
    }
    // Carried into the next buildRecord call. composeOver reads it too but does not replace it,
    // because its result is not kept.
    planSummary_ = plan.snapshotOut();
    incrementSeq_ = record.sequence;
    hasIncrement_ = true;
}

// Draws an in-between into the composed textures and leaves live as it is. All refusals come
// before the first copy, so a false result has changed no texture and the caller can take the base
// path.
bool RecordComposition::composeOver(const Frame& frame, const FrameRecord& over) {
    const RecordTarget& main = renderer_->mainTarget();
    if (main.live == nullptr || frame.scale != renderer_->scale() || !synced_ || !over.complete) return false;
    // With lastSeq_ at 41, in-between 42 continues the live picture, while in-between 41 replaces
    // the last increment and starts from previous, provided that increment was record 41.
    const bool onLive = continues(over, lastSeq_);
    if (!onLive && !(hasIncrement_ && over.sequence == incrementSeq_)) return false;
    CompositionSection* needed = sections_.find(frame.request, frame.scale);
    // A wanted section that does not exist yet is created on the base path, so composing has to
    // wait for it.
    if (wantedSection(frame.request, frame.scale) && needed == nullptr) return false;

    // The picture before the last increment when the in-between belongs before it.
    auto base = [&](const RecordTarget& target) { return onLive ? target.live : target.previous; };
    copyWhole(frame, main, base(main), main.composed);
    // On the live base the snapshot already matches. On the previous base it has to be moved back
    // as well, or the draw would start with a snapshot that is one increment ahead of its picture.
    if (!onLive) copyWhole(frame, main, base(main), main.snapshot);
    for (CompositionSection& section : sections_.all()) {
        const auto columns = touchedColumns(section, over.insets);
        copyColumns(frame, section.target, columns, base(section.target), section.target.composed);
        if (!onLive) copyColumns(frame, section.target, columns, base(section.target), section.target.snapshot);
    }

    const RecordPlan& plan = renderer_->plan().buildRecord(over, renderer_->scale(), describeSections(over.insets),
                                                           planSummary_, false, depthClasses_);
    renderer_->drawPlan(frame.commands, plan, true, extraTargets());

    // Drawing may have changed the snapshots, so they are set back to live for the next increment,
    // which does not copy them itself.
    copyWhole(frame, main, main.live, main.snapshot);
    bool drewNeeded = false;
    for (std::size_t i = 0; i < sections_.all().size(); ++i) {
        CompositionSection& section = sections_.all()[i];
        copyColumns(frame, section.target, touchedColumns(section, over.insets), section.target.live,
                    section.target.snapshot);
        if (&section == needed && !plan.quads(i + 1).empty()) drewNeeded = true;
    }
    // If the in-between drew nothing into the presented section, its insets say nothing about that
    // picture, and the section's stored ones apply.
    selectSource(frame, Which::Composed, drewNeeded ? std::optional(over.insets) : std::nullopt);
    mergeInterlace(frame, over);
    return true;
}

// Drops sections that no longer fit, then makes sure the wanted one exists and is stamped. When
// the request wants no section, selectSource can fall back to the main target.
void RecordComposition::prepareSections(const Frame& frame, const InsetPairs& insets) {
    sections_.removeUnfitting(frame.request, renderer_->scale());
    const std::optional<RecordSection> wanted = wantedSection(frame.request, renderer_->scale());
    if (!wanted) return;
    CompositionSection* section = sections_.find(frame.request, renderer_->scale());
    sections_.stamp(section != nullptr ? *section : createSection(frame, *wanted, insets));
}

// Creates a section and fills its textures so that it can take part in the next increment at once.
// The insets matter for uncropped sections only.
CompositionSection& RecordComposition::createSection(const Frame& frame, const RecordSection& description,
                                                     const InsetPairs& insets) {
    CompositionSection& section = sections_.create(description, renderer_->scale());
    RecordTarget& target = section.target;
    if (!description.isCrop()) {
        section.presentedInsets = {insets[0], insets[1]};
        section.drawnInsets = clampInsets(insets[2], insets[3], description.margin);
        // Black margins around the main target's picture of the display.
        clearTexture(frame, target.live);
        clearTexture(frame, target.previous);
        const RecordTarget& main = renderer_->mainTarget();
        const VramRect& rect = description.rect;
        renderer_->copyRegion(frame.commands, main.live, rect.x0, rect.y0, rect.x1, rect.y1, target.live,
                              description.margin, 0, target.scale);
        renderer_->copyRegion(frame.commands, main.previous, rect.x0, rect.y0, rect.x1, rect.y1, target.previous,
                              description.margin, 0, target.scale);
        // Establishes the match between snapshot and live that later draws count on.
        copyWhole(frame, target, target.live, target.snapshot);
        return section;
    }
    // Only the new section is filled; the others keep their pictures.
    descriptions_.assign(sections_.all().size(), RecordSection{});
    // Relies on create having put the new section last. The list still needs one entry per target,
    // so the others get empty descriptions.
    descriptions_.back() = description;
    renderer_->drawPlan(frame.commands, renderer_->plan().buildSectionFill(renderer_->scale(), descriptions_), false,
                        extraTargets());
    copyWhole(frame, target, target.live, target.previous);
    return section;
}

void RecordComposition::clearTexture(const Frame& frame, SDL_GPUTexture* texture) {
    SDL_GPUColorTargetInfo colour{};
    colour.texture = texture;
    colour.clear_color = SDL_FColor{0, 0, 0, 0};
    colour.load_op = SDL_GPU_LOADOP_CLEAR;
    colour.store_op = SDL_GPU_STOREOP_STORE;
    // The pass has no draws: its load operation does the clearing and its store operation keeps
    // the result.
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(frame.commands, &colour, 1, nullptr);
    SDL_EndGPURenderPass(pass);
}

// Chooses texture, rectangles and scale for presenting, from the fitting section if there is one
// and from the main target otherwise. It also sets parityOrigin_, the VRAM row behind the first
// presented row, which mergeInterlace needs to tell the fields apart.
void RecordComposition::selectSource(const Frame& frame, Which which, const std::optional<InsetPairs>& insets) {
    auto pick = [which](const RecordTarget& target) { return which == Which::Base ? target.live : target.composed; };
    const CompositionSection* section = sections_.find(frame.request, renderer_->scale());
    PresentSource selected;
    if (section == nullptr) {
        const RecordTarget& main = renderer_->mainTarget();
        selected = {pick(main), frame.request.rect, frame.request.rect, renderer_->scale()};
        parityOrigin_ = frame.request.rect.y0;
    } else if (section->description.isCrop()) {
        const RecordTarget& target = section->target;
        const VramRect whole{0, 0, target.width, target.height};
        selected = {pick(target), whole, whole, section->description.sceneScale};
        parityOrigin_ = target.originY;
    } else {
        const RecordTarget& target = section->target;
        const std::int32_t margin = section->description.margin;
        const std::int32_t width = section->description.rect.x1 - section->description.rect.x0;
        const InsetPairs kept{section->presentedInsets[0], section->presentedInsets[1], section->drawnInsets[0],
                              section->drawnInsets[1]};
        // Insets passed in belong to an in-between just drawn. Without them the section's own
        // describe what its picture holds.
        const InsetPairs given = insets.value_or(kept);
        const auto presented = clampInsets(given[0], given[1], margin);
        const auto drawn = clampInsets(given[2], given[3], margin);
        selected.texture = pick(target);
        selected.presented = {margin - presented[0], 0, margin + width + presented[1], target.height};
        selected.drawn = {margin - drawn[0], 0, margin + width + drawn[1], target.height};
        selected.scale = renderer_->scale();
        parityOrigin_ = target.originY;
    }
    source_ = selected;
    // Kept apart from source_ because mergeInterlace reads this one and then points source_ at its
    // merged copy.
    lastSource_ = selected;
}

// Replaces the rows of the skipped field in a copy of the selected picture, so the kept textures
// stay as drawn. Must run after selectSource. Pictures at another scale than the renderer's, such
// as a crop at its own scene scale, pass through unmerged.
void RecordComposition::mergeInterlace(const Frame& frame, const FrameRecord& record) {
    const std::optional<std::uint32_t> field = record.lastSkipField();
    const PresentSource source = lastSource_;
    if (!field || source.texture == nullptr || source.presented.empty() || source.scale != renderer_->scale()) return;
    const std::int32_t width = source.presented.x1 - source.presented.x0;
    const std::int32_t rows = source.presented.y1 - source.presented.y0;
    if (mergeTexture_ == nullptr || mergeWidth_ != width || mergeHeight_ != rows) {
        host_->releaseTexture(mergeTexture_);
        mergeTexture_ = host_->createTexture(
            {static_cast<std::uint32_t>(width * source.scale), static_cast<std::uint32_t>(rows * source.scale)},
            SDL_GPU_TEXTUREFORMAT_R8G8_UNORM, SDL_GPU_TEXTUREUSAGE_SAMPLER);
        mergeWidth_ = width;
        mergeHeight_ = rows;
    }
    const VramRect& p = source.presented;
    // The whole picture goes in first, so rows without a usable neighbour still have their own
    // texels.
    renderer_->copyRegion(frame.commands, source.texture, p.x0, p.y0, p.x1, p.y1, mergeTexture_, 0, 0, source.scale);
    // The other field's rows show their neighbour of this field: below for field 0, above for 1.
    const std::int32_t neighbour = *field == 0 ? 1 : -1;
    for (std::int32_t i = 0; i < rows; ++i) {
        // With parityOrigin_ 16 and field 0, row 0 matches and takes row 1. With field 1, row 1
        // takes row 0.
        if (static_cast<std::uint32_t>((i + parityOrigin_) & 1) != *field) continue;
        const std::int32_t from = i + neighbour;
        // Happens at the picture's edge: with an odd origin and field 1, row 0 would need row -1
        // and keeps its own texels.
        if (from < 0 || from >= rows) continue;
        renderer_->copyRegion(frame.commands, source.texture, p.x0, p.y0 + from, p.x1, p.y0 + from + 1, mergeTexture_,
                              0, i, source.scale);
    }
    source_.texture = mergeTexture_;
    source_.presented = {0, 0, width, rows};
    // Both rectangles move to the merge texture's origin: drawn 20 to 390 within presented 10 to
    // 410 becomes 10 to 380.
    source_.drawn = {source.drawn.x0 - p.x0, 0, source.drawn.x1 - p.x0, rows};
}

// Applies an adopted state once a frame supplies commands, scale and request. The main target is
// seeded from VRAM, the saved wide sections are created around it, and the saved records are then
// replayed as increments.
void RecordComposition::restoreFromState(const Frame& frame) {
    restorePending_ = false;
    std::vector<WideSectionState> sections = std::move(pendingSections_);
    std::vector<FrameRecord> records = std::move(pendingRecords_);
    pendingSections_.clear();
    pendingRecords_.clear();

    reseed(frame, false);
    ++resynced_;

    const SectionRequest& request = frame.request;
    if (request.margin > 0 && !request.hasCrop()) {
        for (const WideSectionState& entry : sections) {
            // A saved section is rebuilt with the request's margin, so only those of the request's
            // width are taken. An entry whose section already exists is passed over.
            if (entry.rect.x1 - entry.rect.x0 != request.width()) continue;
            SectionRequest own = request;
            own.rect = entry.rect;
            if (sections_.find(own, renderer_->scale()) != nullptr) continue;
            RecordSection description;
            description.rect = entry.rect;
            description.margin = request.margin;
            const InsetPairs insets{entry.presentedInsets[0], entry.presentedInsets[1], entry.drawnInsets[0],
                                    entry.drawnInsets[1]};
            sections_.stamp(createSection(frame, description, insets));
        }
    }
    const bool replayable = !records.empty() && std::ranges::all_of(records, &FrameRecord::complete);
    if (!replayable) {
        // Without a full set of complete records the picture cannot be tied to a sequence number,
        // so the next advance seeds again and composeOver declines until then.
        synced_ = false;
        return;
    }
    // The section for the current display has to exist before the replay, or the records would not
    // be drawn into it.
    prepareSections(frame, records.back().insets);
    for (const FrameRecord& record : records)
        if (!record.entries.empty()) drawIncrement(frame, record);
    lastSeq_ = records.back().sequence;
    synced_ = true;
}

std::vector<WideSectionState> RecordComposition::sectionsForState() const {
    // Until the adopted state has been applied, the pending list is the real one: saving again
    // before the next picture must not lose it.
    if (restorePending_) return pendingSections_;
    std::vector<WideSectionState> out;
    for (const CompositionSection& section : sections_.all())
        if (!section.description.isCrop())
            out.push_back({section.description.rect, section.presentedInsets, section.drawnInsets});
    return out;
}

// Only stores the state, as there is no command buffer here to draw with. The next drawFrame does
// the rebuilding, and until then writeRecordPicture finds no texture and reports an error.
void RecordComposition::adoptState(std::vector<WideSectionState> sections, std::vector<FrameRecord> records) {
    sections_.clear();
    // The presented picture may have been a section's; nothing is presented until the state applies.
    source_ = {};
    lastSource_ = {};
    synced_ = false;
    pendingSections_ = std::move(sections);
    pendingRecords_ = std::move(records);
    restorePending_ = true;
}

// Downloads the main target's display area, compares it with the device's VRAM and logs the result
// with the counts of increments and seeds. An undrawn value of -1 means that no field was skipped.
void RecordComposition::report(const Frame& frame, const FrameRecord& record, bool composed,
                               std::span<const std::uint16_t> vram, const VramRect& display) {
    // The display rectangle is in VRAM's place: a section's texels are elsewhere and at its own
    // scale, so an over-drawn picture is compared from the main target's.
    const RecordTarget& main = renderer_->mainTarget();
    PresentSource readFrom{composed ? main.composed : main.live, display, display, frame.scale};
    const std::vector<std::uint16_t> texels = renderer_->downloadSource(readFrom);
    if (texels.empty()) return;
    const PixelComparison c = compareScaled(texels, display, frame.scale, vram);
    const std::optional<std::uint32_t> field = record.lastSkipField();
    log::logf(log::kDebug, "recordcheck",
              "seq={} composed={} complete={} entries={} ahead={} replayed={} resynced={} scale={} undrawn={} "
              "display {}x{}@{},{} mismatched={} first=({},{}) record={:#06x} device={:#06x}",
              record.sequence, composed, record.complete, record.entries.size(), frame.ahead, replayed_, resynced_,
              frame.scale, field ? static_cast<std::int64_t>(*field) : -1, display.x1 - display.x0,
              display.y1 - display.y0, display.x0, display.y0, c.mismatched, c.firstX, c.firstY, c.record, c.device);
}

// Writes the picture last selected for presenting, merged interlace rows included, with the given
// fade applied. Returns false when nothing was presented, the download came back empty or the file
// could not be written.
bool RecordComposition::writeRecordPicture(const std::string& path, const std::array<std::int32_t, 4>& fade) {
    if (!renderer_ || source_.texture == nullptr) {
        log::logf(log::kError, "shot", "no record picture has been presented, nothing written to {}", path);
        return false;
    }
    const std::vector<std::uint16_t> texels = renderer_->downloadSource(source_);
    if (texels.empty()) return false;
    const RgbPicture picture = recordPictureRgb(texels, source_, fade);
    // The writer says why it could not write.
    if (!debug::writeImage(path, picture.rgb, picture.width, picture.height)) return false;
    log::logf(log::kInfo, "shot", "record picture -> {} ({}x{} at {}x, from {},{})", path, picture.width,
              picture.height, source_.scale, source_.presented.x0, source_.presented.y0);
    return true;
}

}  // namespace psx::present
