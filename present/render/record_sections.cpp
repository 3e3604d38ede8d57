/*
 * Keeps a small pool of extra render targets matched to what a composition asks for. A request
 * becomes a description, which is compared with those of the held sections, and a new section
 * derives its target's size, origin and scales from it. Sections hold raw texture handles, so each
 * one is released through the attached renderer before its entry is erased.
 */
#include "present/render/record_sections.hpp"

#include <algorithm>

#include "present/render/record_renderer.hpp"

namespace psx::present {

// A negative margin counts as 0, which keeps the clamp's bounds in order. With margin 40, insets
// -3 and 55 become 0 and 40.
std::array<std::int32_t, 2> clampInsets(std::int32_t left, std::int32_t right, std::int32_t margin) {
    return {std::clamp(left, 0, std::max(margin, 0)), std::clamp(right, 0, std::max(margin, 0))};
}

std::optional<RecordSection> wantedSection(const SectionRequest& request, std::int32_t scale) {
    if (request.margin <= 0 && !request.hasCrop()) return std::nullopt;
    if (request.rect.empty()) return std::nullopt;
    if (request.hasCrop()) {
        // A crop wins over a margin. The division rounds up: scale 4 with a 3:4 crop gives (4 + 2)
        // / 3 = 2.
        const std::int32_t factor = (scale + request.cropNum - 1) / request.cropNum;
        RecordSection crop = RecordSection::crop(request.rect, request.cropNum, request.cropDen, factor);
        if (crop.rect.empty()) return std::nullopt;
        return crop;
    }
    RecordSection wide;
    wide.rect = request.rect;
    wide.margin = request.margin;
    return wide;
}

namespace {

// Compares scales and width but not position, so removeUnfitting keeps a crop section whose area
// has moved, while find also demands equal rectangles.
bool sameCrop(const RecordSection& a, const RecordSection& b) {
    return a.isCrop() && b.isCrop() && a.sceneScale == b.sceneScale && a.uiScale == b.uiScale &&
           a.rect.x1 - a.rect.x0 == b.rect.x1 - b.rect.x0;
}

}  // namespace

void RecordSections::removeUnfitting(const SectionRequest& request, std::int32_t scale) {
    // When the crop leaves nothing to show, this is empty and every section is removed.
    const std::optional<RecordSection> wanted = request.hasCrop() ? wantedSection(request, scale) : std::nullopt;
    std::erase_if(sections_, [&](CompositionSection& section) {
        const bool fits = request.hasCrop()
                              ? wanted.has_value() && sameCrop(section.description, *wanted)
                              : !section.description.isCrop() &&
                                    section.description.matchesWide(request.width(), request.margin);
        if (!fits) release(section);
        return !fits;
    });
}

CompositionSection* RecordSections::find(const SectionRequest& request, std::int32_t scale) {
    const std::optional<RecordSection> wanted = wantedSection(request, scale);
    if (!wanted) return nullptr;
    for (CompositionSection& section : sections_) {
        const RecordSection& d = section.description;
        const bool same = wanted->isCrop() ? sameCrop(d, *wanted) && d.rect == wanted->rect && d.uiRect == wanted->uiRect
                                           : !d.isCrop() && d.rect == wanted->rect && d.margin == wanted->margin;
        if (same) return &section;
    }
    return nullptr;
}

CompositionSection& RecordSections::create(const RecordSection& description, std::int32_t scale) {
    if (sections_.size() >= kMaxSections) {
        // The least recently used goes; on a tie the first.
        auto oldest = std::min_element(sections_.begin(), sections_.end(),
                                       [](const auto& a, const auto& b) { return a.stamp < b.stamp; });
        release(*oldest);
        sections_.erase(oldest);
    }
    // The stamp starts at 0, so until the caller stamps it this section is the first to be
    // evicted.
    CompositionSection section;
    section.description = description;
    RecordTarget& target = section.target;
    const VramRect& rect = description.rect;
    if (description.isCrop()) {
        target.width = rect.x1 - rect.x0;
        target.height = rect.y1 - rect.y0;
        target.originX = rect.x0;
        target.originY = rect.y0;
        target.scale = description.sceneScale;
        target.uiScale = description.uiScale;
        target.uiX = description.uiX;
        target.uiY = description.uiY;
    } else {
        // A 320-pixel area with margin 53 becomes 426 wide, and its origin moves left by 53, below
        // 0 when the area starts nearer the VRAM edge.
        target.width = rect.x1 - rect.x0 + 2 * description.margin;
        target.height = rect.y1 - rect.y0;
        target.originX = rect.x0 - description.margin;
        target.originY = rect.y0;
        target.scale = scale;
    }
    renderer_->createTargetTextures(target);
    // Copies the handles into the pool, which owns them from here. The constructor's reserve and
    // the eviction above keep this from reallocating, so only an erase disturbs references to
    // sections.
    sections_.push_back(section);
    return sections_.back();
}

void RecordSections::release(CompositionSection& section) { renderer_->releaseTargetTextures(section.target); }

// The destructor runs this too, so the renderer must outlive any sections still held; with none
// held it is not touched.
void RecordSections::clear() {
    for (CompositionSection& section : sections_) release(section);
    sections_.clear();
}

}  // namespace psx::present
