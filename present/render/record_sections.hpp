#pragma once
// The record path's extra targets: at most two sections, each a scaled copy of a VRAM area
// with its description. A wide section is the displayed area widened by a margin on both sides,
// into which the picture may draw past the native display; a crop section is a centred band of
// the scene enlarged, with the whole display's UI drawn over it.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "present/plan/record_section.hpp"
#include "present/record/primitive_bounds.hpp"
#include "present/render/record_target.hpp"

namespace psx::present {

class RecordRenderer;

// What one composition asks for: the displayed area, the widened margin and the crop ratio.
struct SectionRequest {
    VramRect rect;
    std::int32_t margin = 0;
    std::int32_t cropNum = 0, cropDen = 0;

    bool hasCrop() const { return cropNum > 0 && cropNum < cropDen; }
    std::int32_t width() const { return rect.x1 - rect.x0; }
};

// A wide section as a machine state keeps it.
struct WideSectionState {
    VramRect rect;
    std::array<std::int32_t, 2> presentedInsets{};
    std::array<std::int32_t, 2> drawnInsets{};
    bool operator==(const WideSectionState&) const = default;
};

struct CompositionSection {
    RecordTarget target;
    RecordSection description;
    std::array<std::int32_t, 2> presentedInsets{};  // wide: of the last record drawn into it
    std::array<std::int32_t, 2> drawnInsets{};      // wide: clamped to 0..margin
    std::uint64_t stamp = 0;
};

// A drawn inset pair of a record clamped to a section's margin.
std::array<std::int32_t, 2> clampInsets(std::int32_t left, std::int32_t right, std::int32_t margin);

// The section a request needs at a renderer scale: none without a margin and a crop, without
// width or rows, or when the crop leaves no rows.
std::optional<RecordSection> wantedSection(const SectionRequest& request, std::int32_t scale);

class RecordSections {
public:
    RecordSections() { sections_.reserve(kMaxSections); }
    ~RecordSections() { clear(); }
    RecordSections(const RecordSections&) = delete;
    RecordSections& operator=(const RecordSections&) = delete;

    static constexpr std::size_t kMaxSections = 2;

    // The renderer whose textures the sections hold; set before the first section is made.
    void attach(RecordRenderer& renderer) { renderer_ = &renderer; }

    std::vector<CompositionSection>& all() { return sections_; }
    const std::vector<CompositionSection>& all() const { return sections_; }
    bool empty() const { return sections_.empty(); }

    // Removes (and releases) every section that cannot serve the request at this scale.
    void removeUnfitting(const SectionRequest& request, std::int32_t scale);
    // The section that serves the request exactly, or null.
    CompositionSection* find(const SectionRequest& request, std::int32_t scale);
    // Makes room, creates the textures of a section for the description and returns it; the
    // caller seeds its pictures.
    CompositionSection& create(const RecordSection& description, std::int32_t scale);
    void stamp(CompositionSection& section) { section.stamp = ++useCounter_; }
    void clear();

private:
    void release(CompositionSection& section);

    RecordRenderer* renderer_ = nullptr;
    std::vector<CompositionSection> sections_;
    std::uint64_t useCounter_ = 0;
};

}  // namespace psx::present
