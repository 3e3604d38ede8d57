#pragma once
// The per-machine owner of the frame records the presentation shows. Once per finished game
// frame the field clock commits: the record the tap built moves into a free slot, is
// decorated, joins the records held for the renderer, and is presented through the present
// clock, as one picture or, with interpolated presentation, one picture per display field with
// the title's in-between records placed by a presentation lag. Records stay valid while held or
// current, so a record is never overwritten while the renderer may still draw it. Main thread
// only.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "host/pacing/present_sink_face.hpp"
#include "present/presenter/outline_text_port.hpp"
#include "present/presenter/owner_ports.hpp"
#include "present/presenter/playcheck_groups.hpp"
#include "present/presenter/presented_records.hpp"
#include "present/record/frame_record.hpp"
#include "present/record/primitive_bounds.hpp"

namespace psx {
class Core;
}

namespace psx::game {
class GameRuntime;
}

namespace psx::state {
class SectionReader;
}

namespace psx::host {
class FramePacer;
class PresentClock;
}  // namespace psx::host

namespace psx::present {

struct HeldRecord {
    FrameRecord* frameRecord = nullptr;  // null: empty
    bool cut = false;
    bool continuous = false;
    std::uint64_t screenKey = 0;
};

// A VRAM area written by a record that drew nothing, with the last record that wrote there.
struct UndrawnWrite {
    VramRect bounds;
    std::uint64_t seq = 0;
    bool operator==(const UndrawnWrite&) const = default;
};

// The pictures of one commit: the fields the frame spanned and the pictures shown for it.
using PresentFields = std::array<std::uint32_t, 2>;

class FramePresenter {
public:
    static constexpr std::size_t kSlots = 5;
    static constexpr std::size_t kHeld = 3;
    static constexpr std::int32_t kDumpCap = 600;

    // The interpolation flag is the Game's: the 60 fps setting as accepted for its title.
    FramePresenter(host::PresentClock& clock, host::FramePacer& pacer, const std::int32_t& interpolation);
    FramePresenter(const FramePresenter&) = delete;
    FramePresenter& operator=(const FramePresenter&) = delete;

    // The finished frame spanned `fields` display fields (at least 1).
    void commit(Core& core, std::uint32_t fields);
    FrameRecord& freeSlot();
    // The presentation decision once the record is in its slot.
    void present(Core& core, FrameRecord& record, std::uint32_t fields);
    void presentPicture(Core& core, PresentFields fields, const HeldRecord* shown, const FrameRecord* inBetweenRecord,
                        const HeldRecord* from, float t, std::int32_t interval);
    void dumpFrame(Core& core, bool interp);
    void checkCadence(Core& core, std::uint32_t fields);
    // The newest held record that is on screen in the displayed area, or null.
    const HeldRecord* findShownRecord(const VramRect& bounds) const;

    void saveState(std::vector<std::uint8_t>& out) const;
    // A refused load leaves the presenter as it was.
    bool loadState(state::SectionReader& in, std::string& error, gpu::RecordForm form = gpu::RecordForm::Current);
    // The distinct held records, oldest first, then the current one when it is not among them.
    std::vector<const FrameRecord*> heldRecords() const;
    void reportRecords() const;

    PresentedRecords presented() const { return {current, inBetween, finalInBetween}; }

    std::uint64_t fence = 0;
    std::int32_t dumpCount = 0;
    std::int32_t presentLag = 0;
    std::int64_t lagAnchor = 0;
    bool lagAnchorSet = false;
    std::array<FrameRecord, kSlots> slots;
    FrameRecord* current = nullptr;
    std::array<HeldRecord, kHeld> held;  // oldest first
    std::vector<UndrawnWrite> undrawnWrites;
    std::uint64_t lastCommitSeq = 0;
    bool haveLastSeq = false;
    bool cutPending = false;
    bool breakPending = false;
    std::uint64_t lastShownSeq = 0;
    bool lastShownValid = false;
    PlaycheckGroups groups;
    const FrameRecord* inBetween = nullptr;
    bool finalInBetween = false;
    std::uint64_t presents = 0;
    std::uint64_t in_betweens = 0;
    std::uint64_t without_in_between = 0;
    std::uint64_t repeats = 0;
    std::uint64_t backwards = 0;
    std::uint64_t stalled = 0;

    // Where notes and writer names go; null: none.
    debug::OwnerJournalPort* journal = nullptr;
    const debug::OwnerWriterPort* owners = nullptr;
    // The machine's outline text; null: no text is outlined.
    OutlineTextPort* outlineText = nullptr;
    // Writes the shown picture to the path; empty: the frame dump writes nothing.
    std::function<void(const std::string& path)> gpuShot;

private:
    // The Core's title runtime; a Core outside a Game, or without a title, aborts.
    static game::GameRuntime& runtimeOf(Core& core);
    // The committed record's text goes to the outline atlas with the title's fonts.
    void requestGlyphs(Core& core, game::GameRuntime& runtime, std::span<RecordEntry> entries,
                       std::span<const std::uint16_t> vram);
    void updateUndrawnWrites(bool currentDraws);
    void schedule(Core& core, PresentFields fields, const host::PresentInfo& info);
    void note(Core& core, std::uint8_t cause, bool lost);

    host::PresentClock* clock_;
    host::FramePacer* pacer_;
    const std::int32_t* interpolation_;
};

}  // namespace psx::present
