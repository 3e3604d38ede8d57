#pragma once
// The host state the first title's draw passes keep per Game: which text, digit or cursor builder
// call is in progress, the HUD record fills noted during the frame, and the HUD records kept from
// the last real frame for the in-between frames to pair with. It is reset by beginFrame, never
// carried out of a redraw scope.

#include <array>
#include <cstdint>
#include <vector>

namespace psx {
class Core;
}

namespace orvik1 {

// The fill's record, the return address of the fill's caller, then the key it is found by:
// builder key, ordinal and index (or 0, the count of earlier fills from that caller, 0).
struct FillNote {
    std::uint32_t record = 0;
    std::uint32_t caller = 0;
    std::uint32_t builderKey = 0;
    std::uint32_t ordinal = 0;
    std::uint32_t index = 0;

    bool operator==(const FillNote&) const = default;
};

struct BuilderCalls {
    std::uint32_t returnAddress = 0;
    std::uint32_t count = 0;
};

inline constexpr std::uint32_t kHudRecordBytes = 88;

struct KeptHudRecord {
    std::array<std::uint32_t, 4> key{};  // caller, builder key, ordinal, index of its fill note
    std::array<std::uint8_t, kHudRecordBytes> record{};
};

struct RecordFill {
    std::uint32_t destination = 0;
    std::uint32_t length = 0;
    std::uint32_t caller = 0;
};

struct DrawPassState {
    std::uint32_t builderKey = 0;  // return address of the builder call in progress; 0: none
    std::uint32_t builderOrdinal = 0;
    std::uint32_t fillIndex = 0;
    std::vector<BuilderCalls> builderCalls;  // in first-seen order
    std::vector<FillNote> fillNotes;
    std::vector<KeptHudRecord> keptHudRecords;

    // An in-between frame (replay) keeps the HUD records of the last real frame.
    void beginFrame(bool replay);
};

// The draw-pass state of the Game around the Core; a machine without the title's native state is
// a broken invariant and aborts.
DrawPassState& drawPassStateOf(psx::Core& core);

// The game's fill routine is about to fill a record; only a HUD record fill (88 bytes at the
// record the game's word 0x80075710 names) is noted.
void noteRecordFill(DrawPassState& state, psx::Core& core, const RecordFill& fill);

}  // namespace orvik1
