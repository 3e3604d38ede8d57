#pragma once
// A native that makes the scene jump (the hero reset when a level starts or a fly-by ends, the
// camera preset reset) tells the frame driver, so that no in-between frame blends across it.

namespace psx {
class Core;
}

namespace orvik1 {

// Implemented by the title's frame driver: the frame it draws next is a cut.
class SceneCutSink {
public:
    virtual ~SceneCutSink() = default;
    // Sets the cut log's force-cut flag and resets the in-between replay.
    virtual void forceCut() = 0;
};

// Reaches the machine's frame driver, when it has one that takes cuts; otherwise does nothing.
void noteCameraCut(psx::Core& core);

}  // namespace orvik1
