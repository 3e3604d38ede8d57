/*
 * Resets the per-frame draw state and notes HUD record fills under keys that recur when the next
 * frame makes the same calls.
 */
#include "titles/orvik1/draw/draw_pass_state.hpp"

#include <algorithm>

#include "machine/core.hpp"
#include "titles/orvik1/runtime.hpp"
#include "titles/orvik1/draw/draw_facts.hpp"

namespace orvik1 {

DrawPassState& drawPassStateOf(psx::Core& core) { return nativeStateOf(core).drawPasses; }

void DrawPassState::beginFrame(bool replay) {
    builderKey = 0;
    builderOrdinal = 0;
    fillIndex = 0;
    builderCalls.clear();
    fillNotes.clear();
    if (!replay) keptHudRecords.clear();
}

void noteRecordFill(DrawPassState& state, psx::Core& core, const RecordFill& fill) {
    if (fill.length != kHudRecordBytes || fill.destination != core.read32(facts::kWatchedFillRecord)) return;
    if (state.builderKey != 0) {
        state.fillNotes.push_back(
            {fill.destination, fill.caller, state.builderKey, state.builderOrdinal, state.fillIndex});
        ++state.fillIndex;
        return;
    }
    // Outside a builder the caller's earlier fills are the only way to tell its fills apart: the
    // third from one caller gets ordinal 2. Fills noted inside a builder are not counted.
    const auto earlier = std::ranges::count_if(state.fillNotes, [&](const FillNote& note) {
        return note.caller == fill.caller && note.builderKey == 0;
    });
    state.fillNotes.push_back({fill.destination, fill.caller, 0, static_cast<std::uint32_t>(earlier), 0});
}

}  // namespace orvik1
