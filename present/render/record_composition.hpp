#pragma once
// What the record path draws for a present and where. The scaled VRAM is kept in step with the
// software GPU by drawing each new frame record on top of the previous picture; a record that
// does not continue the last one re-seeds it from the emulated VRAM. In-between pictures are
// drawn over a scratch copy, so the base never carries them. Widened and cropped pictures are
// drawn into sections, interlaced ones are line-doubled, and a loaded state's sections and
// records are applied on the next composition.

#include <SDL3/SDL_gpu.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "present/plan/plan_formats.hpp"
#include "present/presenter/presented_records.hpp"
#include "present/render/outline_atlas_view.hpp"
#include "present/render/present_source.hpp"
#include "present/render/record_sections.hpp"
#include "present/sink/present_request.hpp"

namespace psx {
class Core;
}
namespace psx::host {
class DeviceRenderer;
}

namespace psx::present {

class RecordPlan;
class RecordRenderer;

// What a composition reads of the machine's settings and of the title that the present library
// cannot reach itself.
struct CompositionInputs {
    std::int32_t scale = 1;  // the render scale
    bool depth = false;      // the depth video setting
    // The machine's depth classes, used only while depth is on.
    std::span<const DepthClass> depthClasses;
    // The widescreen projection: the columns the picture widens by on each side while active, and
    // its crop ratio while its crop window is valid.
    std::int32_t margin = 0;
    std::int32_t cropNum = 0, cropDen = 0;
    // The performance report is on: pixels are counted and the counters logged.
    bool performanceReport = false;
    const OutlineAtlasView* outlineAtlas = nullptr;
    std::array<std::uint16_t, 4> faceColours{};
};

class RecordComposition {
public:
    explicit RecordComposition(host::DeviceRenderer& renderer);
    ~RecordComposition();
    RecordComposition(const RecordComposition&) = delete;
    RecordComposition& operator=(const RecordComposition&) = delete;

    // Draws the presented records, submits them and rewrites the request's source fields to
    // the picture to present. False when nothing was drawn (no current record, no GPU device).
    bool compose(Core& core, const PresentedRecords& records, PresentRequest& request,
                 const CompositionInputs& inputs);
    const PresentSource& presentSource() const { return source_; }

    // The machine state's hooks. The records are copies: a loaded state's records must outlive
    // the presenter slots they were loaded into until the next composition applies them.
    std::vector<WideSectionState> sectionsForState() const;
    void adoptState(std::vector<WideSectionState> sections, std::vector<FrameRecord> records);

    // The last presented picture at the internal resolution, with the fade (mode, red, green,
    // blue) applied, as an RGB image file.
    bool writeRecordPicture(const std::string& path, const std::array<std::int32_t, 4>& fade);

    std::uint64_t replayed() const { return replayed_; }
    std::uint64_t resynced() const { return resynced_; }
    bool synced() const { return synced_; }
    // The renderer, once the first composition made it.
    RecordRenderer* renderer() const { return renderer_.get(); }
    const RecordSections& sections() const { return sections_; }

private:
    enum class Which : std::uint8_t { Base, Composed };
    using InsetPairs = std::array<std::int32_t, 4>;
    struct Frame {
        SDL_GPUCommandBuffer* commands = nullptr;
        std::span<const std::uint16_t> vram;
        std::int32_t scale = 1;
        SectionRequest request;
        bool ahead = false;
    };

    bool drawFrame(const Frame& frame, const FrameRecord* current, const FrameRecord* over, bool finalInBetween);
    void ensureScale(std::int32_t scale);
    void advanceBase(const Frame& frame, const FrameRecord& record);
    void reseed(const Frame& frame, bool withSections);
    void drawIncrement(const Frame& frame, const FrameRecord& record);
    bool composeOver(const Frame& frame, const FrameRecord& over);
    void prepareSections(const Frame& frame, const InsetPairs& insets);
    CompositionSection& createSection(const Frame& frame, const RecordSection& description, const InsetPairs& insets);
    void selectSource(const Frame& frame, Which which, const std::optional<InsetPairs>& insets);
    void mergeInterlace(const Frame& frame, const FrameRecord& record);
    void restoreFromState(const Frame& frame);
    void report(const Frame& frame, const FrameRecord& record, bool composed, std::span<const std::uint16_t> vram,
                const VramRect& display);

    // The section descriptions a plan of this record draws with: drawn insets from the record.
    std::span<const RecordSection> describeSections(const InsetPairs& insets);
    std::span<RecordTarget* const> extraTargets();
    // A wide section's columns an increment with these insets may touch (native, section units).
    static std::pair<std::int32_t, std::int32_t> touchedColumns(const CompositionSection& section,
                                                                const InsetPairs& insets);
    void copyWhole(const Frame& frame, const RecordTarget& target, SDL_GPUTexture* from, SDL_GPUTexture* to);
    void copyColumns(const Frame& frame, const RecordTarget& target, std::pair<std::int32_t, std::int32_t> columns,
                     SDL_GPUTexture* from, SDL_GPUTexture* to);
    void clearTexture(const Frame& frame, SDL_GPUTexture* texture);
    void releaseDerived();

    host::DeviceRenderer* host_;
    std::unique_ptr<RecordRenderer> renderer_;
    RecordSections sections_;

    std::uint64_t lastSeq_ = 0;
    std::uint64_t incrementSeq_ = 0;
    bool hasIncrement_ = false;
    bool synced_ = false;
    bool restorePending_ = false;
    std::uint64_t replayed_ = 0;
    std::uint64_t resynced_ = 0;

    PresentSource source_;
    PresentSource lastSource_;
    std::int32_t parityOrigin_ = 0;
    SDL_GPUTexture* mergeTexture_ = nullptr;
    std::int32_t mergeWidth_ = 0, mergeHeight_ = 0;  // native, at the renderer's scale

    BackdropSnapshot planSummary_;
    std::optional<std::span<const DepthClass>> depthClasses_;

    std::vector<WideSectionState> pendingSections_;
    std::vector<FrameRecord> pendingRecords_;

    // Scratch of every plan build, kept warm.
    std::vector<RecordSection> descriptions_;
    std::vector<RecordTarget*> extras_;
};

}  // namespace psx::present
