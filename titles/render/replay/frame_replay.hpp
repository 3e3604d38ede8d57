#pragma once
// What a title's frame driver asks of its in-between replay: one pass per real frame, a reset
// wherever the frames cannot be bridged, the run-end report, and the face the presenter asks.

namespace psx {
class Core;
}

namespace psx::game {

class InBetweenReplay;

class FrameReplay {
public:
    virtual ~FrameReplay() = default;
    // Once per real frame, around its draw: captures the motion and makes the interval's
    // in-betweens.
    virtual void replayInterval(Core& core) = 0;
    // The frame was not replayable or continuity broke: nothing pairs until two more captures.
    virtual void reset() = 0;
    virtual void reportRunEnd() const = 0;
    // What the presenter asks.
    virtual InBetweenReplay* state() = 0;
};

}  // namespace psx::game
