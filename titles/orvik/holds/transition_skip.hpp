#pragma once
// The transitions of the main loop (the loading picture, level fades, the portal flight, the sky
// views): before each frame's update a transition that only covers a finished load is ended at
// once, and Start or Cross shortens the others to their last steps.

#include "machine/core.hpp"
#include "titles/orvik/holds/hold_tables.hpp"

namespace orvik {

class TransitionSkip {
public:
    explicit TransitionSkip(const TransitionRecord& record) : record_(record) {}

    // Before the update of each frame, with whether Start or Cross went down during the last
    // field. A press is kept while the transition has not come near its end.
    void beforeUpdate(psx::Core& core, bool startOrCross);
    // After the update returned: the active transition only covers a load, and the update is to
    // run again without a draw.
    bool onlyCoversLoad(psx::Core& core) const;
    void forgetPress() { latched_ = false; }

private:
    const Transition* active(psx::Core& core) const;
    bool loadPending(psx::Core& core, const Transition& transition);

    TransitionRecord record_;
    const Transition* current_ = nullptr;
    bool latched_ = false;
    std::uint64_t pendingOutsideRam_ = 0;
};

}  // namespace orvik
